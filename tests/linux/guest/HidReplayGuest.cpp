// Runs inside a real kernel under qemu: plays a hid-recorder recording (report descriptor and
// input reports of a real multitouch pad) into uhid, lets the kernel's hid-multitouch driver make
// the evdev stream, reads it with the evdev reader and compares the contacts with those of the
// evdev stream the same recording gave on the machine it was made on (an evemu file beside it).
//
//   hid_replay_guest RECORDING.hid EXPECTED.ev
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevRecording.h"
#include "tests/linux/guest/GuestDevice.h"

namespace {

using namespace tavrin::linux_os;
using namespace std::chrono_literals;
using tavrin::guest::GuestDevice;
using tavrin::platform::MTTouch;

int failures = 0;

void check(bool ok, const std::string& what) {
  std::printf("%s: %s\n", ok ? "PASS" : "FAIL", what.c_str());
  if (!ok) ++failures;
}

struct HidRecording {
  std::vector<unsigned char> descriptor;
  std::string name;
  std::string phys;
  unsigned bus = 0, vendor = 0, product = 0;
  std::vector<std::vector<unsigned char>> reports;
};

std::vector<unsigned char> hexBytes(std::istringstream& in) {
  std::vector<unsigned char> bytes;
  std::string token;
  while (in >> token) bytes.push_back(static_cast<unsigned char>(std::stoul(token, nullptr, 16)));
  return bytes;
}

bool readHid(const char* path, HidRecording& recording) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.size() < 3 || line[1] != ':') continue;
    std::istringstream rest(line.substr(2));
    switch (line[0]) {
      case 'R': {
        std::string length;
        rest >> length;
        recording.descriptor = hexBytes(rest);
        break;
      }
      case 'N':
        recording.name = line.substr(3);
        break;
      case 'P':
        recording.phys = line.substr(3);
        break;
      case 'I':
        rest >> std::hex >> recording.bus >> recording.vendor >> recording.product;
        break;
      case 'E': {
        std::string time, length;
        rest >> time >> length;
        recording.reports.push_back(hexBytes(rest));
        break;
      }
      default:
        break;
    }
  }
  return !recording.descriptor.empty() && !recording.reports.empty();
}

// One contact's life: where it began and where it ended, and how many were down meanwhile.
// (Frame counts differ: a newer kernel sends nothing for a report that changes nothing.)
struct Life {
  float x = 0;
  float y = 0;
  float endX = 0;
  float endY = 0;
  std::size_t company = 0;  // the most contacts down together during its life
};

// The contacts of a stream in order of their beginning.
class Lives {
 public:
  void frame(std::span<const MTTouch> contacts) {
    std::size_t down = 0;
    for (const MTTouch& touch : contacts) {
      down += touch.stage != EvdevContactAssembler::kStageOutOfRange ? 1 : 0;
    }
    for (const MTTouch& touch : contacts) {
      const float x = touch.normalizedVector.position.x;
      const float y = touch.normalizedVector.position.y;
      if (touch.stage == EvdevContactAssembler::kStageMakeTouch) {
        index_[touch.pathIndex] = lives_.size();
        lives_.push_back(Life{x, y, x, y, 0});
      }
      const auto found = index_.find(touch.pathIndex);
      if (found == index_.end()) continue;
      if (touch.stage == EvdevContactAssembler::kStageOutOfRange) ++ended_;
      Life& life = lives_[found->second];
      life.endX = x;
      life.endY = y;
      life.company = std::max(life.company, down);
    }
  }
  const std::vector<Life>& lives() const { return lives_; }
  std::size_t ended() const { return ended_; }

 private:
  std::map<std::int32_t, std::size_t> index_;
  std::vector<Life> lives_;
  std::size_t ended_ = 0;
};

class Collector : public EvdevFrameObserver {
 public:
  void onFrame(EvdevDevice&, std::span<const MTTouch> contacts, double, std::int32_t) override {
    std::lock_guard lock(mutex_);
    lives_.frame(contacts);
    changed_.notify_all();
  }
  // Waits until `count` contacts have ended (at most 30 s: emulation is slow).
  Lives ended(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 30s, [&] { return lives_.ended() >= count; });
    return lives_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Lives lives_;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (argc != 3) return 2;
  HidRecording hid;
  check(readHid(argv[1], hid), "hid-recorder file read");
  std::string error;
  const std::optional<EvdevRecording> expected = readRecordingFile(argv[2], error);
  check(expected.has_value(), "expected evdev stream read " + error);
  if (failures != 0) return 1;

  Lives recorded;
  replay(*expected, 0, [&](std::span<const MTTouch> contacts, double, std::int32_t) {
    recorded.frame(contacts);
  });

  // The driver asks for feature reports while it binds; the device answers them.
  std::unique_ptr<GuestDevice> pad = GuestDevice::hid({.name = hid.name,
                                                       .phys = hid.phys,
                                                       .bus = static_cast<std::uint16_t>(hid.bus),
                                                       .vendor = hid.vendor,
                                                       .product = hid.product,
                                                       .descriptor = hid.descriptor});
  check(pad->present(), "uhid device created");

  // The driver's multitouch node: the one with slots.
  EvdevReader reader;
  std::shared_ptr<EvdevDevice> device;
  for (int attempt = 0; attempt < 500 && !device; ++attempt) {
    for (int n = 0; n < 16 && !device; ++n) {
      const std::string node = "/dev/input/event" + std::to_string(n);
      if (access(node.c_str(), F_OK) != 0) continue;
      std::shared_ptr<EvdevDevice> candidate = reader.open(node);
      if (candidate && candidate->info().hasAxis(ABS_MT_SLOT)) {
        device = candidate;
      } else if (candidate) {
        reader.close(candidate);
      }
    }
    if (!device) std::this_thread::sleep_for(10ms);
  }
  check(device != nullptr, "hid-multitouch made a multitouch node");
  if (!device) return 1;
  std::printf("INFO: %s, %d slots\n", device->info().name.c_str(), device->info().slotCount());
  Collector collector;
  reader.addFrameObserver(&collector);
  for (const auto& report : hid.reports) pad->hidReport(report);
  const Lives real = collector.ended(recorded.lives().size());
  const auto& a = real.lives();
  const auto& b = recorded.lives();
  check(a.size() == b.size(), "as many contacts as the recorded stream: " +
                                  std::to_string(a.size()) + " and " + std::to_string(b.size()));
  bool same = a.size() == b.size();
  for (std::size_t i = 0; same && i < a.size(); ++i) {
    same = a[i].company == b[i].company && std::fabs(a[i].x - b[i].x) < 0.01f &&
           std::fabs(a[i].y - b[i].y) < 0.01f && std::fabs(a[i].endX - b[i].endX) < 0.01f &&
           std::fabs(a[i].endY - b[i].endY) < 0.01f;
    if (!same) {
      std::printf(
          "INFO: contact %zu: (%.3f, %.3f) to (%.3f, %.3f) with %zu, recorded (%.3f, "
          "%.3f) to (%.3f, %.3f) with %zu\n",
          i, a[i].x, a[i].y, a[i].endX, a[i].endY, a[i].company, b[i].x, b[i].y, b[i].endX,
          b[i].endY, b[i].company);
    }
  }
  check(same, "each contact lands, lifts and has company as in the recorded stream");

  reader.removeFrameObserver(&collector);
  pad->unplug();
  std::printf("%d failed\n", failures);
  return failures == 0 ? 0 : 1;
}
