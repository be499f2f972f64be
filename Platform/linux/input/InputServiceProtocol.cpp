/*
 * Turns requests and replies into single-line text packets and back. Both parsers first cut the
 * packet with words, then check magic and version, then look the verb up in a table and hold the
 * argument count against it. Parsing is strict: whatever does not fit exactly yields nothing. The
 * formatters write the same header, and formatReply also reshapes the reason so that parseReply
 * will accept it.
 */
#include "Platform/linux/input/InputServiceProtocol.h"

#include <array>
#include <vector>

namespace tavrin::linux_os::input_service {
namespace {

constexpr std::string_view kEventNodePrefix = "/dev/input/event";
// The kernel numbers event nodes below 1024 (EVDEV_MINORS is 32, the dynamic ones go on); four
// digits leave room and keep a request short.
constexpr std::size_t kMaxNodeDigits = 4;

// takesNode fixes the exact number of words parseRequest accepts: four with a node, three without.
struct Verb {
  RequestKind kind;
  std::string_view word;
  bool takesNode;
};
// formatRequest takes its words from toString, not from this table, so the two must agree or a
// request would be refused as unknown.
constexpr std::array<Verb, 4> kVerbs{{
    {RequestKind::open, "open", true},
    {RequestKind::clone, "clone", true},
    {RequestKind::pointer, "pointer", false},
    {RequestKind::close, "close", true},
}};

struct ReplyWord {
  ReplyKind kind;
  std::string_view word;
};
constexpr std::array<ReplyWord, 4> kReplyWords{{
    {ReplyKind::granted, "granted"},
    {ReplyKind::refused, "refused"},
    {ReplyKind::revoked, "revoked"},
    {ReplyKind::active, "active"},
}};

// The words of a packet split at single spaces; an empty word (two spaces, a leading or trailing
// one) makes the packet malformed, as does any byte outside printable ASCII.
std::optional<std::vector<std::string_view>> words(std::string_view packet, std::size_t limit) {
  if (packet.empty() || packet.size() > kMaxMessageBytes) return std::nullopt;
  for (const char c : packet) {
    // Bytes from 0x80 up fail either way: they are negative where char is signed and above 0x7e
    // where it is not.
    if (c < 0x20 || c > 0x7e) return std::nullopt;
  }
  std::vector<std::string_view> result;
  std::size_t start = 0;
  for (;;) {
    // With one word left to the limit, the remainder stays whole. At limit 4, "tavrin-input 1
    // refused no such device" gives "no such device" as its fourth word; at limit 5, the surplus
    // after a node becomes a fifth word, which parseRequest then rejects by count.
    if (result.size() + 1 == limit) {
      result.push_back(packet.substr(start));  // the rest, spaces and all
      break;
    }
    const std::size_t space = packet.find(' ', start);
    // Without a further space the count is huge, and substr stops at the end of the packet.
    const std::string_view word = packet.substr(start, space - start);
    if (word.empty()) return std::nullopt;
    result.push_back(word);
    if (space == std::string_view::npos) break;
    start = space + 1;
  }
  // Catches an unsplit remainder that is empty, as in a reply of three words with a space after
  // them.
  if (result.back().empty()) return std::nullopt;
  return result;
}

std::string header() {
  return std::string(kMagic) + " " + std::to_string(kVersion) + " ";
}

// The size is tested first, which also lets parseReply read the third word. The version is
// compared as text, so "01" does not match 1.
bool headerMatches(const std::vector<std::string_view>& parts) {
  return parts.size() >= 3 && parts[0] == kMagic && parts[1] == std::to_string(kVersion);
}

}  // namespace

const char* toString(RequestKind kind) {
  switch (kind) {
    case RequestKind::open:
      return "open";
    case RequestKind::clone:
      return "clone";
    case RequestKind::pointer:
      return "pointer";
    case RequestKind::close:
      return "close";
  }
  return "?";
}

// Accepts "/dev/input/event0" and "/dev/input/event12", but not "event05", "event12345" or
// anything after the digits, so a path that passes cannot lead to another directory.
bool isEventNodePath(std::string_view path) {
  if (!path.starts_with(kEventNodePrefix)) return false;
  const std::string_view digits = path.substr(kEventNodePrefix.size());
  if (digits.empty() || digits.size() > kMaxNodeDigits) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;  // one spelling per node
  for (const char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// The checks run from general to specific, so that the error names the first thing that is wrong;
// the word count is tested before any word is read. On success error is left untouched.
std::optional<Request> parseRequest(std::string_view packet, std::string& error) {
  const auto parts = words(packet, 5);
  if (!parts) {
    error = "not a request: empty, too long, or not printable words";
    return std::nullopt;
  }
  if (parts->size() < 3 || (*parts)[0] != kMagic) {
    error = "not a request of this service";
    return std::nullopt;
  }
  if ((*parts)[1] != std::to_string(kVersion)) {
    error = "protocol version " + std::string((*parts)[1]) + " is not " + std::to_string(kVersion);
    return std::nullopt;
  }
  for (const Verb& verb : kVerbs) {
    if ((*parts)[2] != verb.word) continue;
    const std::size_t expected = verb.takesNode ? 4 : 3;
    if (parts->size() != expected) {
      error =
          std::string(verb.word) + (verb.takesNode ? " takes one event node" : " takes nothing");
      return std::nullopt;
    }
    Request request{.kind = verb.kind, .devnode = {}};
    if (verb.takesNode) {
      if (!isEventNodePath((*parts)[3])) {
        error = "not an event node: " + std::string((*parts)[3]);
        return std::nullopt;
      }
      request.devnode = std::string((*parts)[3]);
    }
    return request;
  }
  error = "unknown request: " + std::string((*parts)[2]);
  return std::nullopt;
}

// The node is not checked here. An empty one leaves a trailing space, which parseRequest refuses
// as malformed.
std::string formatRequest(const Request& request) {
  std::string text = header() + toString(request.kind);
  if (request.kind != RequestKind::pointer) text += " " + request.devnode;
  return text;
}

std::optional<Reply> parseReply(std::string_view packet) {
  const auto parts = words(packet, 4);
  if (!parts || !headerMatches(*parts)) return std::nullopt;
  for (const ReplyWord& word : kReplyWords) {
    if ((*parts)[2] != word.word) continue;
    const bool hasReason = parts->size() == 4;
    // A refusal must carry a reason and the other kinds must not, so both "refused" alone and
    // "granted" with more text are rejected.
    if (hasReason != (word.kind == ReplyKind::refused)) return std::nullopt;
    return Reply{.kind = word.kind, .reason = hasReason ? std::string((*parts)[3]) : std::string()};
  }
  return std::nullopt;
}

std::string formatReply(const Reply& reply) {
  for (const ReplyWord& word : kReplyWords) {
    if (word.kind != reply.kind) continue;
    std::string text = header() + std::string(word.word);
    if (reply.kind != ReplyKind::refused) return text;
    std::string reason;
    for (const char c : reply.reason) reason += (c >= 0x20 && c <= 0x7e) ? c : '?';
    while (!reason.empty() && reason.back() == ' ') reason.pop_back();
    while (!reason.empty() && reason.front() == ' ') reason.erase(reason.begin());
    if (reason.empty()) reason = "refused";
    text += " " + reason;
    // The text before the reason takes 23 bytes, which leaves 233 of the 256 for it. The cut may
    // fall just after a space, so the end is trimmed once more.
    if (text.size() > kMaxMessageBytes) text.resize(kMaxMessageBytes);
    while (text.back() == ' ') text.pop_back();
    return text;
  }
  return header() + "refused";
}

}  // namespace tavrin::linux_os::input_service
