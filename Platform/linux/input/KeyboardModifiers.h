#pragma once

#include <string>
#include <vector>

#include "Platform/EventConstants.h"

namespace tavrin::linux_os {

// The modifier keys held now, read from the keyboards' key state. The keyboards are opened read
// only and never grabbed: their events keep going to the desktop, and reading the state takes one
// ioctl per keyboard, no allocation. Control stands for the command key, as it does in Linux
// shortcuts (a control-click opens a link in a new tab).
//
// `flags` may be called from any thread; `rescan` only while no other call runs.
class KeyboardModifiers {
 public:
  // Opens the keyboards among /dev/input/event*.
  KeyboardModifiers();
  // Opens the keyboards among these event nodes.
  explicit KeyboardModifiers(const std::vector<std::string>& nodes);
  ~KeyboardModifiers();
  KeyboardModifiers(const KeyboardModifiers&) = delete;
  KeyboardModifiers& operator=(const KeyboardModifiers&) = delete;

  void rescan(const std::vector<std::string>& nodes);
  platform::EventFlags flags() const;
  // Keyboards that could be opened; none when the user may not read them.
  std::size_t keyboardCount() const { return fds_.size(); }

  // Every /dev/input/event* node.
  static std::vector<std::string> eventNodes();

 private:
  void closeAll();
  std::vector<int> fds_;
};

}  // namespace tavrin::linux_os
