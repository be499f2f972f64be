/*
 * Accepts connections on the listening socket, ties each to a login session and answers its
 * packets, passing device descriptors back. The event loop calls onListening for a new connection
 * and onPeer for a packet or a hang-up; SessionGate calls activeChanged when a session's state
 * moves. All three work on peers_, where a Peer holds the socket, the session state and the
 * grants. A request is parsed, checked against the peer's active flag and then left to
 * InputGrants. Losing the active state revokes the grants but keeps the connection; drop ends
 * both.
 */
#include "Programs/inputd/InputService.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Platform/linux/system/DescriptorPassing.h"

namespace tavrin::inputd {

namespace proto = linux_os::input_service;
using Level = ServiceLog::Level;

// active is true only while seat is not empty; accept and activeChanged both keep to this. source
// also serves as the key by which onPeer finds its peer.
struct InputService::Peer {
  int fd = -1;
  pid_t pid = 0;
  uid_t uid = 0;
  std::optional<std::string> session;  // its path; none: no session, every request refused
  std::string sessionId;               // as logind names it: the path's last element, decoded
  std::string seat;
  bool active = false;
  std::string whyNot;  // why its requests are refused while it has no active session
  InputGrants grants;
  sd_event_source* source = nullptr;
};

InputService::InputService(sd_event* loop, sd_bus* bus, int listening, ServiceLog& log)
    : loop_(loop),
      log_(log),
      gate_(bus, [this](const std::string& path, bool active) { activeChanged(path, active); }) {
  sd_event_add_io(loop_, &listening_, listening, EPOLLIN, &InputService::onListening, this);
}

// Peers are dropped while gate_ still exists, since drop unwatches their sessions. Each drop
// removes the last element, which ends the loop.
InputService::~InputService() {
  while (!peers_.empty()) drop(*peers_.back(), "the service stops");
  sd_event_source_unref(listening_);
}

int InputService::onListening(sd_event_source*, int, std::uint32_t, void* context) {
  static_cast<InputService*>(context)->accept();
  // A negative return would make sd-event disable the source, so both handlers return 0 whatever
  // happened.
  return 0;
}

int InputService::onPeer(sd_event_source* source, int, std::uint32_t events, void* context) {
  auto& service = *static_cast<InputService*>(context);
  for (const auto& candidate : service.peers_) {
    if (candidate->source != source) continue;
    // Input is served before a hang-up is considered, so a packet that arrived just before the
    // peer closed is still read. One packet is taken per call; the source is level-triggered and
    // fires again for the next.
    if ((events & EPOLLIN) != 0 && service.serve(*candidate)) return 0;
    service.drop(*candidate, "it has gone");
    // The loop must end here: drop has changed the list it runs over.
    return 0;
  }
  return 0;
}

std::string InputService::describe(const Peer& peer) const {
  std::string text = "pid " + std::to_string(peer.pid) + " (uid " + std::to_string(peer.uid);
  if (peer.session) {
    text += ", session " + peer.sessionId;
    if (!peer.seat.empty()) text += " on " + peer.seat;
  }
  return text + ")";
}

// A peer without a usable session is still added, with the reason in whyNot, and gets that reason
// as the answer to its requests. Unreadable credentials or too many connections close the socket
// at once.
void InputService::accept() {
  const int fd = ::accept4(sd_event_source_get_io_fd(listening_), nullptr, nullptr,
                           SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  auto peer = std::make_unique<Peer>();
  peer->fd = fd;
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      credentials.pid <= 0) {
    log_.write(Level::warning, "Refused a peer whose credentials cannot be read");
    ::close(fd);
    return;
  }
  peer->pid = credentials.pid;
  peer->uid = credentials.uid;
  // The new peer is not in the list yet: with 7 held it becomes the eighth, with 8 held it is
  // refused.
  const auto held = std::count_if(peers_.begin(), peers_.end(),
                                  [&](const auto& other) { return other->uid == credentials.uid; });
  if (static_cast<std::size_t>(held) >= kMaxPeersPerUser) {
    log_.write(Level::warning, "Refused a connection of pid " + std::to_string(peer->pid) +
                                   " (uid " + std::to_string(peer->uid) + "): it holds " +
                                   std::to_string(held) + " already");
    ::close(fd);
    return;
  }
  std::string error;
  peer->session = gate_.sessionPathOf(peer->pid, error);
  if (peer->session) {
    char* id = nullptr;
    // Bus paths escape some characters as an underscore and two hex digits: ".../session/_32"
    // decodes to "2". If decoding fails, the raw last element "_32" is used.
    if (sd_bus_path_decode(peer->session->c_str(), "/org/freedesktop/login1/session", &id) > 0) {
      peer->sessionId = id;
    } else {
      peer->sessionId = peer->session->substr(peer->session->rfind('/') + 1);
    }
    std::free(id);
    gate_.watch(*peer->session);  // before the read, so that no change falls between
    if (const auto session = gate_.read(*peer->session, error)) {
      peer->seat = session->seat;
      // A session may be active without a seat, as a remote login is, and that is not enough to be
      // served.
      peer->active = session->active && !session->seat.empty();
      if (session->seat.empty()) {
        error = "its session has no seat";
      } else if (!session->active) {
        error = "its session is not active on " + session->seat;
      }
    }
  }
  // Empty if the session is active on a seat; otherwise the reason from whichever step above
  // failed.
  peer->whyNot = error;
  // The Peer itself is on the heap, so this reference outlives both the move and later growth of
  // the list.
  Peer& added = *peer;
  peers_.push_back(std::move(peer));
  sd_event_add_io(loop_, &added.source, fd, EPOLLIN, &InputService::onPeer, this);
  log_.write(Level::info, "Connected: " + describe(added) +
                              (added.active ? ", active" : ", not served: " + added.whyNot));
}

// A negative fd sends the packet without a descriptor. A false result travels through serve to
// onPeer, which then drops the peer.
bool InputService::send(Peer& peer, const std::string& packet, int fd) {
  return linux_os::sendWithDescriptors(peer.fd, packet.data(), packet.size(), &fd, fd >= 0 ? 1 : 0);
}

bool InputService::serve(Peer& peer) {
  char buffer[proto::kMaxMessageBytes + 1];
  // Descriptors sent to the service are never used: closed at once.
  std::size_t ignoredCount = 0;
  const linux_os::ReceivedPacket received = linux_os::receiveWithDescriptors(
      peer.fd, buffer, sizeof buffer, nullptr, 0, ignoredCount, /*wait=*/false);
  const ssize_t length = received.length;
  // Nothing to read after all: the peer stays. A length of 0 or another error means that it has
  // gone.
  if (length < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
  if (length <= 0) return false;
  std::string error;
  std::optional<proto::Request> request;
  if (received.dataTruncated) {
    error = "a request longer than " + std::to_string(proto::kMaxMessageBytes) + " bytes";
  } else {
    request =
        proto::parseRequest(std::string_view(buffer, static_cast<std::size_t>(length)), error);
  }
  if (!request) {
    log_.write(Level::warning, "Refused a request of " + describe(peer) + ": " + error);
    return send(peer, proto::formatReply({proto::ReplyKind::refused, error}), -1);
  }
  std::string what = proto::toString(request->kind);
  if (!request->devnode.empty()) what += " " + request->devnode;
  // Tested after parsing, so that the log can name what was asked for, and before the grants are
  // touched, so that an inactive peer opens nothing.
  if (!peer.active) {
    log_.write(Level::warning, "Refused " + what + " to " + describe(peer) + ": " + peer.whyNot);
    return send(peer, proto::formatReply({proto::ReplyKind::refused, peer.whyNot}), -1);
  }
  const InputGrants::Outcome outcome = peer.grants.handle(*request);
  if (!outcome.granted) {
    log_.write(Level::warning, "Refused " + what + " to " + describe(peer) + ": " + outcome.detail);
    return send(peer, proto::formatReply({proto::ReplyKind::refused, outcome.detail}), -1);
  }
  log_.write(Level::info, "Granted " + what + " to " + describe(peer) + ": " + outcome.detail);
  // The descriptor remains owned by the grants and is not closed after sending: it is needed later
  // to revoke the peer's copy.
  return send(peer, proto::formatReply({proto::ReplyKind::granted, {}}), outcome.fd);
}

// Devices are revoked first. The event source is released before its descriptor is closed, and the
// erase comes last because it destroys peer; the reference must not be used afterwards.
void InputService::drop(Peer& peer, const std::string& why) {
  const std::size_t revoked = peer.grants.revokeAll();
  log_.write(Level::info, "Disconnected " + describe(peer) + " (" + why + "); revoked " +
                              std::to_string(revoked) + " devices");
  if (peer.session) gate_.unwatch(*peer.session);
  sd_event_source_unref(peer.source);
  ::close(peer.fd);
  std::erase_if(peers_, [&peer](const std::unique_ptr<Peer>& held) { return held.get() == &peer; });
}

// Peers without a seat are passed over, so they stay unserved until they connect anew. An
// unchanged state is passed over too, since the gate may tell the same value twice. Several peers
// can share one session, so the loop goes on after a match.
void InputService::activeChanged(const std::string& path, bool active) {
  for (const auto& peer : peers_) {
    if (peer->session != path || peer->seat.empty() || peer->active == active) continue;
    peer->active = active;
    if (active) {
      peer->whyNot.clear();
      log_.write(Level::info, "Active again: " + describe(*peer));
      // Nothing is handed back here: the earlier grants are gone and the peer has to ask again.
      // The result of send is not used, as dropping a peer would change the list under this loop.
      send(*peer, proto::formatReply({proto::ReplyKind::active, {}}), -1);
    } else {
      peer->whyNot = "its session is not active on " + peer->seat;
      // Revoked before the peer is told, so the devices are already cut off when it reads the
      // message.
      const std::size_t revoked = peer->grants.revokeAll();
      log_.write(Level::notice, "Revoked " + std::to_string(revoked) + " devices of " +
                                    describe(*peer) + ": its session is no longer active");
      send(*peer, proto::formatReply({proto::ReplyKind::revoked, {}}), -1);
    }
  }
}

}  // namespace tavrin::inputd
