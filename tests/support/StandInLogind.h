#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <map>
#include <memory>
#include <string>

#include "Platform/linux/desktop/BusLoop.h"

namespace tavrin::test {

// A stand-in for the login manager on a bus of the test's own (a private dbus-daemon, or
// dbus-run-session's bus): the name org.freedesktop.login1 with the manager's GetSessionByPID
// and, per session, its Id, Active, State, Seat and User properties. A pid belongs to the
// session of its real uid (read from /proc/<pid>/status); a pid of a uid without a session gets
// org.freedesktop.login1.NoSessionForPID, as from logind. Session objects are at logind's own
// paths (the id escaped as sd_bus_path_encode does, "1" at .../session/_31): a peer must use the
// path it is given. All bus work runs on the stand-in's bus thread; its calls wait for it.
class StandInLogind {
 public:
  // The bus at the address (none reachable: named() is false and nothing is served).
  explicit StandInLogind(const std::string& address);
  ~StandInLogind();
  StandInLogind(const StandInLogind&) = delete;
  StandInLogind& operator=(const StandInLogind&) = delete;

  // Whether the stand-in owns org.freedesktop.login1 on its bus.
  bool named() const { return named_; }

  // A session of the uid on the seat; the first session of a uid is the one its pids belong to.
  void addSession(const std::string& id, uid_t uid, const std::string& seat, bool active);
  // Sets Active (and State, "active" or "online") and announces both with PropertiesChanged,
  // flushed to the bus before this returns. An unknown id changes nothing.
  void setActive(const std::string& id, bool active);

  static std::string sessionPath(const std::string& id);

  struct Session {
    std::string id;
    uid_t uid = 0;
    std::string seat;
    bool active = false;
    sd_bus_slot* slot = nullptr;
  };

 private:
  static int getSessionByPid(sd_bus_message* message, void* context, sd_bus_error* error);

  std::map<std::string, std::unique_ptr<Session>> sessions_;  // bus thread; by id
  std::map<uid_t, std::string> sessionOfUid_;                 // bus thread
  sd_bus_slot* managerSlot_ = nullptr;                        // bus thread
  bool named_ = false;
  linux_os::BusLoop loop_;  // last: its thread stops first
};

}  // namespace tavrin::test
