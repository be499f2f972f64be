// The kernel's core handler in the grab guard's kernel tests (core_pattern "|/data/... REPORT
// DEVICE OUTPUT..."), as slow as systemd-coredump can be. As it starts, before the core is read,
// it writes one line to REPORT: whether DEVICE can be grabbed (no one holds its grab any more)
// and the keys each OUTPUT holds; then it waits three seconds, takes the whole core from its
// standard input and adds a line with the core's size.
#include <fcntl.h>
#include <linux/input.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

double monotonicSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// "free" when the device's grab can be taken (and is given back at once), else "held".
std::string grabState(const char* node) {
  const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "absent";
  const bool free = ::ioctl(fd, EVIOCGRAB, 1) == 0;
  if (free) ::ioctl(fd, EVIOCGRAB, 0);
  ::close(fd);
  return free ? "free" : "held";
}

// The codes of the keys the node holds, space-separated.
std::string heldKeys(const char* node) {
  const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return "absent";
  unsigned char keys[KEY_CNT / 8 + 1] = {};
  std::string held;
  if (::ioctl(fd, EVIOCGKEY(sizeof keys), keys) >= 0) {
    for (unsigned code = 0; code < KEY_CNT; ++code) {
      if ((keys[code / 8] >> (code % 8)) & 1) held += " " + std::to_string(code);
    }
  }
  ::close(fd);
  return held;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const double started = monotonicSeconds();
  std::string line = "started " + std::to_string(started) + " grab " + grabState(argv[2]);
  for (int i = 3; i < argc; ++i) line += std::string(" keys[") + argv[i] + "]" + heldKeys(argv[i]);
  if (FILE* report = std::fopen(argv[1], "w")) {
    std::fprintf(report, "%s\n", line.c_str());
    std::fclose(report);
  }
  // The slow part of a real core handler; the dying process waits on it.
  ::sleep(3);
  char buffer[65536];
  long long size = 0;
  for (ssize_t got; (got = ::read(0, buffer, sizeof buffer)) != 0;) {
    if (got < 0 && errno != EINTR) break;
    if (got > 0) size += got;
  }
  if (FILE* report = std::fopen(argv[1], "a")) {
    std::fprintf(report, "core %lld\n", size);
    std::fclose(report);
  }
  return 0;
}
