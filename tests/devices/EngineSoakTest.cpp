// A seeded soak of the whole application on the simulated machine: random contact frames of two
// trackpads and a mouse, device arrivals and removals, front-application changes (one with
// gestures off), pressure stages, pointer loss and physical presses and releases, as one trace
// per seed. Whatever happens, the front application never sees a middle press without its
// release, and once every finger has lifted and every device has gone nothing is held and no
// recognizer is armed. A failure names the seed; `TAVRIN_SOAK_SEED=N` replays that one alone.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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
    Json defaults = {{"usePrivateFramework", true},
                     {"disabledApps", R"(["com.example.Blocked"])"},
                     {kTrackpadGestures[pick(4)], true},
                     {kMouseGestures[pick(4)], true}};
    if (chance(0.5)) defaults["cadTrackpadPan"] = true;
    if (chance(0.3)) defaults["generateTrackpadDragEvents"] = true;
    line({{"defaults", defaults}});
    line({{"trusted", true}});
    line({{"front", {{"bundleId", "com.example.Modeler"}, {"name", "Modeler"}}}});
    line({{"launch", Json::object()}});
    for (int step = 0; step < kSteps; ++step) randomStep();
    finish();
    return out_.str();
  }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

  void line(Json action) {
    action["t"] = t_;
    out_ << action.dump() << "\n";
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

  void remove(SoakDevice& device) {
    line({{"hidRemove", {{"locationId", device.locationId}}}});
    if (chance(0.7)) line({{"mtRemove", {{"id", device.id}}}});
    device.present = false;
    device.touching.clear();
  }

  // Fingers land, rest, move, lift or slide off; now and then a large, light or edge contact.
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
    device.touching = still;
    line({{"frame", {{"device", device.id}, {"contacts", contacts}}}});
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

  // Presses and releases of the physical buttons of two devices, paired, one held at a time;
  // drags while pressed.
  void mouseButton() {
    int device = 1 + pick(2);
    if (buttonDown_[3 - device]) device = 3 - device;
    bool& down = buttonDown_[device];
    const double x = 300 + pick(200);
    if (down && chance(0.3)) {
      line({{"mouse", {{"type", "leftDragged"}, {"x", x}, {"y", 300}, {"device", device}}}});
      return;
    }
    line({{"mouse",
           {{"type", down ? "leftUp" : "leftDown"}, {"x", x}, {"y", 300}, {"device", device}}}});
    down = !down;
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
      line({{"frame", {{"device", device.id}, {"contacts", contacts}}}});
    }
    for (int device = 1; device <= 2; ++device) {
      if (!buttonDown_[device]) continue;
      advance();
      line({{"mouse", {{"type", "leftUp"}, {"x", 500}, {"y", 300}, {"device", device}}}});
      buttonDown_[device] = false;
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
  bool buttonDown_[3] = {false, false, false};
  double t_ = 0.0;
  std::ostringstream out_;
};

// Middle presses held after each delivered event: never below zero, never more than the two
// physical buttons and one synthesized press at once.
std::string checkPairing(const std::vector<sim::SimRecorder::Record>& records, int& held) {
  held = 0;
  for (const auto& record : records) {
    if (record.key != "deliver" || record.value["button"] != 2) continue;
    const int type = record.value["type"].get<int>();
    if (type == 25) ++held;
    if (type == 26) --held;
    if (held < 0)
      return "a middle release without its press at t=" + sim::SimRecorder::line(record);
    if (held > 3)
      return "more middle presses held than buttons at t=" + sim::SimRecorder::line(record);
  }
  return "";
}

void soak(unsigned seed) {
  SCOPED_TRACE("seed " + std::to_string(seed) +
               " (replay with TAVRIN_SOAK_SEED=" + std::to_string(seed) + ")");
  const std::string trace = SoakTrace(seed).text();
  test::DeviceEngine engine;
  ApplicationHost host(engine.machine);
  sim::TraceRunner runner(engine.machine, host);
  addMachineInputs(runner, engine.machine);
  std::istringstream in(trace);
  std::ostringstream errors;
  {
    struct Detach {
      ~Detach() { Logging::detachAllForTesting(); }
    } detach;
    ASSERT_EQ(runner.run(in, errors), 0) << errors.str();
  }

  int held = 0;
  const std::string fault = checkPairing(engine.machine.recorder().records(), held);
  EXPECT_EQ(fault, "");
  EXPECT_EQ(held, 0) << "middle presses still held at the end";

  if (::testing::Test::HasFailure()) {
    // For tavrin-sim: the same trace prints every record of the run.
    const std::string path =
        ::testing::TempDir() + "tavrin-soak-" + std::to_string(seed) + ".jsonl";
    std::ofstream(path) << trace;
    std::printf("EngineSoak trace of seed %u: %s\n", seed, path.c_str());
  }

  AppDelegate* app = host.appDelegate();
  ASSERT_NE(app, nullptr);
  const ClickState state = app->clickRecognizer().clickState();
  EXPECT_FALSE(state.stopNextMouseDown);
  EXPECT_FALSE(state.stopNextMouseUp);
  EXPECT_FALSE(state.gestureEngaged);
  EXPECT_FALSE(state.disregardMiddle);
  for (std::int64_t device : {0, 1, 2}) EXPECT_FALSE(app->clickRecognizer().isDownClicked(device));
  EXPECT_FALSE(app->forceRecognizer().hitStage2());
  if (DeviceListener* listener = app->deviceListener()) {
    EXPECT_FALSE(listener->trackpadRegistrar().threeTapRecognizer().beginEvent().has_value());
    EXPECT_FALSE(listener->trackpadRegistrar().fourTapRecognizer().beginEvent().has_value());
    EXPECT_FALSE(listener->mouseRegistrar().tapRecognizer().beginEvent().has_value());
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
