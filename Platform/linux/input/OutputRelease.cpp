#include "Platform/linux/input/OutputRelease.h"

#include <linux/input.h>
#include <unistd.h>

#include <cerrno>

namespace tavrin::linux_os {

bool OutputRelease::addKey(unsigned code) {
  if (keyCount >= kMaxKeys || code >= KEY_CNT) return false;
  keys[keyCount++] = static_cast<std::uint16_t>(code);
  return true;
}

void OutputRelease::writeTo(int uinputFd) const noexcept {
  if (uinputFd < 0) return;
  // In pieces on the stack: the kernel gathers a frame until its SYN_REPORT, however written.
  input_event piece[32];
  std::size_t count = 0;
  const auto flush = [&] {
    const char* bytes = reinterpret_cast<const char*>(piece);
    std::size_t left = count * sizeof(input_event);
    while (left > 0) {
      const ssize_t written = ::write(uinputFd, bytes, left);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) break;  // the device is gone: nothing left to let go
      bytes += written;
      left -= static_cast<std::size_t>(written);
    }
    count = 0;
  };
  const auto put = [&](unsigned type, unsigned code, int value) {
    piece[count].time = {};
    piece[count].type = static_cast<__u16>(type);
    piece[count].code = static_cast<__u16>(code);
    piece[count].value = value;
    if (++count == sizeof piece / sizeof piece[0]) flush();
  };
  const unsigned slots = slotCount < kMaxSlots ? slotCount : kMaxSlots;
  for (unsigned slot = 0; slot < slots; ++slot) {
    put(EV_ABS, ABS_MT_SLOT, static_cast<int>(slot));
    put(EV_ABS, ABS_MT_TRACKING_ID, -1);
  }
  for (std::uint16_t index = 0; index < keyCount && index < kMaxKeys; ++index) {
    put(EV_KEY, keys[index], 0);
  }
  put(EV_SYN, SYN_REPORT, 0);
  flush();
}

}  // namespace tavrin::linux_os
