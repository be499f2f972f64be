/*
 * Turns a kernel release text into three numbers, stopping at the first part that does not fit, so
 * that every text gives a version.
 */
#include "Platform/linux/system/KernelSystemVersion.h"

#include <sys/utsname.h>

#include <array>
#include <charconv>

namespace tavrin::linux_os {

namespace {

// The view points into `names`, which must outlive it; when uname fails it is empty and parses as
// 0.0.0.
std::string_view runningRelease(utsname& names) {
  if (uname(&names) != 0) return {};
  return names.release;
}

}  // namespace

KernelSystemVersion::KernelSystemVersion() {
  utsname names{};
  version_ = parse(runningRelease(names));
}

platform::OperatingSystemVersion KernelSystemVersion::parse(std::string_view release) {
  std::array<int, 3> numbers{};
  const char* next = release.data();
  const char* const end = release.data() + release.size();
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const auto [stop, error] = std::from_chars(next, end, numbers[i]);
    if (error != std::errc()) {
      numbers[i] = 0;
      break;
    }
    next = stop;
    // "6.1-rc2" stops at the '-' and gives 6.1.0.
    if (next == end || *next != '.') break;
    ++next;
  }
  return {numbers[0], numbers[1], numbers[2]};
}

}  // namespace tavrin::linux_os
