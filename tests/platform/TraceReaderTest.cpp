#include "Platform/sim/TraceReader.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::sim {
namespace {

std::optional<TraceError> firstError(const std::string& trace,
                                     std::vector<TraceLine>* lines = nullptr) {
  std::istringstream input(trace);
  TraceReader reader(input);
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
  EXPECT_FALSE(error.has_value()) << error->message;
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].lineNumber, 3);
  EXPECT_EQ(lines[2].action, "gesture");
  EXPECT_DOUBLE_EQ(lines[2].t, 1.05);
  EXPECT_TRUE(lines[4].value.is_null());
}

TEST(TraceReader, RejectsMalformedLinesNamingLineAndField) {
  struct Case {
    const char* trace;
    const char* message;
  };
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
  EXPECT_EQ(notJson->lineNumber, 1);
}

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
