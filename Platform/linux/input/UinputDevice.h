#pragma once

#include <memory>
#include <string>

#include "Platform/linux/input/EvdevSink.h"

struct libevdev;
struct libevdev_uinput;

namespace tavrin::linux_os {

// A uinput device of this program: the clone of a grabbed pointing device, or the virtual pointer
// that carries the buttons a clone lacks. Both carry the virtual-device marker as their physical
// path. Destroying one first releases what it holds, then removes the device; when the process
// dies instead, closing the uinput file makes the kernel remove it and release its keys, so the
// file is never inherited by a child (close-on-exec), which would keep a held button alive.
//
// Written from the input thread only; not thread-safe by itself.
class UinputDevice : public EvdevSink {
 public:
  ~UinputDevice() override;
  UinputDevice(const UinputDevice&) = delete;
  UinputDevice& operator=(const UinputDevice&) = delete;

  // A clone that keeps the source's name, bus, ids, properties, axis ranges and resolutions, and
  // its pointer's event codes: buttons, relative and absolute axes, scan codes; never a key that
  // types (a mouse's macro keys stay on the grabbed device) nor a switch or an LED. Null (and the
  // reason in `error`) when uinput cannot be opened or refuses.
  static std::unique_ptr<UinputDevice> cloneOf(const libevdev& source, std::string& error);
  // A pointer with the three buttons, relative axes and wheels, so that the desktop takes it for
  // a plain mouse; it never sends motion or turns a wheel.
  static std::unique_ptr<UinputDevice> virtualPointer(std::string& error);
  // Whether a clone carries this key code: the buttons only.
  static bool clonesKey(unsigned code);

  bool hasKey(unsigned code) const override;
  int fd() const override { return fd_; }
  // The event node the kernel made, e.g. /dev/input/event7; empty when unknown.
  std::string devnode() const;

 protected:
  void writeEvents(const input_event* events, std::size_t count) override;

 private:
  UinputDevice(libevdev* description, libevdev_uinput* device, int fd);
  // `role` ends the physical path after the marker.
  static std::unique_ptr<UinputDevice> create(libevdev* description, const char* role,
                                              std::string& error);

  libevdev* description_;
  libevdev_uinput* device_;
  int fd_;
};

}  // namespace tavrin::linux_os
