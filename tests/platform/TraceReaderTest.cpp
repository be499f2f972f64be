/*
 * Feeds short traces, one JSON object per line, to the trace reader and checks the actions it
 * returns or the exact error it stops with. A helper pulls lines until the reader gives no more,
 * which happens both at the end of input and at the first bad line; the error value tells the two
 * apart. Accepted input is checked through the collected lines, rejected input through tables of
 * trace and message. The messages are compared word for word, so changing the wording in the
 * reader means changing it here.
 */
#include "Platform/sim/TraceReader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::sim {
namespace {

// Reads the whole trace or up to its first error, and returns that error or no value. Lines
// accepted before the error are added to `lines` if the caller passes a vector.
std::optional<TraceError> firstError(const std::string& trace,
                                     std::vector<TraceLine>* lines = nullptr) {
  std::istringstream input(trace);
  TraceReader reader(input);
  // The reader is told which interface actions exist. With only `alert` and its text field
  // `button` allowed, the cases below can expect `dance` to be unknown and a numeric button to be
  // refused.
  reader.allowUiAction("alert", {{"button", "text"}});
  std::optional<TraceError> error;
  while (auto line = reader.next(error)) {
    if (lines != nullptr) lines->push_back(*line);
  }
  return error;
}

TEST(TraceReader, ReadsActionsSkippingCommentsAndBlankLines) {
  std::vector<TraceLine> lines;
  const auto error = firstError(
      "# three fingers\n"
      "\n"
      R"({"t":0,"defaults":{"trackpadThreeClick":true,"ratio":0.5,"gone":null}})"
      "\n"
      R"({"t":0,"launch":{}})"
      "\n"
      R"({"t":1.05,"gesture":{"device":7,"touches":[{"id":1,"x":0.3,"y":0.5,"phase":"began"}]}})"
      "\n"
      R"({"t":1.1,"mtDevice":{"id":"0x200000001000000","family":98}})"
      "\n"
      R"({"t":1.2,"pointer":null})"
      "\n"
      R"({"t":1.3,"ui":{"do":"alert","button":"OK"}})"
      "\n",
      &lines);
  // The message is streamed only when the expectation fails, so the error is dereferenced only
  // when there is one.
  EXPECT_FALSE(error.has_value()) << error->message;
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].lineNumber, 3);
  EXPECT_EQ(lines[2].action, "gesture");
  EXPECT_DOUBLE_EQ(lines[2].t, 1.05);
  // An action whose value is null is still returned as a line, with the null kept.
  EXPECT_TRUE(lines[4].value.is_null());
}

TEST(TraceReader, RejectsMalformedLinesNamingLineAndField) {
  struct Case {
    const char* trace;
    const char* message;
  };
  // Messages give the field as a path with array positions counted from 0: two empty contacts pass
  // and the third has a bad stage, hence `frame.contacts[2].stage`. Cases with two lines put a
  // good line first, because the rule concerns order or repetition, such as time going from 1 to
  // 0.5, or because the line number should be 2.
  const Case cases[] = {
      {"{\"t\":0,\"launch\":{}}\n{\"t\":0,\"bogus\":1}", "line 2: unknown action `bogus`"},
      {"{\"t\":1,\"keys\":{\"flags\":1}}\n{\"t\":0.5,\"keys\":{\"flags\":1}}",
       "line 2: `t` goes back in time"},
      {"{\"t\":0,\"launch\":{}}\n{\"t\":0,\"launch\":{}}", "line 2: a second `launch`"},
      {"{\"keys\":{\"flags\":1}}", "line 1: `t` must be a number"},
      {"{\"t\":0,\"keys\":{\"flags\":1},\"trusted\":true}",
       "line 1: more than one action (`keys`, `trusted`)"},
      {"{\"t\":0,\"mouse\":{\"type\":\"leftDown\",\"side\":1}}",
       "line 1: `mouse` has an unknown field `side`"},
      {"{\"t\":0,\"mouse\":{\"type\":\"middleDown\"}}",
       "line 1: `mouse.type` must be one of \"leftDown\", \"leftUp\", \"rightDown\", \"rightUp\", "
       "\"moved\", \"leftDragged\", \"otherDown\", \"otherUp\", \"otherDragged\""},
      {"{\"t\":0,\"frame\":{\"device\":1,\"contacts\":[{},{},{\"stage\":1.5}]}}",
       "line 1: `frame.contacts[2].stage` must be an integer"},
      {"{\"t\":0,\"gesture\":{\"touches\":[]}}", "line 1: `gesture.device` is missing"},
      {"{\"t\":0,\"trusted\":1}", "line 1: `trusted` must be a Boolean"},
      {"{\"t\":0,\"front\":{\"bundleId\":3}}", "line 1: `front.bundleId` must be a text or null"},
      {"{\"t\":0,\"mtRemove\":{\"id\":\"0xZZ\"}}",
       "line 1: `mtRemove.id` must be an integer or a hexadecimal text"},
      {"{\"t\":0,\"running\":{}}", "line 1: `running` needs exactly one of `add` and `remove`"},
      {"{\"t\":0,\"ui\":{\"do\":\"dance\"}}", "line 1: `ui.do` names no known action \"dance\""},
      {"{\"t\":0,\"ui\":{\"do\":\"alert\",\"button\":2}}", "line 1: `ui.button` must be a text"},
      {"{\"t\":0,\"launch\":{}}\n{\"t\":0,\"machine\":{}}", "line 2: `machine` after `launch`"},
      {"{\"t\":0,\"defaults\":{\"k\":[1]}}",
       "line 1: `defaults.k` must be a Boolean, a number, a text or null"},
  };
  for (const Case& c : cases) {
    const auto error = firstError(c.trace);
    ASSERT_TRUE(error.has_value()) << c.trace;
    EXPECT_EQ(error->message, c.message) << c.trace;
  }
  const auto notJson = firstError("{\"t\":0,");
  ASSERT_TRUE(notJson.has_value());
  // Only the line number is checked for this cut-off object; the wording of a JSON error is
  // covered in the next test.
  EXPECT_EQ(notJson->lineNumber, 1);
}

// Values the rest of the machine cannot represent, or that no device sends, are malformed too:
// each names its line and field rather than running with a wrapped or clamped value.
TEST(TraceReader, RejectsValuesOutOfTheirRangeNamingLineAndField) {
  // 65 empty contacts, one more than the 64 allowed. Empty contacts are accepted by themselves, so
  // only their number is wrong.
  const std::string manyContacts = [] {
    std::string contacts;
    for (int i = 0; i < 65; ++i) contacts += std::string(i == 0 ? "" : ",") + "{}";
    return "{\"t\":0,\"frame\":{\"device\":1,\"contacts\":[" + contacts + "]}}";
  }();
  // Keys k0 to k1024 make 1025, one over the limit. They all differ, so the check for repeated
  // keys cannot answer first.
  const std::string manyKeys = [] {
    std::string keys;
    for (int i = 0; i < 1025; ++i)
      keys += std::string(i == 0 ? "" : ",") + "\"k" + std::to_string(i) + "\":1";
    return "{\"t\":0,\"defaults\":{" + keys + "}}";
  }();
  // The traces are std::string here because two of them are built at run time.
  struct Case {
    std::string trace;
    std::string message;
  };
  // Several values sit just past an edge: 4294967296 is one more than 32 unsigned bits hold, and
  // 9223372036854775808 one more than a signed 64-bit integer holds. Others overflow their type
  // outright: 1e400 is beyond a double and 1e39 beyond a float. In the invalid JSON case the
  // second line has 16 characters and lacks its closing brace, so the error is at character 17,
  // just past the end.
  const Case cases[] = {
      {manyKeys, "line 1: an object with more than 1024 keys"},
      {R"({"t":9300000000,"wake":{}})",
       "line 1: `t` is out of range (0 to 9223372036, the virtual clock's range)"},
      {"{\"t\":0,\"wake\":{}}\n{\"t\":1e400,\"wake\":{}}",
       "line 2: a number too large for JSON to hold"},
      {"{\"t\":0,\"wake\":{}}\n{\"t\":0,\"wake\":{}",
       "line 2: not valid JSON (it goes wrong at character 17)"},
      {R"({"t":0,"mouse":{"type":"leftDown","x":1,"x":2}})",
       "line 1: the key `x` appears twice in one object"},
      {R"({"t":0,"t":1,"wake":{}})", "line 1: the key `t` appears twice in one object"},
      {R"({"t":0,"pressure":{"stage":9}})", "line 1: `pressure.stage` is out of range (0 to 2)"},
      {R"({"t":0,"mouse":{"type":"otherDown","button":-1}})",
       "line 1: `mouse.button` is out of range (0 to 31)"},
      {R"({"t":0,"mouse":{"type":"moved","flags":-1}})",
       "line 1: `mouse.flags` is out of range (0 to 18446744073709551615)"},
      {R"({"t":0,"gesture":{"device":7,"touches":[{"id":1,"x":0,"y":0,"phase":12345}]}})",
       "line 1: `gesture.touches[0].phase` must be a phase (began, moved, stationary, ended, "
       "cancelled) or its value (1, 2, 4, 8, 16)"},
      {R"({"t":0,"gesture":{"device":7,"touches":[{"id":1,"x":0,"y":0,"phase":1,"width":-4}]}})",
       "line 1: `gesture.touches[0].width` is out of range (0 to 3.4028234663852886e+38)"},
      {R"({"t":0,"machine":{"settle":-1}})",
       "line 1: `machine.settle` is out of range (0 to 9223372036)"},
      {R"({"t":0,"launch":{},"colour":"red"})", "line 1: unknown action `colour`"},
      {R"({"t":0,"mouse":{"type":"moved","device":100000000000000000000}})",
       "line 1: `mouse.device` is out of range (-9223372036854775808 to 9223372036854775807)"},
      {R"({"t":0,"mouse":{"type":"moved","device":9223372036854775808}})",
       "line 1: `mouse.device` is out of range (-9223372036854775808 to 9223372036854775807)"},
      {R"({"t":0,"frame":{"device":100000000000000000000,"contacts":[]}})",
       "line 1: `frame.device` is out of range (a 64-bit device id)"},
      {R"({"t":0,"frame":{"device":1,"contacts":[{"x":1e39}]}})",
       "line 1: `frame.contacts[0].x` is out of range (-3.4028234663852886e+38 to "
       "3.4028234663852886e+38)"},
      {R"({"t":0,"display":{"flags":4294967296}})",
       "line 1: `display.flags` is out of range (0 to 4294967295)"},
      {manyContacts, "line 1: `frame.contacts` holds 65 items; a device reports at most 64"},
  };
  for (const Case& c : cases) {
    const auto error = firstError(c.trace);
    ASSERT_TRUE(error.has_value()) << c.trace;
    EXPECT_EQ(error->message, c.message) << c.trace;
  }
  // The edges themselves are in range.
  for (const char* trace : {R"({"t":9223372036,"wake":{}})",
                            R"({"t":0,"mouse":{"type":"moved","flags":18446744073709551615}})",
                            R"({"t":0,"pressure":{"stage":2}})",
                            R"({"t":0,"mouse":{"type":"otherDown","button":31}})"}) {
    const auto error = firstError(trace);
    // As above, the message is read only on failure, when the error exists.
    EXPECT_FALSE(error.has_value()) << trace << ": " << error->message;
  }
}

// The middle line is bad because "yes" is a text, not a Boolean. The first line is still handed
// out, and the well-formed third never is, so the count stays at 1.
TEST(TraceReader, StopsAtTheBadLineSoEarlierLinesCanRun) {
  std::vector<TraceLine> lines;
  const auto error = firstError(
      "{\"t\":0,\"trusted\":true}\n{\"t\":0,\"trusted\":\"yes\"}\n{\"t\":1,\"trusted\":false}",
      &lines);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->lineNumber, 2);
  EXPECT_EQ(lines.size(), 1u);
}

}  // namespace
}  // namespace tavrin::sim
