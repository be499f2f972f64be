#pragma once

#include "Platform/linux/input/EventNodeOpener.h"
#include "Platform/linux/input/InputAccess.h"

namespace tavrin::linux_os {

// The program opens the event nodes and /dev/uinput itself, with its user's own permissions.
class DirectInputAccess : public InputAccess {
 public:
  int openEventNode(const std::string& devnode) override { return openEventNodeDirectly(devnode); }
  EvdevOutputs& outputs() override { return outputs_; }

 private:
  UinputOutputs outputs_;
};

}  // namespace tavrin::linux_os
