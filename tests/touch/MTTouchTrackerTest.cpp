/*
 * Feeds scripted multitouch frames to the touch tracker and checks the events that come out. A
 * Contact describes one finger, record turns it into a framework record, and frame sends a list of
 * them to processFrame 10 ms after the previous frame. The tracker remembers contacts between
 * frames, so a scenario is an ordered list of frames, and restart begins with a fresh tracker. The
 * expected result is a map from contact id to phase, where an absent id means the contact was
 * withheld. Filters for palms, thumbs, wrists, light, large and off-area contacts are tested one
 * by one, then the resting thumb's states and the event's own fields.
 */
#include "Tavrin/touch/MTTouchTracker.h"
#include "Tavrin/touch/TouchEventObserver.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Platform/sim/SimMachine.h"
#include "Tavrin/settings/SettingsCatalogue.h"
#include "Tavrin/touch/DevicesModel.h"
#include "Tavrin/touch/TouchPhase.h"
#include "tests/settings/SettingsTestSupport.h"
#include "tests/touch/TrackerTestSupport.h"

namespace tavrin {
namespace {

using platform::MTTouch;
using State = MTTouchTracker::RestingThumbState;
using Thumb = MTTouchTracker::Thumb;
using test::kBegan;
using test::kEnded;
using test::kMoved;
using test::kNone;
using test::kStill;

// The devices of the fixture's machine; `unknownDevice` is not in the devices model.
constexpr std::uint64_t kBuiltIn = 0x0200000001000000;   // internalTrackpad2
constexpr std::uint64_t kExternal = 0x0400000000000500;  // magicTrackpad
constexpr std::uint64_t kMouse = 0x0400000012345678;     // magicMouse2
constexpr std::uint64_t kUnknown = 0x0400000000000700;   // no kind
// It is also absent from the devices model, and its failing calls leave the tracker without an id
// or a size.
constexpr std::uint64_t kBroken = 0x0400000000000900;    // id and size calls fail

// Every surface is 160 × 100 device units; a contact's absolute position follows its
// normalized one, so distances below are in those units.
constexpr float kWidth = 160;
// Because the sides differ, the same normalized step is longer across than up: 0.1 is 16 units in
// x and 10 in y.
constexpr float kHeight = 100;

// One contact of a scripted frame. Firm (zTotal 1) and small unless said otherwise.
struct Contact {
  std::int32_t id;
  // As the tests use them, stages 1 to 3 are a contact starting, 4 is touching, 5 to 7 are ending,
  // and 0 and 8 are no contact.
  std::uint32_t stage;
  float x;
  float y;
  // A touching contact counts as moving once either velocity component goes beyond 0.1 in size;
  // exactly 0.1 is still.
  float vx = 0;
  float vy = 0;
  // Compared with the light-touch limit, 0.4 unless a setting changes it.
  float zTotal = 1;
  float majorAxis = 0;
  float minorAxis = 0;
};

using Phases = std::map<std::int64_t, std::int64_t>;  // id → reported phase

// A scripted frame and the phases it must report; no phases: no event at all.
struct Step {
  std::vector<Contact> contacts;
  // Compared as a whole, so an extra reported contact fails the frame just as a missing one does.
  Phases expected;
};

struct Scenario {
  std::string name;
  std::uint64_t device;
  std::vector<Step> steps;
};

// GoogleTest prints a failing parameter with this operator; without it the output would be a dump
// of the struct's bytes.
std::ostream& operator<<(std::ostream& out, const Scenario& scenario) {
  return out << scenario.name;
}

class MTTouchTrackerTest : public ::testing::Test {
 protected:
  MTTouchTrackerTest() {
    // kUnknown gets a surface here but no entry in the devices model below. The palm, top-thumb,
    // resting-thumb and mouse rules therefore leave it alone, which lets the light, large and
    // wrist filters be tested by themselves.
    for (const std::uint64_t id : {kBuiltIn, kExternal, kMouse, kUnknown}) {
      machine.simMultitouch().addDevice(
          {.id = id, .width = static_cast<int>(kWidth), .height = static_cast<int>(kHeight)});
    }
    machine.simMultitouch().addDevice({.id = kBroken, .idStatus = 5, .sizeStatus = 7});
    devices.addMultitouchDevice(kBuiltIn, DeviceType::internalTrackpad2);
    devices.addMultitouchDevice(kExternal, DeviceType::magicTrackpad);
    devices.addMultitouchDevice(kMouse, DeviceType::magicMouse2);
  }

  // Made on first use, so that a test can change the construction-time settings first.
  MTTouchTracker& tracker() {
    // The tracker reads several settings in its constructor, so a test that changes those must do
    // it before the first frame, which is what creates the tracker. A test of settings read later
    // calls tracker() first, to show that the change still takes effect.
    if (!tracker_) tracker_.emplace(devices);
    return *tracker_;
  }
  // The next frame goes to a new tracker.
  void restart() { tracker_.reset(); }

  static MTTouch record(const Contact& c, double timestamp) {
    return sim::SimMultitouchFramework::makeTouch({.pathIndex = c.id,
                                                   .stage = c.stage,
                                                   .x = c.x,
                                                   .y = c.y,
                                                   .vx = c.vx,
                                                   .vy = c.vy,
                                                   .absX = c.x * kWidth,
                                                   .absY = c.y * kHeight,
                                                   .zTotal = c.zTotal,
                                                   .majorAxis = c.majorAxis,
                                                   .minorAxis = c.minorAxis},
                                                  timestamp);
  }

  // One frame, 10 ms after the previous one.
  std::optional<TouchEvent> frame(std::uint64_t device, const std::vector<Contact>& contacts) {
    // The clock moves before the records are made, so they carry the frame's own time. The first
    // frame is at 100.01, and a test that wants a begin time reads `now` after the call.
    now += 0.01;
    std::vector<MTTouch> records;
    for (const Contact& c : contacts) records.push_back(record(c, now));
    return frameOf(device, records);
  }
  std::optional<TouchEvent> frameOf(std::uint64_t device, const std::vector<MTTouch>& records) {
    return tracker().processFrame(machine.multitouchFramework().MTDeviceCreateFromDeviceID(device),
                                  records.data(), static_cast<std::int32_t>(records.size()), now);
  }

  // No event and an event without touches both give an empty map, which is why run checks
  // separately whether there was an event.
  static Phases phasesOf(const std::optional<TouchEvent>& event) {
    Phases phases;
    if (event) {
      for (const Touch& touch : event->touches) phases[touch.id] = touch.phase;
    }
    return phases;
  }

  // The frames of a scenario go to the fixture's current tracker without a restart, so two runs in
  // one test continue each other's contacts.
  void run(const Scenario& scenario) {
    SCOPED_TRACE(scenario.name);
    for (std::size_t i = 0; i < scenario.steps.size(); ++i) {
      const Step& step = scenario.steps[i];
      const std::optional<TouchEvent> event = frame(scenario.device, step.contacts);
      EXPECT_EQ(event.has_value(), !step.expected.empty()) << "frame " << i;
      EXPECT_EQ(phasesOf(event), step.expected) << "frame " << i;
    }
  }

  // The order of the members matters. The two references below point into this scope, so it must
  // be built before them and destroyed after them.
  test::ScopedSettingsCatalogue scope;
  sim::SimMachine& machine = scope.sim().machine;
  SettingsCatalogue& settings = scope.catalogue();
  DevicesModel devices{std::optional<std::string>("MacBookPro18,3")};
  double now = 100.0;

 private:
  // Declared after the devices model that it is built with, so it is destroyed first.
  std::optional<MTTouchTracker> tracker_;
};

// --- Stages ---------------------------------------------------------------------------------

struct StageCase {
  std::string name;
  std::vector<Contact> steps;  // one contact per frame
  std::vector<std::int64_t> phases;
};

TEST_F(MTTouchTrackerTest, StagesBecomePhasesOncePerStartAndEnd) {
  // A start is reported once: stages 1, 2, 4 give began, still, still. An end is reported once
  // too: stages 1, 5, 6 give began, ended and then no event. After an end the same id may start
  // again, as with stages 3, 5, 1. A contact first met at stage 4 is reported as still, without a
  // began.
  const StageCase cases[] = {
      {"starting then still",
       {{1, 1, .5f, .5f}, {1, 2, .5f, .5f}, {1, 4, .5f, .5f}},
       {kBegan, kStill, kStill}},
      {"starting then moving",
       {{1, 1, .5f, .5f}, {1, 2, .5f, .5f}, {1, 4, .5f, .5f, 0, -0.3f}},
       {kBegan, kStill, kMoved}},
      {"0.1 is not yet moving", {{1, 4, .5f, .5f, 0.1f, -0.1f}}, {kStill}},
      {"ending reports once",
       {{1, 1, .5f, .5f}, {1, 5, .5f, .5f}, {1, 6, .5f, .5f}},
       {kBegan, kEnded, kNone}},
      {"seen first while touching",
       {{1, 4, .5f, .5f}, {1, 7, .5f, .5f}, {1, 7, .5f, .5f}},
       {kStill, kEnded, kNone}},
      {"a path index reused",
       {{1, 3, .5f, .5f}, {1, 5, .5f, .5f}, {1, 1, .5f, .5f}},
       {kBegan, kEnded, kBegan}},
      {"no contact stages", {{1, 0, .5f, .5f}, {1, 8, .5f, .5f}}, {kNone, kNone}},
  };
  for (const StageCase& c : cases) {
    restart();
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
      const Phases expected = c.phases[i] == kNone ? Phases{} : Phases{{1, c.phases[i]}};
      EXPECT_EQ(phasesOf(frame(kBuiltIn, {c.steps[i]})), expected) << c.name << ", frame " << i;
    }
  }
}

TEST_F(MTTouchTrackerTest, AnEventCarriesTheContactsAndTheDevice) {
  std::vector<MTTouch> records = {record({3, 1, 0.4f, 0.5f, 0.2f, 0.05f}, 99.5),
                                  record({4, 4, 0.6f, 0.5f}, 99.0)};
  // The clock is set by hand and frameOf does not move it, so the records can be older than the
  // frame. That tells a begin time taken from the record, 99.5, from one taken from the frame,
  // 100.25.
  now = 100.25;
  const std::optional<TouchEvent> event = frameOf(kBuiltIn, records);

  ASSERT_TRUE(event);
  EXPECT_EQ(event->timestamp, 100.25);
  EXPECT_EQ(event->deviceId, static_cast<std::int64_t>(kBuiltIn));
  EXPECT_EQ(event->deviceType, DeviceType::internalTrackpad2);
  EXPECT_EQ(event->touchCount, 2);
  // One contact beginning and one still give 0x011; a frame with just an ending contact gives
  // 0x100.
  EXPECT_EQ(event->phaseHex, 0x011);
  EXPECT_EQ(event->rawPhaseHex, 0x011);
  EXPECT_FALSE(event->gestureEnded);
  EXPECT_FALSE(event->gestureMoved);  // contact 4 is still
  EXPECT_FALSE(event->nsEvent);
  // Only a contact seen beginning has a begin time: the record's own, not the frame's.
  TouchTimestampMap begins;
  begins.set(3, 99.5);
  EXPECT_EQ(event->touchBeginTimestamps, begins);

  const Touch* touch = event->touches.findFirstWithId(3);
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->pos, (TouchPoint{0.4f, 0.5f}));
  EXPECT_EQ(touch->absPos, (TouchPoint{0.4f * kWidth, 0.5f * kHeight}));
  EXPECT_EQ(touch->velocity, (TouchPoint{0.2f, 0.05f}));
  EXPECT_EQ(touch->rawPhase, kBegan);
  EXPECT_EQ(touch->deviceWidth, kWidth);
  EXPECT_EQ(touch->deviceHeight, kHeight);
  // The text id joins the contact's id and its begin time. Contact 4 was first seen already
  // touching, has no begin time, and so is plain "4" below.
  EXPECT_EQ(touch->stringId, "3:99.5");
  EXPECT_EQ(touch->touchOrigin, TouchOrigin::mtEvent);
  EXPECT_EQ(event->touches.findFirstWithId(4)->stringId, "4");
}

TEST_F(MTTouchTrackerTest, AFrameOfADeviceTheModelDoesNotKnowHasNoKind) {
  const std::optional<TouchEvent> event = frame(kUnknown, {{1, 1, 0.5f, 0.5f}});
  ASSERT_TRUE(event);
  EXPECT_EQ(event->deviceType, std::nullopt);
  EXPECT_EQ(event->deviceId, static_cast<std::int64_t>(kUnknown));
}

TEST_F(MTTouchTrackerTest, NoDeviceOrNoContactsYieldsNothing) {
  // The same contact is sent without a device first. Had the tracker remembered it, the last frame
  // here would report it as still and not as began.
  const MTTouch contact = record({1, 1, 0.5f, 0.5f}, now);
  EXPECT_FALSE(tracker().processFrame(nullptr, &contact, 1, now));
  EXPECT_FALSE(frame(kBuiltIn, {}));
  // The dropped call left no trace: the contact still begins.
  EXPECT_EQ(phasesOf(frame(kBuiltIn, {{1, 1, 0.5f, 0.5f}})), (Phases{{1, kBegan}}));
}

// --- Filters --------------------------------------------------------------------------------

class MTTouchTrackerFilterTest : public MTTouchTrackerTest,
                                 public ::testing::WithParamInterface<Scenario> {};

// GoogleTest allows neither spaces nor punctuation in test names, so the suites number their
// cases, and the readable scenario name comes from the trace in run.
TEST_P(MTTouchTrackerFilterTest, Run) {
  run(GetParam());
}

// Two working fingers in the middle of the surface.
Contact left(std::uint32_t stage) {
  return {1, stage, 0.45f, 0.5f};
}
// At x 0.45 and 0.55 the two fingers sit at 72 and 88 units, which is 56 or more from a palm at x
// 0.9 (144 units).
Contact right(std::uint32_t stage) {
  return {2, stage, 0.55f, 0.5f};
}

INSTANTIATE_TEST_SUITE_P(
    Palm, MTTouchTrackerFilterTest,
    ::testing::Values(
        Scenario{"palm at x 0.9 suppressed, reported began once alone",
                 kBuiltIn,
                 {{{left(1), right(1), {3, 1, 0.9f, 0.5f}}, {{1, kBegan}, {2, kBegan}}},
                  {{left(4), right(4), {3, 4, 0.9f, 0.5f}}, {{1, kStill}, {2, kStill}}},
                  {{left(5), right(5), {3, 4, 0.9f, 0.5f}}, {{1, kEnded}, {2, kEnded}}},
                  {{{3, 4, 0.9f, 0.5f}}, {{3, kBegan}}},
                  {{{3, 4, 0.9f, 0.5f}}, {{3, kStill}}}}},
        Scenario{"a held palm at x 0.1 is reported ended once",
                 kBuiltIn,
                 {{{{3, 4, 0.1f, 0.5f}}, {{3, kStill}}},
                  {{left(1), {3, 4, 0.1f, 0.5f}}, {{1, kBegan}, {3, kEnded}}},
                  {{left(4), {3, 4, 0.1f, 0.5f}}, {{1, kStill}}}}},
        Scenario{"a palm lifting while fingers stay is dropped",
                 kBuiltIn,
                 {{{left(1), {3, 1, 0.9f, 0.5f}}, {{1, kBegan}}},
                  {{left(4), {3, 5, 0.9f, 0.5f}}, {{1, kStill}}},
                  {{left(4)}, {{1, kStill}}}}},
        Scenario{"a palm lifting alone ends unseen: no touch is left that no frame ends",
                 kBuiltIn,
                 {{{left(1), {3, 1, 0.9f, 0.5f}}, {{1, kBegan}}},
                  {{{3, 5, 0.9f, 0.5f}}, {}},
                  {{{3, 6, 0.9f, 0.5f}}, {}}}},
        Scenario{"a palm moving to the middle is released",
                 kBuiltIn,
                 {{{left(1), {3, 1, 0.9f, 0.5f}}, {{1, kBegan}}},
                  {{left(4), {3, 4, 0.75f, 0.8f}}, {{1, kStill}}},
                  {{left(4), {3, 4, 0.69f, 0.8f}}, {{1, kStill}, {3, kBegan}}},
                  {{left(4), {3, 4, 0.69f, 0.8f}}, {{1, kStill}, {3, kStill}}}}},
        Scenario{"closer than 35 to a finger is no palm",
                 kBuiltIn,
                 {{{{1, 1, 0.65f, 0.5f}, {3, 1, 0.86f, 0.5f}}, {{1, kBegan}, {3, kBegan}}}}},
        Scenario{"exactly 35 away is a palm",
                 kBuiltIn,
                 {{{{1, 1, 0.65625f, 0.5f}, {3, 1, 0.875f, 0.5f}}, {{1, kBegan}}}}},
        Scenario{"a lone contact at the side is no palm",
                 kBuiltIn,
                 {{{{3, 1, 0.9f, 0.5f}}, {{3, kBegan}}}}},
        Scenario{"only built-in trackpads reject palms",
                 kExternal,
                 {{{left(1), {3, 1, 0.9f, 0.5f}}, {{1, kBegan}, {3, kBegan}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

INSTANTIATE_TEST_SUITE_P(
    TopThumb, MTTouchTrackerFilterTest,
    ::testing::Values(
        Scenario{"a thumb at y 0.95 suppressed, released below 0.8",
                 kBuiltIn,
                 {{{{1, 1, 0.5f, 0.3f}, {3, 1, 0.5f, 0.95f}}, {{1, kBegan}}},
                  {{{1, 4, 0.5f, 0.3f}, {3, 4, 0.5f, 0.85f}}, {{1, kStill}}},
                  {{{1, 4, 0.5f, 0.3f}, {3, 4, 0.5f, 0.79f}}, {{1, kStill}, {3, kBegan}}}}},
        Scenario{"a top thumb lifting alone ends unseen",
                 kBuiltIn,
                 {{{{1, 1, 0.5f, 0.3f}, {3, 1, 0.5f, 0.95f}}, {{1, kBegan}}},
                  {{{3, 5, 0.5f, 0.95f}}, {}},
                  {{{3, 6, 0.5f, 0.95f}}, {}}}},
        Scenario{"closer than 40 is no top thumb",
                 kBuiltIn,
                 {{{{1, 1, 0.5f, 0.6f}, {3, 1, 0.5f, 0.95f}}, {{1, kBegan}, {3, kBegan}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The pressure limit applies until a contact has been let through: 0.39 is withheld, 0.4 is
// reported as began even at stage 4, and a later 0.2 no longer matters. Unlike a palm, a contact
// that stayed too light does report its end, without a began before it. Its id then starts afresh.
INSTANTIATE_TEST_SUITE_P(
    Light, MTTouchTrackerFilterTest,
    ::testing::Values(Scenario{"below 0.4 dropped, began once it presses 0.4",
                               kUnknown,
                               {{{{1, 1, .5f, .5f, 0, 0, 0.39f}}, {}},
                                {{{1, 4, .5f, .5f, 0, 0, 0.3f}}, {}},
                                {{{1, 4, .5f, .5f, 0, 0, 0.4f}}, {{1, kBegan}}},
                                {{{1, 4, .5f, .5f, 0, 0, 0.2f}}, {{1, kStill}}},
                                {{{1, 5, .5f, .5f, 0, 0, 0.2f}}, {{1, kEnded}}}}},
                      Scenario{"a light contact that ends unseen still reports its end",
                               kUnknown,
                               {{{{1, 1, .5f, .5f, 0, 0, 0.1f}}, {}},
                                {{{1, 5, .5f, .5f, 0, 0, 0.1f}}, {{1, kEnded}}},
                                {{{1, 1, .5f, .5f, 0, 0, 0.5f}}, {{1, kBegan}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Both limits must be exceeded: 18.5 by 8.5 is too large, while 18 by 9 and 30 by 8 pass, since
// equal is not over. A contact that grows too large is reported ended at once and stays withheld
// even after shrinking to 10 by 5. Its real end is silent, and the next start with that id is a
// normal began.
INSTANTIATE_TEST_SUITE_P(
    Large, MTTouchTrackerFilterTest,
    ::testing::Values(
        Scenario{"minor over 8 and major over 18: ended once, suppressed until it ends",
                 kUnknown,
                 {{{{1, 1, .5f, .5f, 0, 0, 1, 10, 5}}, {{1, kBegan}}},
                  {{{1, 4, .5f, .5f, 0, 0, 1, 18.5f, 8.5f}}, {{1, kEnded}}},
                  {{{1, 4, .5f, .5f, 0, 0, 1, 10, 5}}, {}},
                  {{{1, 5, .5f, .5f, 0, 0, 1, 10, 5}}, {}},
                  {{{1, 1, .5f, .5f, 0, 0, 1, 10, 5}}, {{1, kBegan}}}}},
        Scenario{
            "large from the start is never reported",
            kUnknown,
            {{{{1, 1, .5f, .5f, 0, 0, 1, 20, 9}}, {}}, {{{1, 4, .5f, .5f, 0, 0, 1, 20, 9}}, {}}}},
        Scenario{"both axes must exceed their limits",
                 kUnknown,
                 {{{{1, 1, .5f, .5f, 0, 0, 1, 18, 9}}, {{1, kBegan}}},
                  {{{1, 4, .5f, .5f, 0, 0, 1, 30, 8}}, {{1, kStill}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The filter acts on contacts that begin in the low band beside another one; y 0.02 is inside the
// band and 0.03 is outside. Once the contact has left the band it is reported, and coming back
// does not withhold it again. Note the phase: it appears as still, not as began, which differs
// from a palm that is let go. A contact that began higher and slides down to 0.01 was not caught
// at its start and is kept.
INSTANTIATE_TEST_SUITE_P(
    Wrist, MTTouchTrackerFilterTest,
    ::testing::Values(
        Scenario{"a lone contact in the band is reported",
                 kUnknown,
                 {{{{1, 1, .5f, .02f}}, {{1, kBegan}}}, {{{1, 4, .5f, .02f}}, {{1, kStill}}}}},
        Scenario{"began in the band beside a finger: dropped until it leaves the band",
                 kUnknown,
                 {{{left(1), {3, 1, .2f, .02f}}, {{1, kBegan}}},
                  {{left(4), {3, 4, .2f, .02f}}, {{1, kStill}}},
                  {{left(4), {3, 4, .2f, .03f}}, {{1, kStill}, {3, kStill}}},
                  {{left(4), {3, 4, .2f, .02f}}, {{1, kStill}, {3, kStill}}}}},
        Scenario{
            "on a trackpad too: a lone contact in the band is reported, beside a finger dropped",
            kExternal,
            {{{{3, 1, .5f, .02f}}, {{3, kBegan}}},
             {{{3, 5, .5f, .02f}}, {{3, kEnded}}},
             {{left(1), {3, 1, .2f, .02f}}, {{1, kBegan}}},
             {{left(4), {3, 4, .2f, .02f}}, {{1, kStill}}}}},
        Scenario{"a contact entering the band later is kept",
                 kUnknown,
                 {{{left(1), {3, 1, .2f, .1f}}, {{1, kBegan}, {3, kBegan}}},
                  {{left(4), {3, 4, .2f, .01f}}, {{1, kStill}, {3, kStill}}}}},
        Scenario{"mice have no wrist filter",
                 kMouse,
                 {{{left(1), {3, 1, .2f, .02f}}, {{1, kBegan}, {3, kBegan}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// Contacts 1, 2 and 3 lie beyond the left, right and upper limits. Contact 5 sits exactly on two
// of them, x 0.02 and y 0.98, and is kept, so a limit itself belongs to the usable area.
INSTANTIATE_TEST_SUITE_P(
    MouseInsets, MTTouchTrackerFilterTest,
    ::testing::Values(Scenario{"outside 0.02, 0.98 and 0.98 dropped",
                               kMouse,
                               {{{{1, 1, .01f, .5f},
                                  {2, 1, .99f, .5f},
                                  {3, 1, .5f, .99f},
                                  {4, 1, .5f, .5f},
                                  {5, 1, .02f, .98f}},
                                 {{4, kBegan}, {5, kBegan}}}}},
                      Scenario{"the insets apply only to mice",
                               kUnknown,
                               {{{{1, 1, .01f, .5f}, {2, 1, .99f, .5f}, {3, 1, .5f, .99f}},
                                 {{1, kBegan}, {2, kBegan}, {3, kBegan}}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// A thumb alone is an ordinary touch. When fingers land beside it, it is reported ended once, so
// that the tap counts two contacts and not three. It stays withheld while they lift, and once
// alone it is reported as began again although its stage is still 4. In the second case it is
// already lifting when it would be let go, so neither began nor ended is sent.
INSTANTIATE_TEST_SUITE_P(
    RestingThumbTap, MTTouchTrackerFilterTest,
    ::testing::Values(
        Scenario{"a thumb at y 0.02 under a two-finger tap: ended once, then left out",
                 kExternal,
                 {{{{9, 1, .5f, .02f}}, {{9, kBegan}}},
                  {{{9, 4, .5f, .02f}}, {{9, kStill}}},
                  {{{9, 4, .5f, .02f}, left(1), right(1)}, {{9, kEnded}, {1, kBegan}, {2, kBegan}}},
                  {{{9, 4, .5f, .02f}, left(4), right(4)}, {{1, kStill}, {2, kStill}}},
                  {{{9, 4, .5f, .02f}, left(5), right(5)}, {{1, kEnded}, {2, kEnded}}},
                  {{{9, 4, .5f, .02f}}, {{9, kBegan}}},
                  {{{9, 4, .5f, .02f}}, {{9, kStill}}}}},
        Scenario{"a resting thumb let go as it lifts ends unseen",
                 kExternal,
                 {{{{9, 1, .5f, .02f}}, {{9, kBegan}}},
                  {{{9, 4, .5f, .02f}}, {{9, kStill}}},
                  {{{9, 4, .5f, .02f}, left(1), right(1)}, {{9, kEnded}, {1, kBegan}, {2, kBegan}}},
                  {{{9, 4, .5f, .02f}, left(4), right(4)}, {{1, kStill}, {2, kStill}}},
                  {{{9, 5, .5f, .02f}}, {}}}}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(MTTouchTrackerTest, ConstructionTimeSettingsChangeTheFilters) {
  // These four are set before tracker() is first called, because the constructor reads them.
  settings.disablePalmRejection.setEnabled(true);
  settings.disableThumbRejection.setEnabled(true);
  settings.filterLightTouches.setValue(0.2f);
  settings.filterLargeTouches.setValue(5.0f);
  EXPECT_EQ(tracker().lightTouchFilter(), 0.2f);
  EXPECT_EQ(tracker().largeTouchMinorAxis(), 5.0f);
  // The setting gives the minor limit, and the major limit lies ten above it: 5 gives 15, as the
  // usual 8 goes with 18.
  EXPECT_EQ(tracker().largeTouchMajorAxis(), 15.0f);
  // With the usual settings, contact 3 would be a palm, 56 or more units from the others, and
  // contact 9 would be too light at 0.3 and then a resting thumb at y 0.04. Now they stay touches
  // until 16 by 6 exceeds the lowered limits of 15 and 5, which the usual 18 and 8 would let pass.
  run({"",
       kBuiltIn,
       {// A palm and a resting thumb are fingers now; 0.3 is firm enough.
        {{left(1), {3, 1, .9f, .5f}, {9, 1, .5f, .3f, 0, 0, 0.3f}},
         {{1, kBegan}, {3, kBegan}, {9, kBegan}}},
        {{left(4), {3, 4, .9f, .5f}, {9, 4, .5f, .04f}}, {{1, kStill}, {3, kStill}, {9, kStill}}},
        {{left(4), {3, 4, .9f, .5f}, {9, 4, .5f, .04f, 0, 0, 1, 16, 6}},
         {{1, kStill}, {3, kStill}, {9, kEnded}}}}});
  EXPECT_EQ(tracker().restingThumb(), std::nullopt);

  // Read at construction only.
  settings.filterLightTouches.setValue(0.9f);
  EXPECT_EQ(tracker().lightTouchFilter(), 0.2f);
}

TEST_F(MTTouchTrackerTest, NegativeLimitsSwitchTheLightAndLargeFiltersOff) {
  settings.filterLightTouches.setValue(-1.0f);
  settings.filterLargeTouches.setValue(-1.0f);
  // A pressure of 0.01 and axes of 50 by 40 would fail both filters if a negative limit were
  // simply compared.
  run({"",
       kUnknown,
       {{{{1, 1, .5f, .5f, 0, 0, 0.01f, 50, 40}}, {{1, kBegan}}},
        {{{1, 4, .5f, .5f, 0, 0, 0.01f, 50, 40}}, {{1, kStill}}}}});
}

TEST_F(MTTouchTrackerTest, MouseInsetsAreReadForEveryContact) {
  // Creates the tracker before the setting changes, to prove that the inset is not among the
  // values fixed at construction.
  tracker();
  settings.mouseLeftInset.setValue(0.1f);
  run({"", kMouse, {{{{1, 1, .05f, .5f}, {2, 1, .5f, .5f}}, {{2, kBegan}}}}});
}

TEST_F(MTTouchTrackerTest, RawPrivateFrameworkReportsEveryContactUnfiltered) {
  tracker();
  settings.rawPrivateFramework.setEnabled(true);
  // With filters on, contact 3 would be a palm, and contact 4 would be too light, too large and in
  // the wrist band. The phase bookkeeping goes on without filters, so the stage 6 after a reported
  // end adds nothing.
  run({"",
       kBuiltIn,
       {{{left(1), {3, 1, .05f, .5f}, {4, 1, .5f, .01f, 0, 0, 0.1f, 30, 20}},
         {{1, kBegan}, {3, kBegan}, {4, kBegan}}},
        {{left(4), {3, 5, .05f, .5f}, {4, 4, .5f, .01f, 0, 0, 0.1f, 30, 20}},
         {{1, kStill}, {3, kEnded}, {4, kStill}}},
        // A contact whose end was reported is no touch, filtered or not.
        {{left(4), {3, 6, .05f, .5f}}, {{1, kStill}}}}});

  // Only true switches the filters off.
  settings.rawPrivateFramework.setEnabled(false);
  // The same tracker goes on: contact 1 is still known, so it is still, and the new contact at x
  // 0.05 is rejected as a palm again.
  run({"", kBuiltIn, {{{left(4), {5, 1, .05f, .5f}}, {{1, kStill}}}}});
}

// --- Resting thumb --------------------------------------------------------------------------

std::string describe(const std::optional<Thumb>& thumb) {
  // Comparing text makes a failed check print "9 resting" or "absent", which a plain optional
  // struct would not.
  if (!thumb) return "absent";
  return std::to_string(thumb->id) + " " + toString(thumb->state);
}
std::optional<Thumb> thumbIn(std::optional<State> state) {
  if (!state) return std::nullopt;
  return Thumb{9, *state};
}

// One step of the thumb's state machine. A detected thumb is in begin and, if it was already
// touching, is reported ended. From begin it goes to resting, where it is withheld, or to end,
// where it is reported as began. End lasts one frame and becomes absent. If the contact
// disappears, the state is absent at once.
struct ThumbCase {
  std::string name;
  std::optional<State> before;  // reached by scripted frames with the thumb, id 9, at y 0.02
  std::vector<Contact> frame;
  std::optional<Thumb> after;
  // The phase of contact 9 alone; other contacts in the frame are not checked.
  std::int64_t thumbPhase;  // kNone: not reported
};

TEST_F(MTTouchTrackerTest, RestingThumbTransitions) {
  // Above the wrist band, so that only the thumb rules act on it.
  const Contact thumb{9, 4, .5f, .04f};
  // Most transitions turn on whether some contact is still, so a still and a moving finger at the
  // same place let a case change that one condition.
  const Contact still{1, 4, .5f, .5f};
  const Contact moving{1, 4, .5f, .5f, 0.3f, 0};
  // 0.6 is above the speed of 0.5 that ends a rest; one case uses exactly 0.5, which does not.
  const Contact fastThumb{9, 4, .5f, .04f, 0.6f, 0};
  // Detection wants a still contact at stage 3 or 4, beside others but not among five. Below y
  // 0.05 that is enough. Below 0.25 the contact must also be elongated: 10 by 5 has the ratio 2
  // and passes, 10 by 8 has 1.25 and is too round, 15 by 5 has 3 and is too long. A finger at y
  // 0.2 beside the thumb prevents detection. A known thumb is let go when it is alone, among five,
  // in the centre box, or when the contacts are all moving. In the last case the frame would fit
  // detection, yet the thumb leaves end as a plain still touch.
  const ThumbCase cases[] = {
      {"detected: still at y < 0.05 beside a finger",
       std::nullopt,
       {thumb, still},
       Thumb{9, State::begin},
       kEnded},
      {"detected at stage 3, not reported yet",
       std::nullopt,
       {{9, 3, .5f, .04f}, still},
       Thumb{9, State::begin},
       kNone},
      {"detected: elongated below 0.25",
       std::nullopt,
       {{9, 4, .5f, .2f, 0, 0, 1, 10, 5}, still},
       Thumb{9, State::begin},
       kEnded},
      {"not detected: round at y 0.2",
       std::nullopt,
       {{9, 4, .5f, .2f, 0, 0, 1, 10, 8}, still},
       std::nullopt,
       kStill},
      {"not detected: ratio 3 is too long",
       std::nullopt,
       {{9, 4, .5f, .2f, 0, 0, 1, 15, 5}, still},
       std::nullopt,
       kStill},
      {"not detected: alone", std::nullopt, {thumb}, std::nullopt, kStill},
      {"not detected: five contacts",
       std::nullopt,
       {thumb, still, {2, 4, .6f, .5f}, {3, 4, .4f, .5f}, {4, 4, .5f, .7f}},
       std::nullopt,
       kStill},
      {"not detected: two contacts near the edge",
       std::nullopt,
       {thumb, {1, 4, .7f, .2f}},
       std::nullopt,
       kStill},
      {"not detected: moving",
       std::nullopt,
       {{9, 4, .5f, .04f, 0, 0.2f}, still},
       std::nullopt,
       kMoved},
      {"not detected: starting at stage 2",
       std::nullopt,
       {{9, 2, .5f, .04f}, still},
       std::nullopt,
       kBegan},
      {"begin, gone: absent", State::begin, {still}, std::nullopt, kNone},
      {"begin, in the centre box: end",
       State::begin,
       {{9, 4, .5f, .5f}, {1, 4, .5f, .9f}},
       Thumb{9, State::end},
       kBegan},
      {"begin, alone: end", State::begin, {thumb}, Thumb{9, State::end}, kBegan},
      {"begin, five contacts: end",
       State::begin,
       {thumb, still, {2, 4, .6f, .5f}, {3, 4, .4f, .5f}, {4, 4, .5f, .7f}},
       Thumb{9, State::end},
       kBegan},
      {"begin, all moving: end", State::begin, {fastThumb, moving}, Thumb{9, State::end}, kBegan},
      {"begin, a contact still: resting",
       State::begin,
       {thumb, moving},
       Thumb{9, State::resting},
       kNone},
      {"resting, still: resting", State::resting, {thumb, still}, Thumb{9, State::resting}, kNone},
      {"resting, the thumb at 0.5: resting",
       State::resting,
       {{9, 4, .5f, .04f, 0.5f, 0}, still},
       Thumb{9, State::resting},
       kNone},
      {"resting, the thumb faster than 0.5: end",
       State::resting,
       {fastThumb, still},
       Thumb{9, State::end},
       kBegan},
      {"resting, alone: end", State::resting, {thumb}, Thumb{9, State::end}, kBegan},
      {"resting, in the centre box: end",
       State::resting,
       {{9, 4, .6f, .4f}, {1, 4, .5f, .9f}},
       Thumb{9, State::end},
       kBegan},
      {"resting, all moving: end",
       State::resting,
       {{9, 4, .5f, .04f, 0.2f, 0}, moving},
       Thumb{9, State::end},
       kBegan},
      {"resting, gone: absent", State::resting, {still, {2, 4, .6f, .5f}}, std::nullopt, kNone},
      {"end, next frame: absent", State::end, {thumb, still}, std::nullopt, kStill},
  };
  // The same frame does both steps: sent once it detects the thumb, sent twice it confirms the
  // rest. End is reached from begin by leaving the thumb alone.
  const std::vector<std::vector<Contact>> toBegin = {{thumb, still}};
  const std::vector<std::vector<Contact>> toResting = {{thumb, still}, {thumb, still}};
  const std::vector<std::vector<Contact>> toEnd = {{thumb, still}, {thumb}};
  const std::vector<std::vector<Contact>> none;
  for (const ThumbCase& c : cases) {
    restart();
    const auto& setup = !c.before                   ? none
                        : *c.before == State::begin ? toBegin
                        : *c.before == State::end   ? toEnd
                                                    : toResting;
    for (const auto& contacts : setup) frame(kExternal, contacts);
    // Stops if the scripted frames did not reach the starting state, since the transition checked
    // below would then prove nothing.
    ASSERT_EQ(describe(tracker().restingThumb()), describe(thumbIn(c.before))) << c.name;

    const Phases phases = phasesOf(frame(kExternal, c.frame));
    EXPECT_EQ(describe(tracker().restingThumb()), describe(c.after)) << c.name;
    const auto reported = phases.find(9);
    EXPECT_EQ(reported == phases.end() ? kNone : reported->second, c.thumbPhase) << c.name;
  }
}

TEST_F(MTTouchTrackerTest, RestingThumbsAreTrackedOnTrackpadKindsOnly) {
  for (const std::uint64_t device : {kMouse, kUnknown}) {
    // The very frame that is detected on the built-in trackpad below, so the device's kind makes
    // the difference. The tracker is not restarted between the devices.
    frame(device, {{9, 4, .5f, .04f}, {1, 4, .5f, .5f}});
    EXPECT_EQ(tracker().restingThumb(), std::nullopt);
  }
  frame(kBuiltIn, {{9, 4, .5f, .04f}, {1, 4, .5f, .5f}});
  EXPECT_EQ(tracker().restingThumb(), (Thumb{9, State::begin}));
}

TEST_F(MTTouchTrackerTest, RestingThumbStatesHaveNames) {
  EXPECT_STREQ(toString(State::begin), "begin");
  EXPECT_STREQ(toString(State::end), "end");
  EXPECT_STREQ(toString(State::resting), "resting");
}

// --- Frames ---------------------------------------------------------------------------------

// Each filter names itself in the verdict of the contact it withdraws, in the frame it does so
// and in those that follow; the other contacts are touches.
TEST_F(MTTouchTrackerTest, EveryWithdrawnContactCarriesItsReason) {
  struct Case {
    // Used twice: as the label in a failure and as the text toString must give for the reason.
    const char* what;
    std::uint64_t device;
    // Two frames per case, since a rule may withhold a contact at its start and afterwards by
    // memory; both must name the same reason.
    std::vector<std::vector<Contact>> frames;  // the contact with id 3 is the one judged
    TouchRejection reason;
  };
  const Contact large{3, 1, 0.5f, 0.3f, 0, 0, 1, 20, 9};
  // The resting thumb and the wrist case use the same spot on the same device. The stage separates
  // them: a contact already touching is taken as a thumb, one that begins there as a wrist. The
  // wrist's second frame looks like the thumb but keeps its first reason.
  const Contact thumb{3, 4, 0.5f, 0.02f};
  for (const Case& c : std::vector<Case>{
           {"resting thumb",
            kExternal,
            {{left(1), right(1), thumb}, {left(4), right(4), thumb}},
            TouchRejection::restingThumb},
           {"palm",
            kBuiltIn,
            {{left(1), {3, 1, 0.9f, 0.5f}}, {left(4), {3, 4, 0.9f, 0.5f}}},
            TouchRejection::palm},
           {"thumb at the far edge",
            kBuiltIn,
            {{left(1), {3, 1, 0.5f, 0.95f}}, {left(4), {3, 4, 0.5f, 0.95f}}},
            TouchRejection::edgeThumb},
           {"wrist",
            kExternal,
            {{left(1), {3, 1, 0.5f, 0.02f}}, {left(4), {3, 4, 0.5f, 0.02f}}},
            TouchRejection::wrist},
           {"too light",
            kExternal,
            {{left(1), {3, 1, 0.5f, 0.3f, 0, 0, 0.2f}}, {left(4), {3, 4, 0.5f, 0.3f, 0, 0, 0.3f}}},
            TouchRejection::tooLight},
           {"too large",
            kExternal,
            {{left(1), large}, {left(4), {3, 4, 0.5f, 0.3f, 0, 0, 1, 20, 9}}},
            TouchRejection::tooLarge},
           {"outside the mouse's area",
            kMouse,
            {{left(1), {3, 1, 0.99f, 0.5f}}, {left(4), {3, 4, 0.99f, 0.5f}}},
            TouchRejection::outsideMouseArea},
       }) {
    SCOPED_TRACE(c.what);
    restart();
    for (const std::vector<Contact>& contacts : c.frames) {
      const std::optional<TouchEvent> event = frame(c.device, contacts);
      ASSERT_TRUE(event);
      std::map<std::int64_t, TouchRejection> verdicts;
      for (const ContactVerdict& verdict : event->verdicts)
        verdicts[verdict.id] = verdict.rejection;
      // Accepted contacts have a verdict too. The size is compared before the lookups below,
      // because operator[] would add a missing id with a default value.
      EXPECT_EQ(verdicts.size(), contacts.size());
      for (const Contact& contact : contacts) {
        EXPECT_EQ(verdicts[contact.id], contact.id == 3 ? c.reason : TouchRejection::none)
            << "contact " << contact.id;
      }
    }
    EXPECT_STREQ(toString(c.reason), c.what);
  }
}

// A frame whose every contact is withdrawn yields no event but still tells the observer why.
TEST_F(MTTouchTrackerTest, AFrameOfWithdrawnContactsIsReportedToTheObserver) {
  struct Observer : TouchEventObserver {
    void touchEventProduced(const TouchEvent&) override {}
    // Receives the frame that gave no event; the copy is kept because the checks run after the
    // call has returned.
    void contactsWithdrawn(std::int64_t deviceId, double, const ContactVerdicts& v) override {
      device = deviceId;
      verdicts = v;
    }
    std::int64_t device = 0;
    ContactVerdicts verdicts;
  } observer;
  setTouchEventObserver(&observer);
  // 20 by 12 is over both size limits of 18 and 8, so the frame's one contact is withheld. A
  // failed expectation does not leave the test here, so the observer below is still taken out.
  EXPECT_FALSE(frame(kMouse, {{3, 1, 0.5f, 0.5f, 0, 0, 1, 20, 12}}));
  // The observer is a local registered by pointer, so it must be removed before it goes out of
  // scope.
  setTouchEventObserver(nullptr);
  EXPECT_EQ(observer.device, static_cast<std::int64_t>(kMouse));
  // Must stop the test on failure, as the next line dereferences the first verdict.
  ASSERT_EQ(observer.verdicts.size(), 1u);
  const ContactVerdict& verdict = *observer.verdicts.begin();
  EXPECT_EQ(verdict.rejection, TouchRejection::tooLarge);
  EXPECT_FLOAT_EQ(verdict.majorAxis, 20);
  EXPECT_FLOAT_EQ(verdict.minorAxis, 12);
}

TEST_F(MTTouchTrackerTest, AFrameWithEveryContactRejectedYieldsNothingAndTheNextIsNormal) {
  // Contact 1 is too light at 0.1, yet it still counts as the neighbour that makes contact 3 a
  // palm, which alone would be reported. In the next frame contact 1 presses 0.5 and is moving,
  // but its first report has to be began; moved follows a frame later.
  run({"",
       kBuiltIn,
       {{{{1, 1, .5f, .5f, 0, 0, 0.1f}, {3, 1, .9f, .5f}}, {}},
        {{{1, 4, .5f, .5f, 0.3f, 0, 0.5f}, {3, 5, .9f, .5f}}, {{1, kBegan}}},
        {{{1, 4, .5f, .5f, 0.3f, 0}}, {{1, kMoved}}}}});
}

TEST_F(MTTouchTrackerTest, GestureMovedNeedsEveryDeliveredContactToMove) {
  struct Case {
    std::string name;
    std::vector<Contact> contacts;
    bool moved;
  };
  const Case cases[] = {
      {"all moving", {{1, 4, .4f, .5f, 0.3f, 0}, {2, 4, .6f, .5f, 0, -0.2f}}, true},
      {"one still", {{1, 4, .4f, .5f, 0.3f, 0}, {2, 4, .6f, .5f}}, false},
      {"a moving contact rejected (too large)",
       {{1, 4, .4f, .5f, 0.3f, 0}, {2, 4, .6f, .5f, 0.3f, 0, 1, 20, 9}},
       false},
      {"a contact already ended", {{1, 4, .4f, .5f, 0.3f, 0}, {2, 6, .6f, .5f, 0.3f, 0}}, false},
  };
  for (const Case& c : cases) {
    restart();
    // The first frame uses up what is reported once, such as the end of the contact at stage 6. In
    // the second that contact is no longer a touch, yet it still keeps gestureMoved false, as the
    // rejected large contact does.
    frame(kUnknown, c.contacts);  // the second frame of each case is the one judged
    const std::optional<TouchEvent> event = frame(kUnknown, c.contacts);
    ASSERT_TRUE(event) << c.name;
    EXPECT_EQ(event->gestureMoved, c.moved) << c.name;
  }
}

TEST_F(MTTouchTrackerTest, BeginTimesAreClearedWhenEveryReportedTouchEnds) {
  frame(kUnknown, {{1, 1, .4f, .5f}});
  const double began1 = now;
  frame(kUnknown, {{1, 4, .4f, .5f}, {2, 1, .6f, .5f}});
  const double began2 = now;
  std::optional<TouchEvent> event = frame(kUnknown, {{1, 5, .4f, .5f}, {2, 4, .6f, .5f}});
  ASSERT_TRUE(event);
  EXPECT_FALSE(event->gestureEnded);
  // The ending touch still carries the text id with its begin time, although the map has dropped
  // that entry in the same event. A receiver can therefore match the end to the touch that began.
  EXPECT_EQ(event->touches.findFirstWithId(1)->stringId, makeTouchStringId(1, began1));
  EXPECT_FALSE(event->touchBeginTimestamps.contains(1));
  EXPECT_TRUE(event->touchBeginTimestamps.contains(2));

  event = frame(kUnknown, {{2, 5, .6f, .5f}});
  ASSERT_TRUE(event);
  // True once no reported touch is left; in the event before, contact 1 ended while contact 2 was
  // still down.
  EXPECT_TRUE(event->gestureEnded);
  EXPECT_EQ(event->phaseHex, 0x100);
  EXPECT_TRUE(event->touchBeginTimestamps.empty());
  EXPECT_EQ(event->touches.findFirstWithId(2)->stringId, makeTouchStringId(2, began2));
  // The colon directly after the one-digit id shows that the begin time is part of the text, which
  // "2" alone would lack.
  EXPECT_EQ(event->touches.findFirstWithId(2)->stringId.view().find(':'), 1u);
}

TEST_F(MTTouchTrackerTest, FailedDeviceCallsAreLoggedAndTheFrameGoesOnWithZeros) {
  const std::optional<TouchEvent> event = frame(kBroken, {{1, 1, .5f, .5f}});
  ASSERT_TRUE(event);
  // With the id call failed the tracker goes on with id 0, which matches no device in the model,
  // so the kind is empty as well.
  EXPECT_EQ(event->deviceId, 0);
  EXPECT_EQ(event->deviceType, std::nullopt);
  EXPECT_EQ(event->touches.findFirstWithId(1)->deviceWidth, 0);
  EXPECT_EQ(event->touches.findFirstWithId(1)->deviceHeight, 0);

  // One entry per failed call, the id first and the size second.
  const std::vector<sim::Json> logged = machine.recorder().valuesOf("syslog");
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_EQ(logged[0], (sim::Json{{"level", "error"},
                                  {"text", "com-brackwell-Tavrin Unable to obtain deviceId"}}));
  EXPECT_EQ(logged[1],
            (sim::Json{{"level", "error"},
                       {"text", "com-brackwell-Tavrin Unable to obtain device dimensions"}}));

  // Cleared so that the check after the next frame sees that frame's entries alone; a device whose
  // calls succeed must log nothing.
  machine.recorder().clear();
  frame(kBuiltIn, {{1, 4, .5f, .5f}});
  EXPECT_TRUE(machine.recorder().valuesOf("syslog").empty());
}

}  // namespace
}  // namespace tavrin
