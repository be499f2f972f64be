/*
 * Holds the platform pointer in an atomic, so a thread that reads it sees the object as built
 * before installing; a read while it is null aborts.
 */
#include "Platform/Platform.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tavrin::platform {
namespace {
std::atomic<Platform*> installed{nullptr};
}

void installPlatform(Platform* platform) {
  installed.store(platform, std::memory_order_release);
}

Platform& currentPlatform() {
  Platform* platform = installed.load(std::memory_order_acquire);
  if (platform == nullptr) {
    std::fputs("tavrin: no platform installed\n", stderr);
    std::abort();
  }
  return *platform;
}

}  // namespace tavrin::platform
