#pragma once

#include <mutex>

namespace tavrin::linux_os {

// Held around every call into libudev in the process: libudev keeps process-wide state of its own
// that is not thread-safe. Recursive: discovery opens the nodes it classifies under it, and the
// opener may ask libudev about the node (InputPermission, before it asks the input service).
std::recursive_mutex& udevMutex();

}  // namespace tavrin::linux_os
