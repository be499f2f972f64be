/*
 * Reads the kernel clocks as seconds and works out the name of the local time zone. The zone
 * lookup tries its sources in turn, and a source that yields no usable name lets the next one have
 * its say, down to a fixed "UTC".
 */
#include "Platform/linux/system/SystemClock.h"

#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>

namespace tavrin::linux_os {
namespace {

double secondsOf(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  // Whole and fractional parts are joined: 5 s and 250000000 ns give 5.25.
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string trimmed(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return {};
  const auto end = text.find_last_not_of(" \t\r\n");
  // For " UTC\n" begin is 1 and end is 3, so three characters are kept.
  return text.substr(begin, end - begin + 1);
}

// "…/zoneinfo/Europe/Berlin" gives "Europe/Berlin"; the "posix/" and "right/" variants of the
// database give the same name.
std::optional<std::string> zoneBelowZoneinfo(const std::string& path) {
  const std::string marker = "zoneinfo/";
  // What stands before the last marker is ignored, so a relative link target works as well as an
  // absolute one.
  const auto at = path.rfind(marker);
  if (at == std::string::npos) return std::nullopt;
  std::string name = path.substr(at + marker.size());
  for (const std::string prefix : {"posix/", "right/"}) {
    if (name.rfind(prefix, 0) == 0) name.erase(0, prefix.size());
  }
  if (name.empty()) return std::nullopt;
  return name;
}

}  // namespace

double SystemClock::wallSeconds() const {
  return secondsOf(CLOCK_REALTIME);
}

double SystemClock::monotonicSeconds() const {
  return secondsOf(CLOCK_MONOTONIC);
}

std::string SystemClock::timeZoneId() const {
  if (const char* tz = std::getenv("TZ")) {
    std::string zone = tz;
    if (!zone.empty() && zone.front() == ':') zone.erase(0, 1);
    if (zone.empty()) return "UTC";
    if (zone.front() == '/') {
      // An absolute path without "zoneinfo/" names no zone, so the lookup goes on to the files.
      if (auto name = zoneBelowZoneinfo(zone)) return *name;
    } else {
      // Returned as it stands, so a rule such as "CET-1CEST" comes back unchanged.
      return zone;
    }
  }
  if (std::ifstream file(timezoneFile_); file) {
    std::string line;
    std::getline(file, line);
    if (std::string zone = trimmed(line); !zone.empty()) return zone;
  }
  char target[4096];
  const ssize_t length = ::readlink(localtimeLink_.c_str(), target, sizeof target - 1);
  // readlink adds no terminating null, so the string is built from the length; -1, as for a file
  // that is no link, falls through to "UTC".
  if (length > 0) {
    if (auto name = zoneBelowZoneinfo(std::string(target, static_cast<std::size_t>(length))))
      return *name;
  }
  return "UTC";
}

}  // namespace tavrin::linux_os
