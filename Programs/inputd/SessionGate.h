#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <functional>
#include <map>
#include <optional>
#include <string>

namespace tavrin::inputd {

// The login manager's word on a peer (org.freedesktop.login1 on the system bus): the session that
// holds its process, whether that session is active, and on which seat. It uses exactly
// GetSessionByPID, the session's Active and Seat properties and the PropertiesChanged signal on
// the session's path.
//
// On the service's one thread; the bus is attached to its event loop.
class SessionGate {
 public:
  struct Session {
    std::string path;
    std::string seat;  // empty: no seat (a remote login)
    bool active = false;
  };
  // A watched session's Active changed (or was told again).
  using ActiveChanged = std::function<void(const std::string& path, bool active)>;

  SessionGate(sd_bus* bus, ActiveChanged changed);
  ~SessionGate();
  SessionGate(const SessionGate&) = delete;
  SessionGate& operator=(const SessionGate&) = delete;

  // The path of the session of the process; none, with the reason in `error`, when it has none
  // or the login manager cannot be asked.
  std::optional<std::string> sessionPathOf(pid_t pid, std::string& error);
  // The session's state now; none, with the reason, when it cannot be read. Read it after
  // `watch`, so that no change falls between the two.
  std::optional<Session> read(const std::string& path, std::string& error);
  // From now on the session's changes of Active are told; one watch per call, undone by one
  // `unwatch`.
  void watch(const std::string& path);
  void unwatch(const std::string& path);

 private:
  struct Watch {
    sd_bus_slot* slot = nullptr;
    int count = 0;
  };
  static int propertiesChanged(sd_bus_message* message, void* context, sd_bus_error*);
  std::optional<bool> readActive(const std::string& path, std::string& error);

  sd_bus* bus_;
  ActiveChanged changed_;
  std::map<std::string, Watch> watches_;
};

}  // namespace tavrin::inputd
