// A seeded soak of the whole application on the simulated machine: random contact frames of two
// trackpads and a mouse, device arrivals and removals, front-application changes (one with
// gestures off), pressure stages, pointer loss and the physical buttons of five devices (the
// three touch devices and two others) pressed and released in any order, several held at once,
// as one trace per seed. After every line of the trace: the front application never sees a
// middle release without its press nor a left release without its left press; no middle button
// is held beyond the physical buttons and the fingers still down; no press is pending without
// its button down; nothing is armed without touches that could end it. Once every finger has
// lifted and every device has gone nothing is held, pending or armed. A failure names the seed
// and the line; `TAVRIN_SOAK_SEED=N` replays that one alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/sim/TraceRunner.h"
#include "Tavrin/AppDelegate.h"
#include "TavrinSim/ApplicationHost.h"
#include "TavrinSim/SimInputs.h"
#include "tests/devices/DeviceTestSupport.h"

namespace tavrin {
namespace {

using Json = sim::Json;

constexpr int kSeeds = 100;
constexpr int kSteps = 400;

// A device of the soak: its framework id, its HID description, and what rests on it now.
struct SoakDevice {
  const char* id;
  Json mtDevice;
  Json hidArrive;
  std::int64_t locationId;
  bool present = false;
  std::vector<int> touching;  // path indexes on the surface
  std::int64_t number() const { return static_cast<std::int64_t>(sim::traceDeviceId(id)); }
};

// What is physically down after one line of the trace.
struct Physical {
  std::map<std::int64_t, bool> touching;  // present touch devices with fingers down
  std::map<std::int64_t, bool> present;
  std::vector<std::int64_t> buttonsDown;  // devices whose button is down
  bool buttonDown(std::int64_t device) const {
    for (std::int64_t down : buttonsDown) {
      if (down == device) return true;
    }
    return false;
  }
  bool fingersOn(std::int64_t device) const {
    const auto found = touching.find(device);
    return found != touching.end() && found->second;
  }
  int devicesTouching() const {
    int count = 0;
    for (const auto& [device, fingers] : touching) count += fingers ? 1 : 0;
    return count;
  }
};

const char* const kTrackpadGestures[] = {"trackpadThreeClick", "trackpadThreeTap",
                                         "trackpadFourTap", "trackpadOneForce"};
const char* const kMouseGestures[] = {"mouseThreeClick", "mouseThreeTap", "mouseOneCenter",
                                      "mouseTwoClick"};

class SoakTrace {
 public:
  explicit SoakTrace(unsigned seed) : random_(seed) {
    devices_.push_back({"0x0200000001000000",
                        {{"id", "0x0200000001000000"},
                         {"family", 98},
                         {"builtIn", true},
                         {"force", true},
                         {"width", 16000},
                         {"height", 11500}},
                        {{"locationId", 16777216},
                         {"vendorId", 1452},
                         {"productId", 627},
                         {"product", "Apple Internal Keyboard / Trackpad"}},
                        16777216,
                        false,
                        {}});
    devices_.push_back({"0x0400000022000000",
                        {{"id", "0x0400000022000000"},
                         {"family", 128},
                         {"force", true},
                         {"width", 16000},
                         {"height", 11500}},
                        {{"locationId", 570425344},
                         {"vendorId", 76},
                         {"productId", 613},
                         {"product", "Magic Trackpad 2"}},
                        570425344,
                        false,
                        {}});
    devices_.push_back(
        {"0x0400000012345678",
         {{"id", "0x0400000012345678"}, {"family", 112}, {"width", 10000}, {"height", 5600}},
         {{"locationId", 305419896},
          {"vendorId", 76},
          {"productId", 617},
          {"product", "Magic Mouse"}},
         305419896,
         false,
         {}});
  }

  std::string text() {
    // Some seeds read the trackpads from gesture events (the framework off), the mouse as ever
    // from its frames.
    gestureEvents_ = chance(0.3);
    Json defaults = {{"usePrivateFramework", !gestureEvents_},
                     {"disabledApps", R"(["com.example.Blocked"])"},
                     {kTrackpadGestures[pick(4)], true},
                     {kMouseGestures[pick(4)], true}};
    if (chance(0.5)) defaults["cadTrackpadPan"] = true;
    if (chance(0.3)) defaults["generateTrackpadDragEvents"] = true;
    if (chance(0.2)) defaults["mutateClickEvents"] = 2;  // synthesized instead of changed
    if (chance(0.2)) defaults["noClickSync"] = true;
    line({{"defaults", defaults}});
    line({{"trusted", true}});
    line({{"front", {{"bundleId", "com.example.Modeler"}, {"name", "Modeler"}}}});
    line({{"launch", Json::object()}});
    for (int step = 0; step < kSteps; ++step) randomStep();
    finish();
    return out_.str();
  }

  // After each line, what was physically down; and each line's text.
  const std::vector<Physical>& physical() const { return physical_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

  void line(Json action) {
    action["t"] = t_;
    const std::string text = action.dump();
    out_ << text << "\n";
    lines_.push_back(text);
    Physical now;
    for (const SoakDevice& device : devices_) {
      now.present[device.number()] = device.present;
      if (device.present) now.touching[device.number()] = !device.touching.empty();
    }
    for (const auto& [device, down] : buttonDown_) {
      if (down) now.buttonsDown.push_back(device);
    }
    physical_.push_back(now);
  }
  void advance() { t_ += 0.005 + 0.2 * unit() * unit(); }

  void randomStep() {
    advance();
    const int what = pick(100);
    if (what < 45) {
      frame(devices_[static_cast<std::size_t>(pick(3))]);
    } else if (what < 52) {
      SoakDevice& device = devices_[static_cast<std::size_t>(pick(3))];
      device.present ? remove(device) : arrive(device);
    } else if (what < 57) {
      const bool blocked = chance(0.5);
      line({{"front",
             {{"bundleId", blocked ? "com.example.Blocked" : "com.example.Modeler"},
              {"name", blocked ? "Blocked" : "Modeler"}}}});
    } else if (what < 70) {
      line({{"pressure", {{"stage", pick(3)}, {"pressure", unit()}, {"x", 400}, {"y", 300}}}});
    } else if (what < 74) {
      if (chance(0.5)) {
        line({{"pointer", nullptr}});
      } else {
        line({{"pointer", {{"x", 100 + pick(600)}, {"y", 100 + pick(400)}}}});
      }
    } else {
      mouseButton();
    }
  }

  void arrive(SoakDevice& device) {
    line({{"mtDevice", device.mtDevice}});
    line({{"hidArrive", device.hidArrive}});
    device.present = true;
  }

  // The device and its button go; now and then its button's release still reaches the tap after
  // it (as the Linux tap lets every held button come up when its device leaves).
  void remove(SoakDevice& device) {
    device.present = false;
    device.touching.clear();
    const bool buttonWasDown = buttonDown_[device.number()];
    buttonDown_[device.number()] = false;
    line({{"hidRemove", {{"locationId", device.locationId}}}});
    if (chance(0.7)) line({{"mtRemove", {{"id", device.id}}}});
    if (buttonWasDown && chance(0.5)) {
      line({{"mouse", {{"type", "leftUp"}, {"x", 400}, {"y", 300}, {"device", device.number()}}}});
    }
  }

  // Fingers land, rest, move, lift or slide off; now and then a large, light or edge contact.
  // A frame of a device that is not there reaches nothing.
  void frame(SoakDevice& device) {
    Json contacts = Json::array();
    std::vector<int> still;
    for (int pathIndex : device.touching) {
      const bool lifts = chance(0.2);
      contacts.push_back(contact(pathIndex, lifts ? 7 : 4));
      if (!lifts) still.push_back(pathIndex);
    }
    if (still.size() < 5 && chance(0.5)) {
      const int landing = 1 + pick(4);
      for (int i = 0; i < landing && still.size() < 5; ++i) {
        int pathIndex = 1 + pick(8);
        bool taken = false;
        for (int held : still) taken = taken || held == pathIndex;
        if (taken) continue;
        contacts.push_back(contact(pathIndex, 1 + pick(3)));
        still.push_back(pathIndex);
      }
    }
    device.touching = device.present ? still : std::vector<int>{};
    deliver(device, contacts);
  }

  // A contact frame, or for a trackpad read from gesture events a gesture event.
  void deliver(const SoakDevice& device, const Json& contacts) {
    if (gestureEvents_ && device.mtDevice["family"] != 112) {
      // The window system reports touches only of a trackpad that is there.
      if (!device.present) return;
      // Touch identities are the device's own, as the Linux tap makes them.
      const int identities = 100 * static_cast<int>(1 + (&device - devices_.data()));
      line({{"gesture",
             {{"device", device.number()}, {"touches", touchesOf(contacts, identities)}}}});
    } else {
      line({{"frame", {{"device", device.id}, {"contacts", contacts}}}});
    }
  }

  // The same contacts as the touches of a gesture event: the stages as phases.
  static Json touchesOf(const Json& contacts, int identities) {
    Json touches = Json::array();
    for (const Json& c : contacts) {
      const int stage = c["stage"].get<int>();
      const char* phase = stage == 7                     ? "ended"
                          : stage < 4                    ? "began"
                          : c["vx"].get<double>() != 0.0 ? "moved"
                                                         : "stationary";
      touches.push_back({{"id", identities + c["pathIndex"].get<int>()},
                         {"x", c["x"]},
                         {"y", c["y"]},
                         {"phase", phase}});
    }
    return touches;
  }

  Json contact(int pathIndex, int stage) {
    Json c = {{"pathIndex", pathIndex},
              {"stage", stage},
              {"x", chance(0.1) ? unit() * 0.05 : 0.2 + 0.6 * unit()},
              {"y", chance(0.1) ? unit() * 0.04 : 0.2 + 0.6 * unit()},
              {"vx", chance(0.3) ? unit() - 0.5 : 0.0},
              {"absX", unit() * 160},
              {"absY", unit() * 115},
              {"zTotal", chance(0.1) ? 0.2 : 1.0}};
    if (chance(0.05)) {
      c["minorAxis"] = 9;
      c["majorAxis"] = 20;
    }
    return c;
  }

  // Presses and releases of the physical buttons of five devices in any order, several held at
  // once; drags while pressed. A touch device's button works only while the device is there.
  void mouseButton() {
    std::vector<std::int64_t> buttons = {1, 2};
    for (const SoakDevice& device : devices_) {
      if (device.present) buttons.push_back(device.number());
    }
    const std::int64_t device =
        buttons[static_cast<std::size_t>(pick(static_cast<int>(buttons.size())))];
    bool& down = buttonDown_[device];
    const double x = 300 + pick(200);
    if (down && chance(0.3)) {
      line({{"mouse", {{"type", "leftDragged"}, {"x", x}, {"y", 300}, {"device", device}}}});
      return;
    }
    down = !down;
    line({{"mouse",
           {{"type", down ? "leftDown" : "leftUp"}, {"x", x}, {"y", 300}, {"device", device}}}});
  }

  // Every finger lifts, every button comes up, the pointer is readable, every device goes.
  void finish() {
    line({{"front", {{"bundleId", "com.example.Modeler"}, {"name", "Modeler"}}}});
    line({{"pointer", {{"x", 500}, {"y", 300}}}});
    for (SoakDevice& device : devices_) {
      if (!device.present || device.touching.empty()) continue;
      advance();
      Json contacts = Json::array();
      for (int pathIndex : device.touching) contacts.push_back(contact(pathIndex, 7));
      device.touching.clear();
      deliver(device, contacts);
    }
    for (auto& [device, down] : buttonDown_) {
      if (!down) continue;
      advance();
      down = false;
      line({{"mouse", {{"type", "leftUp"}, {"x", 500}, {"y", 300}, {"device", device}}}});
    }
    advance();
    line({{"pressure", {{"stage", 0}, {"pressure", 0.0}, {"x", 500}, {"y", 300}}}});
    for (SoakDevice& device : devices_) {
      if (!device.present) continue;
      advance();
      remove(device);
    }
  }

  std::mt19937 random_;
  std::vector<SoakDevice> devices_;
  std::map<std::int64_t, bool> buttonDown_;
  bool gestureEvents_ = false;
  double t_ = 0.0;
  std::ostringstream out_;
  std::vector<Physical> physical_;
  std::vector<std::string> lines_;
};

// Follows what the front application has been given, record by record.
class Deliveries {
 public:
  // The records not read yet; a fault, or "".
  std::string readFrom(const std::vector<sim::SimRecorder::Record>& records) {
    for (; read_ < records.size(); ++read_) {
      const auto& record = records[read_];
      if (record.key != "deliver") continue;
      const int type = record.value["type"].get<int>();
      const std::int64_t device = record.value["device"].get<std::int64_t>();
      if (record.value["button"] == 2 && type == 25) ++middleHeld_;
      if (record.value["button"] == 2 && type == 26 && --middleHeld_ < 0) {
        return "a middle release without its press: " + sim::SimRecorder::line(record);
      }
      if (type == 1) leftDown_[device] = true;
      if (type == 2) {
        if (!leftDown_[device]) {
          return "a left release without its left press: " + sim::SimRecorder::line(record);
        }
        leftDown_[device] = false;
      }
    }
    return "";
  }
  int middleHeld() const { return middleHeld_; }

 private:
  std::size_t read_ = 0;
  int middleHeld_ = 0;
  std::map<std::int64_t, bool> leftDown_;
};

// What the engine holds or has armed against what is physically down; a fault, or "".
std::string checkAgainst(AppDelegate& app, const Physical& physical, int middleHeld) {
  // A pan press or a force press holds the middle button with fingers only, one per device.
  const int holders =
      static_cast<int>(physical.buttonsDown.size()) + std::min(2, physical.devicesTouching());
  if (middleHeld > holders) {
    return std::to_string(middleHeld) + " middle presses held with " +
           std::to_string(physical.buttonsDown.size()) + " buttons and " +
           std::to_string(physical.devicesTouching()) + " devices' fingers down";
  }
  ClickRecognizer& clicks = app.clickRecognizer();
  const ClickState state = clicks.clickState();
  const PendingPresses presses = clicks.pendingPresses();
  for (const PendingPresses::Press& press : presses) {
    const bool due = press.physicalDown && press.owes != PendingPresses::Owes::swallowRelease;
    if (due && !physical.buttonDown(press.device)) {
      return "a press pending without its button down: " + toString(presses);
    }
    if (press.owes == PendingPresses::Owes::heldByPan && !state.disregardMiddle) {
      return "a press held by pan mode without pan mode: " + toString(presses);
    }
  }
  if (state.stopNextMouseDown || state.gestureEngaged || state.disregardMiddle) {
    if (!state.touchDevice || !physical.fingersOn(*state.touchDevice)) {
      return "the click state armed without touches that could end it: " + toString(state);
    }
  }
  ForceRecognizer& force = app.forceRecognizer();
  if (force.hitStage2()) {
    const std::optional<TouchEvent> began = force.beginTouchEvent();
    if (!began || !physical.fingersOn(began->deviceId)) {
      return "a force press held without its finger down";
    }
  }
  if (DeviceListener* listener = app.deviceListener()) {
    const MTTrackpadRegistrar& trackpads = listener->trackpadRegistrar();
    const MTMouseRegistrar& mice = listener->mouseRegistrar();
    for (const auto& [device, present] : physical.present) {
      const bool armed = trackpads.threeTapRecognizer().beginEvent(device).has_value() ||
                         trackpads.fourTapRecognizer().beginEvent(device).has_value() ||
                         mice.tapRecognizer().beginEvent(device).has_value();
      if (armed && !physical.fingersOn(device)) {
        return "a tap begun on device " + std::to_string(device) + " without its fingers down";
      }
    }
  }
  return "";
}

void soak(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay with TAVRIN_SOAK_SEED=" + std::to_string(seed) + ")");
  SoakTrace soakTrace(seed);
  const std::string trace = soakTrace.text();
  test::DeviceEngine engine;
  ApplicationHost host(engine.machine);
  sim::TraceRunner runner(engine.machine, host);
  addMachineInputs(runner, engine.machine);

  // The runner advances the machine before each line: by then every line before it and the
  // tasks it started have run, so that is where each line's outcome is checked.
  Deliveries deliveries;
  std::size_t linesRun = 0;
  std::string fault;
  auto check = [&](std::size_t line) {
    if (!fault.empty()) return;
    fault = deliveries.readFrom(engine.machine.recorder().records());
    if (fault.empty()) {
      if (AppDelegate* app = host.appDelegate()) {
        fault = checkAgainst(*app, soakTrace.physical()[line], deliveries.middleHeld());
      }
    }
    if (!fault.empty()) fault = "after line " + soakTrace.lines()[line] + ": " + fault;
  };
  runner.setAdvance([&](double seconds) {
    engine.machine.runUntil(seconds);
    if (linesRun > 0) check(linesRun - 1);
    ++linesRun;
  });
  std::istringstream in(trace);
  std::ostringstream errors;
  {
    struct Detach {
      ~Detach() { Logging::detachAllForTesting(); }
    } detach;
    ASSERT_EQ(runner.run(in, errors), 0) << errors.str();
  }
  check(soakTrace.lines().size() - 1);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(deliveries.middleHeld(), 0) << "middle presses still held at the end";

  AppDelegate* app = host.appDelegate();
  ASSERT_NE(app, nullptr);
  const ClickState state = app->clickRecognizer().clickState();
  EXPECT_FALSE(state.stopNextMouseDown);
  EXPECT_FALSE(state.stopNextMouseUp);
  EXPECT_FALSE(state.gestureEngaged);
  EXPECT_FALSE(state.disregardMiddle);
  for (const PendingPresses::Press& press : app->clickRecognizer().pendingPresses()) {
    // Only a press whose release was posted early and whose device went before its button
    // came up may wait still: it swallows nothing but that device's next release.
    EXPECT_EQ(press.owes, PendingPresses::Owes::swallowRelease)
        << toString(app->clickRecognizer().pendingPresses());
    EXPECT_FALSE(app->clickRecognizer().isDownClicked(press.device));
  }
  EXPECT_FALSE(app->forceRecognizer().hitStage2());
  if (DeviceListener* listener = app->deviceListener()) {
    EXPECT_FALSE(listener->trackpadRegistrar().threeTapRecognizer().beginEvent().has_value());
    EXPECT_FALSE(listener->trackpadRegistrar().fourTapRecognizer().beginEvent().has_value());
    EXPECT_FALSE(listener->mouseRegistrar().tapRecognizer().beginEvent().has_value());
  }

  if (::testing::Test::HasFailure()) {
    // For tavrin-sim: the same trace prints every record of the run.
    const std::string path =
        ::testing::TempDir() + "tavrin-soak-" + std::to_string(seed) + ".jsonl";
    std::ofstream(path) << trace;
    std::printf("EngineSoak trace of seed %u: %s\n", seed, path.c_str());
  }
}

TEST(EngineSoak, NothingHeldAndNothingArmedOnceTheFingersAndDevicesHaveGone) {
  if (const char* replay = std::getenv("TAVRIN_SOAK_SEED")) {
    soak(static_cast<unsigned>(std::strtoul(replay, nullptr, 10)));
    return;
  }
  for (unsigned seed = 1; seed <= kSeeds; ++seed) {
    soak(seed);
    if (::testing::Test::HasFailure()) {
      std::printf("EngineSoak failed with seed %u\n", seed);
      return;
    }
  }
}

}  // namespace
}  // namespace tavrin
