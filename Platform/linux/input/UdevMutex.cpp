/*
 * Holds the process's one libudev lock, built on first use.
 */
#include "Platform/linux/input/UdevMutex.h"

namespace tavrin::linux_os {

std::recursive_mutex& udevMutex() {
  static std::recursive_mutex mutex;
  return mutex;
}

}  // namespace tavrin::linux_os
