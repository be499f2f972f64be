/*
 * Listens on the bus to the login manager and reports wakes and this session becoming active. The
 * constructor subscribes to the sleep signal, looks up the session, subscribes to its property
 * changes and reads the first Active value, all on the bus thread. Later signals arrive on that
 * same thread, so the active state needs no lock. Every new value passes through activeIs, which
 * decides whether it is news.
 */
#include "Platform/linux/desktop/LogindMonitor.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <cstring>

namespace tavrin::linux_os {
namespace {

constexpr const char* kService = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// Calls a login manager method that takes one argument and answers with an object path. The
// signature tells how to read the argument: "u" needs a pointer to a std::uint32_t, anything else
// a C string. A failed call or a reply of another type gives none.
std::optional<std::string> objectPathReply(sd_bus* bus, const char* method, const char* signature,
                                           const void* argument) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int result = 0;
  if (std::strcmp(signature, "u") == 0) {
    result = ::sd_bus_call_method(bus, kService, kManagerPath, kManagerInterface, method, &error,
                                  &reply, "u", *static_cast<const std::uint32_t*>(argument));
  } else {
    result = ::sd_bus_call_method(bus, kService, kManagerPath, kManagerInterface, method, &error,
                                  &reply, "s", static_cast<const char*>(argument));
  }
  std::optional<std::string> path;
  const char* text = nullptr;
  // The text points into the reply, so it is copied before the reply is released.
  if (result >= 0 && ::sd_bus_message_read(reply, "o", &text) >= 0) path = text;
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  return path;
}

}  // namespace

LogindMonitor::LogindMonitor(sd_bus* bus, Handlers handlers, pid_t process)
    : handlers_(std::move(handlers)), loop_(bus) {
  loop_.perform([this, process](sd_bus* connection) {
    ::sd_bus_match_signal(connection, &sleepMatch_, kService, kManagerPath, kManagerInterface,
                          "PrepareForSleep", &LogindMonitor::prepareForSleep, this);
    const auto pid = static_cast<std::uint32_t>(process);
    sessionPath_ = objectPathReply(connection, "GetSessionByPID", "u", &pid);
    if (!sessionPath_) {
      // A process outside any login session, such as a service of the user's manager, has no
      // session by its pid; the variable may still name one.
      if (const char* id = std::getenv("XDG_SESSION_ID"); id != nullptr && *id != '\0')
        sessionPath_ = objectPathReply(connection, "GetSession", "s", id);
    }
    // The sleep match above stays in place, so wakes are reported without a session.
    if (!sessionPath_) return;
    ::sd_bus_match_signal(connection, &sessionMatch_, kService, sessionPath_->c_str(),
                          "org.freedesktop.DBus.Properties", "PropertiesChanged",
                          &LogindMonitor::propertiesChanged, this);
    // Read after the match is in place, so no change falls between the two.
    int active = 0;
    // If the read fails, active_ stays unset, and the first true that arrives counts as becoming
    // active.
    sd_bus_error error = SD_BUS_ERROR_NULL;
    if (::sd_bus_get_property_trivial(connection, kService, sessionPath_->c_str(),
                                      kSessionInterface, "Active", &error, 'b', &active) >= 0)
      active_ = active != 0;
    ::sd_bus_error_free(&error);
  });
}

LogindMonitor::~LogindMonitor() {
  // The slots belong to a connection served by the bus thread, so they are released there, before
  // the loop itself is destroyed.
  loop_.perform([this](sd_bus*) {
    sleepMatch_ = ::sd_bus_slot_unref(sleepMatch_);
    sessionMatch_ = ::sd_bus_slot_unref(sessionMatch_);
  });
}

int LogindMonitor::prepareForSleep(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& self = *static_cast<LogindMonitor*>(context);
  int sleeping = 0;
  if (::sd_bus_message_read(message, "b", &sleeping) < 0) return 0;
  // True announces the coming sleep and is ignored.
  if (!sleeping && self.handlers_.didWake) self.handlers_.didWake();
  return 0;
}

// The body is read strictly in order: the interface name, a dictionary of changed properties with
// their values, then a list of names changed without a value. Returning 0 lets other matches see
// the message too.
int LogindMonitor::propertiesChanged(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& self = *static_cast<LogindMonitor*>(context);
  const char* interface = nullptr;
  // The signal is sent for any interface of the session object, so others are dropped here.
  if (::sd_bus_message_read(message, "s", &interface) < 0 ||
      std::strcmp(interface, kSessionInterface) != 0)
    return 0;
  if (::sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return 0;
  while (::sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* property = nullptr;
    if (::sd_bus_message_read(message, "s", &property) < 0) return 0;
    if (std::strcmp(property, "Active") == 0) {
      int active = 0;
      if (::sd_bus_message_read(message, "v", "b", &active) < 0) return 0;
      self.activeIs(active != 0);
    } else if (::sd_bus_message_skip(message, "v") < 0) {
      return 0;
    }
    // An entry can be left only when it was read to its end, which is why values of other
    // properties are skipped rather than ignored.
    if (::sd_bus_message_exit_container(message) < 0) return 0;
  }
  ::sd_bus_message_exit_container(message);
  // A change announced without its value is read back.
  if (::sd_bus_message_enter_container(message, 'a', "s") < 0) return 0;
  const char* invalidated = nullptr;
  while (::sd_bus_message_read(message, "s", &invalidated) > 0) {
    if (std::strcmp(invalidated, "Active") != 0) continue;
    int active = 0;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    // The path is set here, because the match that leads to this handler is added only after a
    // session was found.
    if (::sd_bus_get_property_trivial(::sd_bus_message_get_bus(message), kService,
                                      self.sessionPath_->c_str(), kSessionInterface, "Active",
                                      &error, 'b', &active) >= 0)
      self.activeIs(active != 0);
    ::sd_bus_error_free(&error);
  }
  return 0;
}

void LogindMonitor::activeIs(bool active) {
  // An unset state also differs from true. Unset to true and false to true are reported; true to
  // true, as when a property is announced again, is not; a change to false is only stored.
  const bool became = active && active_ != true;
  active_ = active;
  if (became && handlers_.sessionDidBecomeActive) handlers_.sessionDidBecomeActive();
}

}  // namespace tavrin::linux_os
