// The input service's request parser, which reads what any local process sends to a root
// service: a packet is parsed or refused with a reason, never faults; a parsed request names only
// an event node and reads back the same once formatted; and the service's replies to it parse
// back too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "Platform/linux/input/InputServiceProtocol.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace proto = tavrin::linux_os::input_service;
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<proto::Request> request = proto::parseRequest(packet, error);
  if (!request) {
    check(!error.empty());
    // The refusal goes back to the peer as a reply that parses.
    const auto reply = proto::parseReply(proto::formatReply({proto::ReplyKind::refused, error}));
    check(reply.has_value() && reply->kind == proto::ReplyKind::refused && !reply->reason.empty());
    return 0;
  }
  check(packet.size() <= proto::kMaxMessageBytes);
  if (request->kind == proto::RequestKind::pointer) {
    check(request->devnode.empty());
  } else {
    check(proto::isEventNodePath(request->devnode));
    check(request->devnode.find("..") == std::string::npos);
  }
  std::string again;
  check(proto::parseRequest(proto::formatRequest(*request), again) == request);
  check(proto::formatRequest(*request) == packet);
  // What a peer makes of anything: no fault either.
  (void)proto::parseReply(packet);
  return 0;
}
