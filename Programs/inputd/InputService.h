#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-event.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Programs/inputd/InputGrants.h"
#include "Programs/inputd/ServiceLog.h"
#include "Programs/inputd/SessionGate.h"

namespace tavrin::inputd {

// tavrin-inputd: serves the program's requests (InputServiceProtocol.h) on the listening socket
// systemd hands over. A peer is known by SO_PEERCRED when it connects; its requests are granted
// only while the login manager says that the process's session is active on a seat. When the
// session goes inactive, or the peer goes, what it was handed is revoked (InputGrants); when it is
// active again the peer is told so and may ask again. Every grant and refusal is logged.
//
// One thread: the event loop's, which the bus is attached to.
class InputService {
 public:
  // Connections one user may hold at once: a program needs one; a user cannot make the service
  // hold descriptors without end.
  static constexpr std::size_t kMaxPeersPerUser = 8;

  // `listening` is a bound, listening sequenced-packet socket; `bus` the system bus, attached
  // to `loop`. Neither is owned.
  InputService(sd_event* loop, sd_bus* bus, int listening, ServiceLog& log);
  ~InputService();
  InputService(const InputService&) = delete;
  InputService& operator=(const InputService&) = delete;

 private:
  struct Peer;

  static int onListening(sd_event_source*, int fd, std::uint32_t events, void* context);
  static int onPeer(sd_event_source*, int fd, std::uint32_t events, void* context);
  void accept();
  // Reads and answers one request; false when the peer has gone.
  bool serve(Peer& peer);
  void drop(Peer& peer, const std::string& why);
  void activeChanged(const std::string& path, bool active);
  bool send(Peer& peer, const std::string& packet, int fd);
  std::string describe(const Peer& peer) const;

  sd_event* loop_;
  ServiceLog& log_;
  SessionGate gate_;
  sd_event_source* listening_ = nullptr;
  std::vector<std::unique_ptr<Peer>> peers_;
};

}  // namespace tavrin::inputd
