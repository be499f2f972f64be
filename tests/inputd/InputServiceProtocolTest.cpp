/*
 * Pins down the text packets that the input service and its clients exchange. Parsing gives a
 * value or nothing, formatting gives the packet, and accepted messages are taken through both, so
 * the two directions cannot drift apart. Refused requests are judged by a part of the reason left
 * in the error string, and refusal replies also by their size and printable form.
 */
#include "Platform/linux/input/InputServiceProtocol.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrin::linux_os::input_service {
namespace {

TEST(InputServiceProtocol, RequestsNameOneEventNodeOrNothingAndReadBackTheSame) {
  struct Case {
    const char* packet;
    std::optional<Request> request;
  };
  const Case cases[] = {
      {"tavrin-input 1 open /dev/input/event5", Request{RequestKind::open, "/dev/input/event5"}},
      {"tavrin-input 1 clone /dev/input/event0", Request{RequestKind::clone, "/dev/input/event0"}},
      {"tavrin-input 1 close /dev/input/event1023",
       Request{RequestKind::close, "/dev/input/event1023"}},
      {"tavrin-input 1 pointer", Request{RequestKind::pointer, ""}},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(parseRequest(c.packet, error), c.request) << c.packet << ": " << error;
    // The very same packet has to come back, so each of these requests has one spelling. Every row
    // must hold a request, as it is dereferenced here.
    EXPECT_EQ(formatRequest(*c.request), c.packet);
  }
}

TEST(InputServiceProtocol, AnythingElseIsRefusedWithItsReason) {
  struct Case {
    // A std::string, because one row holds a zero byte, at which a plain C string would end.
    std::string packet;
    const char* reason;
  };
  // The length 38 is the 37 characters of the packet plus the zero byte after them. "event05"
  // would be a second spelling of event5, and "event12345" has five digits where the four of
  // event1023 are accepted above.
  const Case cases[] = {
      {"", "not a request"},
      {std::string("tavrin-input 1 open /dev/input/event5\n"), "not a request"},
      {std::string("tavrin-input 1 open /dev/input/event5\0", 38), "not a request"},
      {"tavrin-input 1 " + std::string(300, 'x'), "not a request"},
      {"tavrin-input  1 pointer", "not a request"},
      {"tavrin-input 1 pointer ", "not a request"},
      {"tavrin-input 1 pointer now", "takes nothing"},
      {"tavrin-input 1 open", "open takes one event node"},
      {"tavrin-input 1 open /dev/input/event5 /dev/input/event6", "takes one event node"},
      {"other-input 1 pointer", "not a request of this service"},
      {"tavrin-input 2 pointer", "protocol version 2 is not 1"},
      {"tavrin-input 1 grab /dev/input/event5", "unknown request: grab"},
      {"tavrin-input 1 open /dev/uinput", "not an event node"},
      {"tavrin-input 1 open /dev/input/event5/../../uinput", "not an event node"},
      {"tavrin-input 1 open /dev/input/../input/event5", "not an event node"},
      {"tavrin-input 1 open /dev/input/event05", "not an event node"},
      {"tavrin-input 1 open /dev/input/event12345", "not an event node"},
      {"tavrin-input 1 open /dev/input/event", "not an event node"},
      {"tavrin-input 1 open /dev/input/event-1", "not an event node"},
      {"tavrin-input 1 open /dev/input/mouse0", "not an event node"},
      {"tavrin-input 1 open /dev/input/by-id/usb-kbd-event-kbd", "not an event node"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(parseRequest(c.packet, error), std::nullopt) << c.packet;
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.packet << ": " << error;
  }
}

TEST(InputServiceProtocol, RepliesReadBackAndARefusalIsOnePrintableLineThatFits) {
  for (const Reply& reply :
       {Reply{ReplyKind::granted, ""}, Reply{ReplyKind::revoked, ""}, Reply{ReplyKind::active, ""},
        Reply{ReplyKind::refused, "\"Keyboard K\" is a keyboard"}}) {
    EXPECT_EQ(parseReply(formatReply(reply)), reply) << formatReply(reply);
  }
  // Holds a line break, a tab, a trailing space and 400 letters, more than a message may carry, so
  // formatReply has to replace characters and shorten the text.
  const std::string refusal =
      formatReply({ReplyKind::refused, "line one\nline two\t" + std::string(400, 'y') + " "});
  EXPECT_LE(refusal.size(), kMaxMessageBytes);
  EXPECT_EQ(refusal.find('\n'), std::string::npos);
  const auto read = parseReply(refusal);
  ASSERT_TRUE(read.has_value()) << refusal;
  // The line break and the tab each became one question mark: 8 + 1 + 8 + 1 = 18 characters.
  EXPECT_EQ(read->reason.substr(0, 18), "line one?line two?");
  EXPECT_EQ(parseReply(formatReply({ReplyKind::refused, ""}))->reason, "refused")
      << "a refusal always says something";
  // In order: a word too many, a refusal without its reason, a request in place of a reply,
  // another protocol version, and an empty packet.
  for (const char* unknown : {"tavrin-input 1 granted now", "tavrin-input 1 refused",
                              "tavrin-input 1 pointer", "tavrin-input 2 granted", ""}) {
    EXPECT_EQ(parseReply(unknown), std::nullopt) << unknown;
  }
}

}  // namespace
}  // namespace tavrin::linux_os::input_service
