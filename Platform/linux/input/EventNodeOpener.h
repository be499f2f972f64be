#pragma once

#include <fcntl.h>

#include <functional>
#include <string>

namespace tavrin::linux_os {

// Opens an event node read-only, non-blocking and close-on-exec: the descriptor, or -1 with errno
// set. The program's own opener may ask the input service instead of the kernel.
using EventNodeOpener = std::function<int(const std::string& devnode)>;

inline int openEventNodeDirectly(const std::string& devnode) {
  return ::open(devnode.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace tavrin::linux_os
