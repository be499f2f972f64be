/*
 * Plays a small part of logind on the bus at a given address: the manager's GetSessionByPID and
 * five properties of each session object. Work on the bus and on the session tables goes through
 * the loop's perform(), and sd-bus hands the handlers their object back as the pointer registered
 * with the vtable. Sessions are found by the real uid of the process asked about, so addSession()
 * must come before a lookup for that user can succeed.
 */
#include "tests/support/StandInLogind.h"

#include <systemd/sd-bus.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

namespace tavrin::test {
namespace {

constexpr const char* kName = "org.freedesktop.login1";
constexpr const char* kManagerPath = "/org/freedesktop/login1";
constexpr const char* kManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";

// The real uid of a process: the first field of the "Uid:" line of its status.
std::optional<uid_t> realUidOf(pid_t pid) {
  // If the process is gone the file doesn't open, getline fails at once and the result is nullopt.
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Uid:", 0) != 0) continue;
    // For "Uid:", then 1000 1000 1000 1000 separated by tabs, cutting four characters leaves the
    // numbers; >> skips the tab and reads the first, the real uid.
    std::istringstream fields(line.substr(4));
    unsigned long uid = 0;
    if (fields >> uid) return static_cast<uid_t>(uid);
    return std::nullopt;
  }
  return std::nullopt;
}

// Escapes the id into a valid object path: under the session prefix, "2" becomes
// "/org/freedesktop/login1/session/_32", as a leading digit is written in hex. Returns an empty
// string on failure.
std::string encodedPath(const char* prefix, const std::string& id) {
  // sd-bus allocates this string and the caller must free it, so it is copied first.
  char* path = nullptr;
  if (::sd_bus_path_encode(prefix, id.c_str(), &path) < 0) return {};
  std::string result(path);
  ::free(path);
  return result;
}

using Session = StandInLogind::Session;

// Valid because addSession() registers the Session pointer itself and the vtable entries have
// offset 0.
Session& sessionOf(void* userdata) {
  return *static_cast<Session*>(userdata);
}

int idProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
               void* userdata, sd_bus_error*) {
  return ::sd_bus_message_append(reply, "s", sessionOf(userdata).id.c_str());
}
int activeProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                   void* userdata, sd_bus_error*) {
  // sd-bus reads a "b" argument as an int, not as a bool.
  return ::sd_bus_message_append(reply, "b", static_cast<int>(sessionOf(userdata).active));
}
int stateProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                  void* userdata, sd_bus_error*) {
  return ::sd_bus_message_append(reply, "s", sessionOf(userdata).active ? "active" : "online");
}
int seatProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
  const Session& session = sessionOf(userdata);
  const std::string path = encodedPath("/org/freedesktop/login1/seat", session.seat);
  return ::sd_bus_message_append(reply, "(so)", session.seat.c_str(), path.c_str());
}
int userProperty(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply,
                 void* userdata, sd_bus_error*) {
  const Session& session = sessionOf(userdata);
  // The uid follows the underscore as it is, so 1000 gives "_1000"; encodedPath() would give
  // "_31000".
  const std::string path = "/org/freedesktop/login1/user/_" + std::to_string(session.uid);
  return ::sd_bus_message_append(reply, "(uo)", static_cast<std::uint32_t>(session.uid),
                                 path.c_str());
}

// Active and State are marked as announcing changes, to match the signal setActive() sends. The
// other three are fixed once the session is added.
const sd_bus_vtable kSessionVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_PROPERTY("Id", "s", idProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("Active", "b", activeProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("State", "s", stateProperty, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
    SD_BUS_PROPERTY("Seat", "(so)", seatProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_PROPERTY("User", "(uo)", userProperty, 0, SD_BUS_VTABLE_PROPERTY_CONST),
    SD_BUS_VTABLE_END};

}  // namespace

StandInLogind::StandInLogind(const std::string& address)
    : loop_(linux_os::BusLoop::openAddress(address)) {
  // Static because sd-bus keeps using the table after the call that registers it.
  static const sd_bus_vtable managerVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("GetSessionByPID", "u", "o", &StandInLogind::getSessionByPid,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};
  loop_.perform([this](sd_bus* bus) {
    // The object is registered before the name is requested, so a client that sees the name finds
    // the manager there. If this fails, the name is not requested.
    if (::sd_bus_add_object_vtable(bus, &managerSlot_, kManagerPath, kManagerInterface,
                                   managerVtable, this) < 0)
      return;
    named_ = ::sd_bus_request_name(bus, kName, 0) >= 0;
  });
}

StandInLogind::~StandInLogind() {
  // The slots hold raw pointers to the sessions and to this object, so they are released on the
  // loop before the members are destroyed.
  loop_.perform([this](sd_bus*) {
    for (auto& [id, session] : sessions_) session->slot = ::sd_bus_slot_unref(session->slot);
    managerSlot_ = ::sd_bus_slot_unref(managerSlot_);
  });
}

std::string StandInLogind::sessionPath(const std::string& id) {
  return encodedPath("/org/freedesktop/login1/session", id);
}

void StandInLogind::addSession(const std::string& id, uid_t uid, const std::string& seat,
                               bool active) {
  loop_.perform([&](sd_bus* bus) {
    // A second session with the same id is ignored; the first keeps its values.
    if (sessions_.count(id) != 0) return;
    // Held on the heap so that the address given to sd-bus stays the same when the pointer moves
    // into the map. If registration fails, the session is dropped and neither map changes.
    auto session = std::make_unique<Session>(Session{id, uid, seat, active, nullptr});
    if (::sd_bus_add_object_vtable(bus, &session->slot, sessionPath(id).c_str(), kSessionInterface,
                                   kSessionVtable, session.get()) < 0)
      return;
    sessionOfUid_.emplace(uid, id);  // keeps a uid's first session
    sessions_.emplace(id, std::move(session));
  });
}

void StandInLogind::setActive(const std::string& id, bool active) {
  loop_.perform([&](sd_bus* bus) {
    const auto found = sessions_.find(id);
    if (found == sessions_.end()) return;
    // Set before the signal, because sd-bus calls the property getters to fill it in. State goes
    // along, as it is derived from this flag. Other sessions keep theirs.
    found->second->active = active;
    ::sd_bus_emit_properties_changed(bus, sessionPath(id).c_str(), kSessionInterface, "Active",
                                     "State", nullptr);
    ::sd_bus_flush(bus);
  });
}

int StandInLogind::getSessionByPid(sd_bus_message* message, void* context, sd_bus_error* error) {
  auto& self = *static_cast<StandInLogind*>(context);
  std::uint32_t pid = 0;
  if (const int result = ::sd_bus_message_read(message, "u", &pid); result < 0) return result;
  if (pid == 0) {  // as logind: the caller itself
    sd_bus_creds* creds = nullptr;
    // Stays 0 if the caller's credentials can't be read, and the lookup then ends in the
    // NoSessionForPID error.
    pid_t caller = 0;
    if (::sd_bus_query_sender_creds(message, SD_BUS_CREDS_PID, &creds) >= 0)
      ::sd_bus_creds_get_pid(creds, &caller);
    ::sd_bus_creds_unref(creds);
    pid = static_cast<std::uint32_t>(caller);
  }
  const std::optional<uid_t> uid = pid == 0 ? std::nullopt : realUidOf(static_cast<pid_t>(pid));
  // An unknown uid and a uid without a session both end up as end(), so one test covers the two.
  const auto session = uid ? self.sessionOfUid_.find(*uid) : self.sessionOfUid_.end();
  if (session == self.sessionOfUid_.end())
    return ::sd_bus_error_setf(error, "org.freedesktop.login1.NoSessionForPID",
                               "PID %u does not belong to any known session", pid);
  return ::sd_bus_reply_method_return(message, "o", sessionPath(session->second).c_str());
}

}  // namespace tavrin::test
