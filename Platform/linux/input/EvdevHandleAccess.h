#pragma once

struct libevdev;

// libevdev is not built with the thread sanitizer, so what it reads and writes in a handle is
// invisible to it. The handle's writers and the readers on other threads mark their accesses on
// the handle's first byte, which nothing instrumented touches otherwise, and the sanitizer checks
// that they are ordered. In other builds the marks are nothing.
#if defined(__SANITIZE_THREAD__)
#define TAVRIN_MARK_EVDEV_ACCESS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVRIN_MARK_EVDEV_ACCESS 1
#endif
#endif

#ifdef TAVRIN_MARK_EVDEV_ACCESS
extern "C" void __tsan_read1(void* address);
extern "C" void __tsan_write1(void* address);
#endif

namespace tavrin::linux_os {

inline void markHandleWritten([[maybe_unused]] libevdev& handle) {
#ifdef TAVRIN_MARK_EVDEV_ACCESS
  __tsan_write1(&handle);
#endif
}

inline void markHandleRead([[maybe_unused]] libevdev& handle) {
#ifdef TAVRIN_MARK_EVDEV_ACCESS
  __tsan_read1(&handle);
#endif
}

}  // namespace tavrin::linux_os
