/*
 * Asks the login manager over the system bus for a process's session, its seat and its active
 * state, and reports later changes through a callback. The expected order is sessionPathOf, watch,
 * read, and finally one unwatch per watch. Watches are counted per path, so users of one session
 * share a single signal match. The queries are blocking calls that hold up the calling thread
 * until the answer or an error arrives.
 */
#include "Programs/inputd/SessionGate.h"

#include <cstring>

namespace tavrin::inputd {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// Takes the most telling text there is: the bus error's message, then its name, then the errno
// text. sd-bus returns negative errno values, so -ENOTCONN is negated before the lookup.
std::string reasonOf(const sd_bus_error& error, int result) {
  if (error.message != nullptr) return error.message;
  if (error.name != nullptr) return error.name;
  return std::strerror(-result);
}

}  // namespace

SessionGate::SessionGate(sd_bus* bus, ActiveChanged changed)
    : bus_(bus), changed_(std::move(changed)) {}

SessionGate::~SessionGate() {
  // Releasing the slots removes the matches, whose callback holds a pointer to this object.
  for (auto& [path, watch] : watches_) sd_bus_slot_unref(watch.slot);
}

std::optional<std::string> SessionGate::sessionPathOf(pid_t pid, std::string& error) {
  sd_bus_error busError = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_call_method(bus_, kService, "/org/freedesktop/login1",
                                        "org.freedesktop.login1.Manager", "GetSessionByPID",
                                        &busError, &reply, "u", static_cast<std::uint32_t>(pid));
  std::optional<std::string> path;
  if (result < 0) {
    error = "no session: " + reasonOf(busError, result);
  } else {
    const char* object = nullptr;
    if (sd_bus_message_read(reply, "o", &object) >= 0 && object != nullptr) {
      // The string belongs to the reply, so it is copied into path before the reply is released
      // below.
      path = object;
    } else {
      error = "the login manager's answer has no session path";
    }
  }
  sd_bus_error_free(&busError);
  sd_bus_message_unref(reply);
  return path;
}

std::optional<bool> SessionGate::readActive(const std::string& path, std::string& error) {
  sd_bus_error busError = SD_BUS_ERROR_NULL;
  // An int and not a bool: sd-bus stores a 'b' value as an int and would write past a smaller
  // variable.
  int active = 0;
  const int result = sd_bus_get_property_trivial(bus_, kService, path.c_str(), kSessionInterface,
                                                 "Active", &busError, 'b', &active);
  std::optional<bool> value;
  if (result < 0) {
    error = "cannot read whether the session is active: " + reasonOf(busError, result);
  } else {
    value = active != 0;
  }
  sd_bus_error_free(&busError);
  return value;
}

// Both properties must be readable, or there is no result and error says which one failed. A
// session without a seat is no failure: it comes back with an empty seat.
std::optional<SessionGate::Session> SessionGate::read(const std::string& path, std::string& error) {
  const std::optional<bool> active = readActive(path, error);
  if (!active) return std::nullopt;
  sd_bus_error busError = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  const int result = sd_bus_get_property(bus_, kService, path.c_str(), kSessionInterface, "Seat",
                                         &busError, &reply, "(so)");
  std::optional<Session> session;
  const char* seat = nullptr;
  const char* seatPath = nullptr;
  if (result < 0) {
    error = "cannot read the session's seat: " + reasonOf(busError, result);
  } else if (sd_bus_message_read(reply, "(so)", &seat, &seatPath) < 0 || seat == nullptr) {
    error = "the session's seat cannot be read";
  } else {
    session = Session{.path = path, .seat = seat, .active = *active};
  }
  sd_bus_error_free(&busError);
  sd_bus_message_unref(reply);
  return session;
}

void SessionGate::watch(const std::string& path) {
  Watch& watch = watches_[path];
  // A new entry starts at 0, so the first call installs the match and later ones just count. Two
  // peers of one session give a count of 2 and one slot.
  if (watch.count++ > 0) return;
  sd_bus_match_signal(bus_, &watch.slot, kService, path.c_str(), "org.freedesktop.DBus.Properties",
                      "PropertiesChanged", &SessionGate::propertiesChanged, this);
}

void SessionGate::unwatch(const std::string& path) {
  const auto found = watches_.find(path);
  // From 2 the count falls to 1 and the match stays; from 1 it falls to 0 and the match is
  // removed. An unknown path is ignored.
  if (found == watches_.end() || --found->second.count > 0) return;
  sd_bus_slot_unref(found->second.slot);
  watches_.erase(found);
}

// The message carries an interface name, a dictionary of changed values and a list of names whose
// values were left out. They must be read in that order. If the interface or the dictionary cannot
// be read, the handler returns without telling anything.
int SessionGate::propertiesChanged(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& gate = *static_cast<SessionGate*>(context);
  const std::string path = sd_bus_message_get_path(message);
  const char* interface = nullptr;
  if (sd_bus_message_read(message, "s", &interface) < 0 || interface == nullptr ||
      std::strcmp(interface, kSessionInterface) != 0) {
    return 0;
  }
  // Stays empty unless the dictionary names Active, which keeps "not mentioned" apart from
  // "false".
  std::optional<bool> active;
  bool invalidated = false;
  if (sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* name = nullptr;
    if (sd_bus_message_read(message, "s", &name) < 0) return 0;
    if (name != nullptr && std::strcmp(name, "Active") == 0) {
      int value = 0;
      if (sd_bus_message_read(message, "v", "b", &value) < 0) return 0;
      active = value != 0;
    } else if (sd_bus_message_skip(message, "v") < 0) {
      return 0;
    }
    sd_bus_message_exit_container(message);
  }
  sd_bus_message_exit_container(message);
  if (sd_bus_message_enter_container(message, 'a', "s") >= 0) {
    const char* name = nullptr;
    while (sd_bus_message_read(message, "s", &name) > 0) {
      if (name != nullptr && std::strcmp(name, "Active") == 0) invalidated = true;
    }
    sd_bus_message_exit_container(message);
  }
  // Asks the login manager only when the signal named Active without its value; a value in the
  // signal is used as it is.
  if (!active && invalidated) {
    std::string error;
    active = gate.readActive(path, error);
    // Unreadable: the session is taken for inactive, so nothing stays handed out on a guess.
    if (!active) active = false;
  }
  // Signals about other properties leave active empty and end here without a call.
  if (active && gate.changed_) gate.changed_(path, *active);
  return 0;
}

}  // namespace tavrin::inputd
