#pragma once

#include <array>
#include <cstdint>

namespace tavrin::linux_os {

// What one of this program's uinput devices (a clone, the virtual pointer) can be holding, as
// plain data that can cross to another process: its keys and its touch slots. Writing the
// release lets every key up and ends every slot's touch in one frame; the kernel passes on only
// the changes, so a key that is up or a slot that is empty stays silent.
struct OutputRelease {
  static constexpr std::size_t kMaxKeys = 64;
  static constexpr std::uint16_t kMaxSlots = 64;  // the kernel's limit

  std::uint16_t slotCount = 0;
  std::uint16_t keyCount = 0;
  std::array<std::uint16_t, kMaxKeys> keys{};

  // Adds a key while there is room; false when full.
  bool addKey(unsigned code);

  // Writes the release to the uinput file with write(2) alone, allocating nothing: safe in a
  // signal handler and in a process that shares the file.
  void writeTo(int uinputFd) const noexcept;
};

}  // namespace tavrin::linux_os
