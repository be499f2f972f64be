#pragma once

#include "Platform/linux/input/OutputRelease.h"

namespace tavrin::linux_os {

// Gives every grabbed device back to the desktop when the process receives a fatal signal (SEGV,
// BUS, ABRT, ILL, FPE), before the core is written: a core handler may take seconds (a piped
// core_pattern such as systemd-coredump), and all that time the grab and whatever the outputs
// hold would stay. The handler ungrabs each registered evdev file (one ioctl each), writes each
// registered output's release, then restores the disposition it found and raises the signal
// again, so the default action (or a handler installed before) follows.
//
// The table is process-wide and fixed in size. `add` and `remove` may be called from any thread;
// `remove` returns only once no handler can still use the entry, so its files may then be closed.
class FatalSignalRelease {
 public:
  static constexpr int kCapacity = 64;

  // Installs the handlers where they are not installed yet: a handler set since (by a library,
  // say) is what the release then hands over to.
  static void install();
  // Registers an evdev file to ungrab and an output to let go (either may be -1); the entry's
  // number, or -1 when the table is full.
  static int add(int grabbedFd, int outputFd, const OutputRelease& release);
  static void remove(int entry);
};

}  // namespace tavrin::linux_os
