#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::linux_os {

// What the program and tavrin-inputd (the system service that hands out pointer-only input
// descriptors) say to each other over a sequenced-packet socket, one message a packet, in ASCII:
//
//   program → service   "tavrin-input 1 open /dev/input/event5"    a pointing device, read-only
//                       "tavrin-input 1 clone /dev/input/event5"   that device's pointer clone
//                       "tavrin-input 1 pointer"                   the virtual pointer
//                       "tavrin-input 1 close /dev/input/event9"   a created device goes
//   service → program   "tavrin-input 1 granted"                   with one descriptor
//                       "tavrin-input 1 refused <reason>"          none
//                       "tavrin-input 1 revoked"    unasked: the session went inactive; every
//                                                   descriptor handed out reads and writes nothing
//                       "tavrin-input 1 active"     unasked: the session is active again
//
// Replies come in the order of the requests; "close" names the event node of a clone or the
// virtual pointer the service made, and its grant carries no descriptor. A clone or the virtual
// pointer arrives as a write-only descriptor of the created device's event node, never of
// /dev/uinput itself: a uinput descriptor could destroy its device and make another, a keyboard,
// through the same file. The service keeps the uinput files; what it hands out it revokes
// (EVIOCREVOKE) when the session goes inactive or the program goes.
namespace input_service {

inline constexpr std::string_view kMagic = "tavrin-input";
inline constexpr unsigned kVersion = 1;
// Where systemd listens for the service (tavrin-inputd.socket).
inline constexpr const char* kSocketPath = "/run/tavrin-inputd.socket";
// No message is longer: a request names one event node.
inline constexpr std::size_t kMaxMessageBytes = 256;

enum class RequestKind { open, clone, pointer, close };
const char* toString(RequestKind kind);

struct Request {
  RequestKind kind = RequestKind::pointer;
  std::string devnode;  // all but pointer: "/dev/input/event<N>"
  friend bool operator==(const Request&, const Request&) = default;
};

// The request in a packet; none, with the reason in `error`, for anything else: another magic or
// version, an unknown verb, a node that is not /dev/input/event<N> (nothing that could name
// another file), a missing or extra argument.
std::optional<Request> parseRequest(std::string_view packet, std::string& error);
std::string formatRequest(const Request& request);

enum class ReplyKind { granted, refused, revoked, active };

struct Reply {
  ReplyKind kind = ReplyKind::refused;
  std::string reason;  // refused only: printable ASCII, at most one line
  friend bool operator==(const Reply&, const Reply&) = default;
};

std::optional<Reply> parseReply(std::string_view packet);
// A refusal's reason is cut to fit a packet and to printable ASCII.
std::string formatReply(const Reply& reply);

// Whether the text names an event node the way a request must.
bool isEventNodePath(std::string_view path);

}  // namespace input_service
}  // namespace tavrin::linux_os
