/*
 * Feeds event nodes to libinput's path backend and keeps a flat copy of the events a test may ask
 * about. add() writes the node's udev entry, opens the node through libinput and collects the
 * first events. waitFor() and settle() then pump dispatch(), the one place that fills events_;
 * only(), middleClicks() and describe() just read. Nothing runs in the background, so events are
 * collected and libinput's timers served inside those pumping calls. events_ grows until the
 * caller clears it, so a predicate also sees what earlier steps left behind.
 */
#include "tests/linux/guest/GuestLibinput.h"

#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <libinput.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tavrin::guest {
namespace {

// Monotonic, so setting the wall clock neither stretches nor cuts a wait.
double nowSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// libinput wants a descriptor or a negative errno from this hook, so a failed open gives for
// instance -13 for EACCES, not the bare -1 of open().
int openRestricted(const char* path, int flags, void*) {
  const int fd = ::open(path, flags | O_CLOEXEC);
  return fd < 0 ? -errno : fd;
}

void closeRestricted(int fd, void*) {
  ::close(fd);
}

// libinput keeps using this table while the context lives, hence the static storage.
const libinput_interface kInterface = {openRestricted, closeRestricted};

// What udev's input_id builtin says of a node, from its capabilities: the properties libinput
// reads to take it for a touchpad or a mouse.
std::vector<std::string> inputProperties(const std::string& node) {
  std::vector<std::string> properties{"ID_INPUT=1"};
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  libevdev* evdev = nullptr;
  // Also reached when the open worked but libevdev could not take the node, so the descriptor may
  // still need closing. The caller then gets ID_INPUT alone, an input device of no stated kind.
  if (fd < 0 || libevdev_new_from_fd(fd, &evdev) != 0) {
    if (fd >= 0) ::close(fd);
    return properties;
  }
  const bool relative = libevdev_has_event_code(evdev, EV_REL, REL_X) &&
                        libevdev_has_event_code(evdev, EV_REL, REL_Y);
  const bool absolute = libevdev_has_event_code(evdev, EV_ABS, ABS_X) &&
                        libevdev_has_event_code(evdev, EV_ABS, ABS_Y);
  // A pen tool points to a tablet and the direct property to a touch screen, so either one rules
  // out a touchpad. This test needs relative to be false and the mouse test needs it true, so a
  // node gets at most one of the two kinds.
  if (absolute && !relative && libevdev_has_event_code(evdev, EV_KEY, BTN_TOOL_FINGER) &&
      !libevdev_has_event_code(evdev, EV_KEY, BTN_TOOL_PEN) &&
      !libevdev_has_property(evdev, INPUT_PROP_DIRECT)) {
    properties.push_back("ID_INPUT_TOUCHPAD=1");
  }
  if (relative && libevdev_has_event_code(evdev, EV_KEY, BTN_LEFT)) {
    properties.push_back("ID_INPUT_MOUSE=1");
  }
  // libevdev_free leaves the descriptor open, so it is closed separately.
  libevdev_free(evdev);
  ::close(fd);
  return properties;
}

// The entry udevd would have written for the node: initialised, with its properties and the
// seat tag.
bool describeToUdev(const std::string& node) {
  struct stat status {};
  if (::stat(node.c_str(), &status) != 0) return false;
  std::error_code error;
  // The error is not looked at: without the directory the stream below fails to open, and the
  // function returns false through it.
  std::filesystem::create_directories("/run/udev/data", error);
  std::ostringstream path;
  // udev names a character device's entry by its numbers, so a node with 13:64 is described in
  // /run/udev/data/c13:64.
  path << "/run/udev/data/c" << major(status.st_rdev) << ":" << minor(status.st_rdev);
  std::ofstream entry(path.str());
  // Monotonic microseconds: 12.5 s after boot is written as I:12500000.
  entry << "I:" << static_cast<long long>(nowSeconds() * 1e6) << "\n";
  for (const std::string& property : inputProperties(node)) entry << "E:" << property << "\n";
  entry << "G:seat\nQ:seat\nV:1\n";
  return static_cast<bool>(entry);
}

// Null for an event that is none of these gestures; dispatch() then leaves the type empty and
// drops the event.
const char* gestureName(libinput_event_type type) {
  switch (type) {
    case LIBINPUT_EVENT_GESTURE_SWIPE_BEGIN:
      return "swipe-begin";
    case LIBINPUT_EVENT_GESTURE_SWIPE_UPDATE:
      return "swipe";
    case LIBINPUT_EVENT_GESTURE_SWIPE_END:
      return "swipe-end";
    case LIBINPUT_EVENT_GESTURE_PINCH_BEGIN:
      return "pinch-begin";
    case LIBINPUT_EVENT_GESTURE_PINCH_UPDATE:
      return "pinch";
    case LIBINPUT_EVENT_GESTURE_PINCH_END:
      return "pinch-end";
    case LIBINPUT_EVENT_GESTURE_HOLD_BEGIN:
      return "hold-begin";
    case LIBINPUT_EVENT_GESTURE_HOLD_END:
      return "hold-end";
    default:
      return nullptr;
  }
}

}  // namespace

// Creation can fail and leave context_ null; add() then returns false before it writes a udev
// entry.
GuestLibinput::GuestLibinput() : context_(libinput_path_create_context(&kInterface, nullptr)) {}

GuestLibinput::~GuestLibinput() {
  for (libinput_device* device : devices_) libinput_device_unref(device);
  if (context_ != nullptr) libinput_unref(context_);
}

bool GuestLibinput::add(const std::string& node, Options options) {
  if (context_ == nullptr || !describeToUdev(node)) return false;
  libinput_device* device = libinput_path_add_device(context_, node.c_str());
  if (device == nullptr) return false;
  // libinput hands the device out without a reference for the caller, so one is taken here and
  // given back in the destructor, before the context goes.
  devices_.push_back(libinput_device_ref(device));
  // The finger count is 0 on a device that cannot tap, such as a mouse.
  if (options.tapping && libinput_device_config_tap_get_finger_count(device) > 0) {
    libinput_device_config_tap_set_enabled(device, LIBINPUT_CONFIG_TAP_ENABLED);
  }
  if (options.clickfinger) {
    libinput_device_config_click_set_method(device, LIBINPUT_CONFIG_CLICK_METHOD_CLICKFINGER);
  }
  // Puts the device's "added" event into events_ before add() returns.
  dispatch();
  return true;
}

// Lets libinput read its descriptors, then empties its queue. Strings and numbers are copied out,
// so an Event stays valid after the libinput event is destroyed.
void GuestLibinput::dispatch() {
  libinput_dispatch(context_);
  while (libinput_event* event = libinput_get_event(context_)) {
    Event kept;
    const libinput_event_type type = libinput_event_get_type(event);
    kept.device = libinput_device_get_name(libinput_event_get_device(event));
    switch (type) {
      case LIBINPUT_EVENT_DEVICE_ADDED:
        kept.type = "added";
        break;
      case LIBINPUT_EVENT_POINTER_MOTION: {
        libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
        kept.type = "motion";
        kept.dx = libinput_event_pointer_get_dx(pointer);
        kept.dy = libinput_event_pointer_get_dy(pointer);
        kept.unacceleratedDx = libinput_event_pointer_get_dx_unaccelerated(pointer);
        kept.unacceleratedDy = libinput_event_pointer_get_dy_unaccelerated(pointer);
        kept.microseconds = libinput_event_pointer_get_time_usec(pointer);
        break;
      }
      case LIBINPUT_EVENT_POINTER_BUTTON: {
        libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
        kept.type = "button";
        kept.button = libinput_event_pointer_get_button(pointer);
        kept.pressed =
            libinput_event_pointer_get_button_state(pointer) == LIBINPUT_BUTTON_STATE_PRESSED;
        kept.microseconds = libinput_event_pointer_get_time_usec(pointer);
        break;
      }
      case LIBINPUT_EVENT_POINTER_SCROLL_FINGER:
      case LIBINPUT_EVENT_POINTER_SCROLL_WHEEL: {
        libinput_event_pointer* pointer = libinput_event_get_pointer_event(event);
        kept.type = type == LIBINPUT_EVENT_POINTER_SCROLL_FINGER ? "scroll" : "wheel";
        // libinput treats asking for an axis the event lacks as a caller's mistake, so has_axis is
        // asked first. A purely vertical scroll keeps horizontal at 0.
        const auto value = [pointer](libinput_pointer_axis axis) {
          return libinput_event_pointer_has_axis(pointer, axis)
                     ? libinput_event_pointer_get_scroll_value(pointer, axis)
                     : 0.0;
        };
        kept.vertical = value(LIBINPUT_POINTER_AXIS_SCROLL_VERTICAL);
        kept.horizontal = value(LIBINPUT_POINTER_AXIS_SCROLL_HORIZONTAL);
        kept.microseconds = libinput_event_pointer_get_time_usec(pointer);
        break;
      }
      default:
        if (const char* name = gestureName(type)) {
          libinput_event_gesture* gesture = libinput_event_get_gesture_event(event);
          kept.type = name;
          kept.fingers = libinput_event_gesture_get_finger_count(gesture);
          // Begin, end and hold events carry no movement, so their deltas stay 0.
          if (type == LIBINPUT_EVENT_GESTURE_SWIPE_UPDATE ||
              type == LIBINPUT_EVENT_GESTURE_PINCH_UPDATE) {
            kept.dx = libinput_event_gesture_get_dx(gesture);
            kept.dy = libinput_event_gesture_get_dy(gesture);
            kept.unacceleratedDx = libinput_event_gesture_get_dx_unaccelerated(gesture);
            kept.unacceleratedDy = libinput_event_gesture_get_dy_unaccelerated(gesture);
          }
          if (type == LIBINPUT_EVENT_GESTURE_SWIPE_END ||
              type == LIBINPUT_EVENT_GESTURE_PINCH_END || type == LIBINPUT_EVENT_GESTURE_HOLD_END) {
            kept.cancelled = libinput_event_gesture_get_cancelled(gesture) != 0;
          }
          kept.microseconds = libinput_event_gesture_get_time_usec(gesture);
        }
        break;
    }
    // Kinds not handled above have an empty type and are left out, but they still have to be
    // destroyed.
    if (!kept.type.empty()) events_.push_back(kept);
    libinput_event_destroy(event);
  }
}

bool GuestLibinput::waitFor(const std::function<bool(const std::vector<Event>&)>& done,
                            double seconds) {
  const double deadline = nowSeconds() + seconds;
  for (;;) {
    // Dispatching comes before the time check, so even with 0 seconds the waiting events are read
    // and judged once.
    dispatch();
    if (done(events_)) return true;
    const double left = deadline - nowSeconds();
    if (left <= 0) return false;
    // The descriptor also becomes readable when a libinput timer is due. The added millisecond
    // rounds up: 0.4 ms left would otherwise become a timeout of 0 and spin.
    pollfd ready{libinput_get_fd(context_), POLLIN, 0};
    ::poll(&ready, 1, static_cast<int>(left * 1000) + 1);
  }
}

void GuestLibinput::settle(double seconds) {
  // A predicate that never holds makes waitFor() run its full time.
  waitFor([](const std::vector<Event>&) { return false; }, seconds);
}

std::vector<GuestLibinput::Event> GuestLibinput::only(
    std::initializer_list<const char*> types) const {
  std::vector<Event> chosen;
  for (const Event& event : events_) {
    // Order of arrival is kept; a type listed twice would give its events twice.
    for (const char* type : types) {
      if (event.type == type) chosen.push_back(event);
    }
  }
  return chosen;
}

// Press, release, press, release gives 2; press, press gives -1, and so does a button still held
// at the end. One held flag serves every device, so overlapping presses on two devices also give
// -1.
int GuestLibinput::middleClicks() const {
  int clicks = 0;
  bool held = false;
  for (const Event& event : events_) {
    if (event.type != "button" || event.button != BTN_MIDDLE) continue;
    if (event.pressed == held) return -1;
    held = event.pressed;
    clicks += held ? 0 : 1;
  }
  return held ? -1 : clicks;
}

// One line per event, such as "  button [Pad] 274 pressed"; details are printed for the types that
// have them.
std::string GuestLibinput::describe(const std::vector<Event>& events) {
  std::ostringstream text;
  for (const Event& e : events) {
    text << "  " << e.type << " [" << e.device << "]";
    if (e.type == "button") text << " " << e.button << (e.pressed ? " pressed" : " released");
    if (e.type == "motion") {
      text << " " << e.dx << "," << e.dy << " (raw " << e.unacceleratedDx << ","
           << e.unacceleratedDy << ")";
    }
    if (e.type == "scroll" || e.type == "wheel")
      text << " v " << e.vertical << " h " << e.horizontal;
    if (e.fingers != 0) text << " " << e.fingers << " fingers" << (e.cancelled ? " cancelled" : "");
    text << "\n";
  }
  return text.str();
}

}  // namespace tavrin::guest
