/*
 * Turns touch events into JSON records for the simulator's recorder. While an object lives it is
 * the registered observer: each callback first asks the recorder whether the record is wanted,
 * then builds it through the static functions and emits it. Those functions use no object state,
 * so a record can also be built without an observer installed.
 */
#include "TavrinSim/TouchEventRecorder.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace tavrin {
namespace {

// A float printed as the shortest decimal that reads back as that float (0.3, not the double
// 0.30000001192092896 it widens to).
sim::Json floatNumber(float value) {
  char text[32];
  // `to_chars` writes no terminator, so one byte is held back for the one `strtod` needs.
  const auto result = std::to_chars(text, text + sizeof text - 1, value);
  if (result.ec != std::errc()) return sim::jsonNumber(value);
  *result.ptr = '\0';
  // For 0.3f the text is "0.3", and reading it as a double gives the double nearest 0.3 instead of
  // the widened float.
  return sim::jsonNumber(std::strtod(text, nullptr));
}

}  // namespace

TouchEventRecorder::TouchEventRecorder(sim::SimRecorder& recorder) : recorder_(recorder) {
  setTouchEventObserver(this);
}

TouchEventRecorder::~TouchEventRecorder() {
  // Clears the registration only if it is still this object, so an observer set later stays in
  // place.
  if (touchEventObserver().load() == this) setTouchEventObserver(nullptr);
}

void TouchEventRecorder::touchEventProduced(const TouchEvent& touchEvent) {
  // `record` copies and sorts, so it is skipped when nobody wants the result.
  if (recorder_.wants("touchEvent")) recorder_.emit("touchEvent", record(touchEvent));
}

void TouchEventRecorder::contactsWithdrawn(std::int64_t deviceId, double,
                                           const ContactVerdicts& verdicts) {
  if (recorder_.wants("touchesWithdrawn")) {
    recorder_.emit("touchesWithdrawn",
                   sim::Json{{"device", deviceId}, {"contacts", contactsRecord(verdicts, true)}});
  }
}

sim::Json TouchEventRecorder::contactsRecord(const ContactVerdicts& verdicts, bool withSizes) {
  sim::Json list = sim::Json::array();
  for (const ContactVerdict& verdict : verdicts) {
    sim::Json contact{{"id", verdict.id}};
    if (withSizes) {
      contact["majorAxis"] = floatNumber(verdict.majorAxis);
      contact["minorAxis"] = floatNumber(verdict.minorAxis);
      contact["zTotal"] = floatNumber(verdict.zTotal);
    }
    contact["became"] = toString(verdict.rejection);
    list.push_back(std::move(contact));
  }
  return list;
}

sim::Json TouchEventRecorder::record(const TouchEvent& touchEvent) {
  // Sorting pointers leaves the event's own touch order alone and copies no touch.
  std::vector<const Touch*> touches;
  for (const Touch& touch : touchEvent.touches) touches.push_back(&touch);
  std::sort(touches.begin(), touches.end(), [](const Touch* a, const Touch* b) {
    // The string id breaks ties, so the output order does not depend on the input order when ids
    // repeat: (2,"a"), (1,"b"), (1,"a") prints as (1,"a"), (1,"b"), (2,"a").
    return a->id != b->id ? a->id < b->id : a->stringId.view() < b->stringId.view();
  });
  sim::Json list = sim::Json::array();
  for (const Touch* touch : touches) {
    list.push_back(sim::Json{{"id", touch->id},
                             {"stringId", touch->stringId.str()},
                             {"phase", touch->phase},
                             {"rawPhase", touch->rawPhase},
                             {"x", floatNumber(touch->pos.x)},
                             {"y", floatNumber(touch->pos.y)}});
  }
  sim::Json result{
      {"device", touchEvent.deviceId},
      {"deviceType",
       touchEvent.deviceType ? sim::Json(toString(*touchEvent.deviceType)) : sim::Json(nullptr)},
      {"phaseHex", touchEvent.phaseHex},
      {"rawPhaseHex", touchEvent.rawPhaseHex},
      {"gestureEnded", touchEvent.gestureEnded},
      {"gestureMoved", touchEvent.gestureMoved},
      {"touches", std::move(list)},
  };
  // Gesture events carry no sizes: their contacts are told only when one was withdrawn.
  const bool framework = !touchEvent.nsEvent;
  // A framework event lists its contacts even if none was rejected. A gesture event with no
  // rejection has no `contacts` key; with one rejection it lists every contact, each with only
  // `id` and `became`.
  if (framework || touchEvent.verdicts.rejectedCount() > 0) {
    result["contacts"] = contactsRecord(touchEvent.verdicts, framework);
  }
  return result;
}

}  // namespace tavrin
