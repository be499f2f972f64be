/*
 * Remembers which keys the written events leave down, one bit a code, and can later turn those
 * bits into zero-value key events, closed by a SYN_REPORT, for the subclass's writeEvents.
 */
#include "Platform/linux/input/EvdevSink.h"

#include <array>

namespace tavrin::linux_os {

[[gnu::hot]] void EvdevSink::write(const input_event* events, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const input_event& event = events[i];
    if (event.type == EV_KEY && event.code < KEY_CNT) held_.set(event.code, event.value != 0);
  }
  writeEvents(events, count);
}

void EvdevSink::releaseAll() {
  // A frame at a time; the buttons and tools of a pointing device fit in one.
  std::array<input_event, 33> frame{};
  std::size_t count = 0;
  for (unsigned code = 0; code < KEY_CNT && held_.any(); ++code) {
    if (!held_.test(code)) continue;
    frame[count++] =
        input_event{.time = {}, .type = EV_KEY, .code = static_cast<__u16>(code), .value = 0};
    held_.reset(code);
    // The last element stays free for the SYN_REPORT, so 40 held keys go out as frames of 32 and 8
    // releases.
    if (count == frame.size() - 1) {
      frame[count++] = input_event{.time = {}, .type = EV_SYN, .code = SYN_REPORT, .value = 0};
      writeEvents(frame.data(), count);
      count = 0;
    }
  }
  if (count == 0) return;
  frame[count++] = input_event{.time = {}, .type = EV_SYN, .code = SYN_REPORT, .value = 0};
  writeEvents(frame.data(), count);
}

}  // namespace tavrin::linux_os
