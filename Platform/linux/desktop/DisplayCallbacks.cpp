/*
 * Keeps a locked list of callback and context pairs and calls them from tasks on the main queue.
 * Each task shares ownership of the list, so it can still run after this object is destroyed.
 */
#include "Platform/linux/desktop/DisplayCallbacks.h"

#include <algorithm>

namespace tavrin::linux_os {

void DisplayCallbacks::add(platform::DisplayReconfigurationCallback callback, void* context) {
  std::lock_guard lock(state_->mutex);
  state_->registrations.emplace_back(callback, context);
}

void DisplayCallbacks::remove(platform::DisplayReconfigurationCallback callback, void* context) {
  std::lock_guard lock(state_->mutex);
  auto& registrations = state_->registrations;
  const auto found =
      std::find(registrations.begin(), registrations.end(), Registration(callback, context));
  // Removes one matching pair; a pair added twice needs two removals, and an unknown one is
  // ignored.
  if (found != registrations.end()) registrations.erase(found);
}

void DisplayCallbacks::post(platform::DispatchQueue& mainQueue, std::uint32_t display,
                            std::uint32_t flags) {
  mainQueue.async([state = state_, display, flags] {
    std::vector<Registration> registered;
    {
      std::lock_guard lock(state->mutex);
      // Copied so that callbacks run without the lock and may add or remove registrations.
      registered = state->registrations;
    }
    for (const auto& [callback, context] : registered) callback(display, flags, context);
  });
}

}  // namespace tavrin::linux_os
