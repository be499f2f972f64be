#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct libinput;
struct libinput_device;

namespace tavrin::guest {

// The desktop's input stack inside the guest: libinput (the system's library, its quirks files
// copied in) reading chosen event nodes through its path backend, as a compositor would, and
// keeping what it reports. The guest has no udev daemon, so the properties udev's input_id would
// give a node (ID_INPUT, ID_INPUT_TOUCHPAD, ID_INPUT_MOUSE) are written into udev's database for
// it before libinput looks, from the node's own capabilities.
//
// One test thread.
class GuestLibinput {
 public:
  struct Event {
    std::string type;    // "motion", "button", "scroll", "swipe-begin", … "hold-end", "added"
    std::string device;  // the device's name
    unsigned button = 0;
    bool pressed = false;
    int fingers = 0;
    bool cancelled = false;
    double dx = 0, dy = 0;  // motion or a swipe's or pinch's, accelerated
    double unacceleratedDx = 0, unacceleratedDy = 0;
    double vertical = 0, horizontal = 0;  // scroll
    std::uint64_t microseconds = 0;
  };
  struct Options {
    bool tapping = false;      // libinput's default is off for a touchpad with buttons
    bool clickfinger = false;  // the click method; libinput's default on a clickpad is areas
  };

  GuestLibinput();
  ~GuestLibinput();
  GuestLibinput(const GuestLibinput&) = delete;
  GuestLibinput& operator=(const GuestLibinput&) = delete;

  // Describes the node to udev's database and adds it; false when libinput refuses it.
  bool add(const std::string& node, Options options);
  bool add(const std::string& node) { return add(node, Options{}); }
  // Dispatches until the predicate holds on what was reported, or the time is up; then returns
  // whether it held.
  bool waitFor(const std::function<bool(const std::vector<Event>&)>& done, double seconds = 10);
  // Dispatches for this long (libinput's timers run meanwhile), keeping what comes.
  void settle(double seconds);

  const std::vector<Event>& events() const { return events_; }
  void clear() { events_.clear(); }
  // The events of these types, e.g. {"button"}.
  std::vector<Event> only(std::initializer_list<const char*> types) const;
  // Middle buttons pressed then released, over every device; -1 when they do not alternate.
  int middleClicks() const;
  static std::string describe(const std::vector<Event>& events);

 private:
  void dispatch();

  libinput* context_ = nullptr;
  std::vector<libinput_device*> devices_;
  std::vector<Event> events_;
};

}  // namespace tavrin::guest
