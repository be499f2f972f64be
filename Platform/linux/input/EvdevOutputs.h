#pragma once

#include <memory>
#include <string>

#include "Platform/linux/input/EvdevSink.h"
#include "Platform/linux/input/UinputDevice.h"

struct libevdev;

namespace tavrin::linux_os {

// Makes the devices the tap writes to: uinput devices in the program, recorders in tests.
class EvdevOutputs {
 public:
  virtual ~EvdevOutputs() = default;
  // Null, with the reason in `error`, when the device cannot be made.
  virtual std::unique_ptr<EvdevSink> makeClone(const libevdev& source, std::string& error) = 0;
  virtual std::unique_ptr<EvdevSink> makeVirtualPointer(std::string& error) = 0;
};

class UinputOutputs : public EvdevOutputs {
 public:
  std::unique_ptr<EvdevSink> makeClone(const libevdev& source, std::string& error) override {
    return UinputDevice::cloneOf(source, error);
  }
  std::unique_ptr<EvdevSink> makeVirtualPointer(std::string& error) override {
    return UinputDevice::virtualPointer(error);
  }
};

}  // namespace tavrin::linux_os
