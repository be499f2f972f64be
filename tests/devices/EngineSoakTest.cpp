// A seeded soak of the whole application on the simulated machine: random contact frames of two
// trackpads and a mouse, fingers that settle to rest, clean taps, touches the system cancels,
// device arrivals and removals, front-application changes (the CAD application, one with
// gestures off, the system settings), changes of the chosen gestures and the modifier click in
// the preferences window, pressure stages, pointer loss and the physical buttons of twelve devices
// (the three touch devices and nine others) pressed and released in any order, several held at
// once, as one trace per seed. After every line of the trace: the front application never sees a
// middle release without its press, nor a left release or drag without its left press; no middle
// button is held beyond the physical buttons and the fingers still down; no press is pending
// without its button down; nothing is armed without touches that could end it. Each press, each
// tap's lift and each release of a press swallowed whole is also judged against a small model of
// its own (per device: the fingers the engine has seen resting, the chosen gestures, the front
// application) for what the application must receive: a middle or a left press, one middle click
// or none. Once every finger has lifted and every device has gone nothing is held, pending or
// armed. A failure names the seed and the line; `TAVRIN_SOAK_SEED=N` replays that one alone,
// `TAVRIN_SOAK_SEEDS=N` runs seeds 1 to N.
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

constexpr int kSeeds = 2000;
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
  bool isMouse() const { return mtDevice["family"] == 112; }

  // The model's account of what the engine has seen of this device's touches.
  double arrivedAt = -100;  // its frames reach the engine once it is registered, a while later
  std::vector<int> odd;     // paths that were ever near an edge, light or large: maybe filtered
  bool certain = true;      // `seenCount` is what the engine counts now
  int seenCount = 0;        // fingers resting in the last frame the engine saw
};

// What the front application must receive for one line, by the model; checked after the line.
struct Expectation {
  enum class Kind { none, press, tapEnd, wholeClickRelease };
  Kind kind = Kind::none;
  std::int64_t device = 0;
  // press: a middle press (else a left press); tapEnd: one middle click; wholeClickRelease: the
  // middle click posted at the release of a press swallowed whole (else the left click given
  // back, the fingers having gone).
  bool middle = false;
  bool synthetic = false;  // press: the middle press is posted rather than changed in place
  bool dropped = false;    // press: nothing reaches the application at the press
};

// What is physically down after one line of the trace.
struct Physical {
  std::map<std::int64_t, bool> touching;  // present touch devices with fingers down
  std::map<std::int64_t, bool> present;
  std::vector<std::int64_t> buttonsDown;  // devices whose button is down
  bool dragsIntercepted = false;          // the tap sees left drags (a mouse click gesture)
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
// The preferences window's entries for the same gestures, in the same order.
const char* const kTrackpadItems[] = {"trackpadThreeClickItem", "trackpadThreeTapItem",
                                      "trackpadFourTapItem", "trackpadForceTouchItem"};
const char* const kMouseItems[] = {"mouseThreeClickItem", "mouseThreeTapItem", "mouseOneCenterItem",
                                   "mouseTwoClickItem"};
enum TrackpadGesture { threeClick, threeTap, fourTap, force };
enum MouseGesture { mouseThreeClick, mouseThreeTap, mouseOneCenter, mouseTwoClick };
constexpr int kNone = -1;
// The front applications of the soak.
enum Front { kModeler, kBlocked, kSystemSettings, kCad };
// A multitouch device's frames reach the engine once its registration, queued at its arrival,
// has run: by then for sure.
constexpr double kRegisteredAfterSeconds = 1.5;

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
                        {},
                        -100,
                        {},
                        true,
                        0});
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
                        {},
                        -100,
                        {},
                        true,
                        0});
    devices_.push_back(
        {"0x0400000012345678",
         {{"id", "0x0400000012345678"}, {"family", 112}, {"width", 10000}, {"height", 5600}},
         {{"locationId", 305419896},
          {"vendorId", 76},
          {"productId", 617},
          {"product", "Magic Mouse"}},
         305419896,
         false,
         {},
         -100,
         {},
         true,
         0});
  }

  std::string text() {
    // Some seeds read the trackpads from gesture events (the framework off), the mouse as ever
    // from its frames.
    gestureEvents_ = chance(0.3);
    trackpadGesture_ = pick(4);
    mouseGesture_ = pick(4);
    Json defaults = {{"usePrivateFramework", !gestureEvents_},
                     {"disabledApps", R"(["com.example.Blocked"])"},
                     {kTrackpadGestures[trackpadGesture_], true},
                     {kMouseGestures[mouseGesture_], true}};
    pan_ = chance(0.5);
    if (pan_) defaults["cadTrackpadPan"] = true;
    if (chance(0.3)) defaults["generateTrackpadDragEvents"] = true;
    mutate_ = !chance(0.2);
    if (!mutate_) defaults["mutateClickEvents"] = 2;  // synthesized instead of changed
    noClickSync_ = chance(0.2);
    if (noClickSync_) defaults["noClickSync"] = true;
    line({{"defaults", defaults}});
    line({{"trusted", true}});
    line({{"front", {{"bundleId", "com.example.Modeler"}, {"name", "Modeler"}}}});
    line({{"launch", Json::object()}});
    line({{"ui", {{"do", "menu"}, {"item", "openPreferences"}}}});
    for (int step = 0; step < kSteps; ++step) randomStep();
    finish();
    return out_.str();
  }

  // After each line, what was physically down, what the application must have received by the
  // model, and the line's text.
  const std::vector<Physical>& physical() const { return physical_; }
  const std::vector<Expectation>& expectations() const { return expectations_; }
  const std::vector<std::string>& lines() const { return lines_; }

 private:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
  double unit() { return std::uniform_real_distribution<double>(0.0, 1.0)(random_); }

  void line(Json action) {
    action["t"] = t_;
    // A mouse event moves the pointer to where it happened: readable again.
    if (action.contains("mouse")) pointerReadable_ = true;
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
    now.dragsIntercepted = modifier_ || mouseGesture_ == mouseThreeClick ||
                           mouseGesture_ == mouseTwoClick || mouseGesture_ == mouseOneCenter;
    physical_.push_back(now);
    expectations_.emplace_back();
  }
  void advance() { t_ += 0.005 + 0.2 * unit() * unit(); }

  void randomStep() {
    advance();
    const int what = pick(100);
    if (what < 40) {
      frame(devices_[static_cast<std::size_t>(pick(3))]);
    } else if (what < 45) {
      tap(devices_[static_cast<std::size_t>(pick(3))]);
    } else if (what < 50) {
      rest(devices_[static_cast<std::size_t>(pick(3))]);
    } else if (what < 55) {
      // Devices come more readily than they go: most of the time most are there.
      SoakDevice& device = devices_[static_cast<std::size_t>(pick(3))];
      if (!device.present) {
        arrive(device);
      } else if (chance(0.4)) {
        remove(device);
      } else {
        rest(device);
      }
    } else if (what < 59) {
      frontChange();
    } else if (what < 62) {
      settingChange();
    } else if (what < 70) {
      line({{"pressure", {{"stage", pick(3)}, {"pressure", unit()}, {"x", 400}, {"y", 300}}}});
    } else if (what < 74) {
      pointerReadable_ = !chance(0.5);
      if (!pointerReadable_) {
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
    device.arrivedAt = t_;
    device.seenCount = 0;
    device.certain = true;
    device.odd.clear();
  }

  // The front application changes: the one being worked in, the CAD application (whose middle
  // drags restart when shift changes), one with gestures off, or the system settings (the tap
  // stops).
  void frontChange() {
    const int which = chance(0.35)   ? kModeler
                      : chance(0.25) ? kCad
                      : chance(0.5)  ? kBlocked
                                     : kSystemSettings;
    const char* const ids[] = {"com.example.Modeler", "com.example.Blocked",
                               "com.apple.systemsettings", "com.autodesk.fusion360"};
    const char* const names[] = {"Modeler", "Blocked", "System Settings", "Fusion 360"};
    line({{"front", {{"bundleId", ids[which]}, {"name", names[which]}}}});
    // The system settings coming to the front stop the tap, even from themselves (the policy
    // restarts and stops it); gestures going off for a blocked one end what was armed.
    if (which == kSystemSettings || (which == kBlocked && front_ != kBlocked)) {
      forgetEverything();
    }
    front_ = which;
  }
  bool gesturesOn() const { return front_ == kModeler || front_ == kCad; }

  // The user picks another trackpad or mouse gesture (or none) or flips the modifier click in
  // the preferences window.
  void settingChange() {
    // The preferences window is used with the system settings elsewhere: a change there would
    // bring the tap back, which only leaving the system settings does.
    if (front_ == kSystemSettings) return;
    const int what = pick(3);
    if (what == 2) {
      line({{"ui",
             {{"do", "pressButton"},
              {"id", "PrefsWindowController"},
              {"outlet", "modMiddleCheckbox"}}}});
      modifier_ = !modifier_;
      forgetEverything();
      return;
    }
    int& gesture = what == 0 ? trackpadGesture_ : mouseGesture_;
    int chosen = gesture;
    while (chosen == gesture) chosen = pick(5) - 1;
    gesture = chosen;
    const char* const* items = what == 0 ? kTrackpadItems : kMouseItems;
    line({{"ui",
           {{"do", "selectItem"},
            {"id", "PrefsWindowController"},
            {"outlet", what == 0 ? "trackpadPopUp" : "mousePopUp"},
            {"item", chosen == kNone ? Json(nullptr) : Json(items[chosen])}}}});
    forgetEverything();
  }

  // Whatever the engine had armed ends (settings changed, gestures off, tap stopped).
  void forgetEverything() {
    for (SoakDevice& device : devices_) device.seenCount = 0;
    // Their releases are swallowed now.
    wholeClicks_.clear();
  }

  // Whether the engine sees this device's touches now.
  enum class Seen { yes, no, maybe };
  Seen seen(const SoakDevice& device) const {
    if (!device.present) return Seen::no;
    if (gestureEvents_ && !device.isMouse()) {
      // The tap intercepts gesture events only while a trackpad gesture is chosen, and hands
      // them on only while gestures are on for the front application.
      return gesturesOn() && trackpadGesture_ != kNone ? Seen::yes : Seen::no;
    }
    if (front_ == kBlocked) return Seen::no;  // withheld while gestures are off for it
    return t_ - device.arrivedAt > kRegisteredAfterSeconds ? Seen::yes : Seen::maybe;
  }

  // The model follows one delivered frame: `contacts` with their stages and oddness.
  void follow(SoakDevice& device, const Json& contacts, bool anyOdd) {
    const Seen now = seen(device);
    if (now == Seen::maybe) {
      device.certain = false;
      return;
    }
    if (now == Seen::no) {
      // Gestures off for the front application end what the touches armed; otherwise what the
      // engine armed stays as it was (and was forgotten when interception changed).
      if (front_ == kBlocked) device.seenCount = 0;
      return;
    }
    bool allResting = true;
    bool allLeaving = true;
    for (const Json& c : contacts) {
      const int stage = c["stage"].get<int>();
      allResting = allResting && stage == 4;
      allLeaving = allLeaving && stage == 7;
    }
    bool oddResting = anyOdd;
    for (int pathIndex : device.touching) {
      oddResting = oddResting ||
                   std::find(device.odd.begin(), device.odd.end(), pathIndex) != device.odd.end();
    }
    if (contacts.empty() || allLeaving) {
      device.seenCount = 0;
      device.certain = true;
    } else {
      device.seenCount = static_cast<int>(contacts.size());
      device.certain = allResting && !oddResting;
    }
  }

  // Whether the device's resting fingers arm a press now, by its kind's chosen gesture.
  bool arms(const SoakDevice& device) const {
    if (device.isMouse()) {
      return (mouseGesture_ == mouseThreeClick && device.seenCount == 3) ||
             (mouseGesture_ == mouseTwoClick && device.seenCount == 2);
    }
    return trackpadGesture_ == threeClick && device.seenCount == 3;
  }

  // Whether a press now is the gesture's, by the model; `unknown` when the model cannot tell
  // (touches that may have been filtered, a device still registering, pan mode).
  enum class Verdict { no, yes, unknown };
  Verdict pressArmed() const {
    if (!gesturesOn()) return Verdict::no;
    bool armed = false;
    for (const SoakDevice& device : devices_) {
      if (!device.present) continue;
      bool arms = false;
      bool clickGesture = false;
      if (device.isMouse()) {
        clickGesture = mouseGesture_ == mouseThreeClick || mouseGesture_ == mouseTwoClick ||
                       mouseGesture_ == mouseOneCenter;
        if (mouseGesture_ == mouseOneCenter && device.seenCount == 1) return Verdict::unknown;
        arms = (mouseGesture_ == mouseThreeClick && device.seenCount == 3) ||
               (mouseGesture_ == mouseTwoClick && device.seenCount == 2);
      } else {
        clickGesture = trackpadGesture_ == threeClick;
        arms = clickGesture && device.seenCount == 3;
        // Pan mode may hold or swallow presses while a trackpad's fingers rest.
        // Pan mode may hold or swallow presses while a trackpad's fingers rest; with the whole
        // click at the release no middle press is held for it to begin.
        if (clickGesture && pan_ && !noClickSync_ && !device.touching.empty()) {
          return Verdict::unknown;
        }
      }
      if (!clickGesture) continue;
      if (!device.certain || seen(device) == Seen::maybe) return Verdict::unknown;
      armed = armed || arms;
    }
    return armed ? Verdict::yes : Verdict::no;
  }

  // The fingers on the device become one to four (mostly three) resting well inside the surface:
  // those that stay rest, the others lift, new ones land; a frame later all of them rest.
  void rest(SoakDevice& device) {
    if (!device.present) return;
    const int wanted = chance(0.6) ? 3 : 1 + pick(4);
    Json landing = Json::array();
    std::vector<int> resting;
    for (int pathIndex : device.touching) {
      // A finger the trackers may have filtered lifts: the rest are known.
      const bool odd =
          std::find(device.odd.begin(), device.odd.end(), pathIndex) != device.odd.end();
      const bool stays = !odd && static_cast<int>(resting.size()) < wanted;
      landing.push_back(restingContact(pathIndex, stays ? 4 : 7));
      if (stays) resting.push_back(pathIndex);
    }
    for (int pathIndex = 1; static_cast<int>(resting.size()) < wanted; ++pathIndex) {
      if (std::find(device.touching.begin(), device.touching.end(), pathIndex) !=
          device.touching.end()) {
        continue;
      }
      landing.push_back(restingContact(pathIndex, 2));
      resting.push_back(pathIndex);
    }
    device.touching = resting;
    deliver(device, landing);
    advance();
    Json still = Json::array();
    for (int pathIndex : resting) still.push_back(restingContact(pathIndex, 4));
    deliver(device, still);
  }

  // A finger well inside the surface, at a place of its own.
  static Json restingContact(int pathIndex, int stage) {
    return {{"pathIndex", pathIndex},
            {"stage", stage},
            {"x", 0.25 + 0.06 * pathIndex},
            {"y", 0.5},
            {"vx", 0.0},
            {"absX", 60},
            {"absY", 60},
            {"zTotal", 1.0}};
  }

  // The release of a press swallowed whole: a middle click when the fingers that armed it still
  // rest (and the press was no bounce), else the left click given back.
  void judgeWholeClickRelease(std::int64_t device) {
    const auto found = wholeClicks_.find(device);
    if (found == wholeClicks_.end()) return;
    const SoakDevice& arming = devices_[found->second.armingDevice];
    if (!arming.present || !arming.certain || seen(arming) == Seen::maybe || !gesturesOn()) return;
    const bool engaged = arms(arming);
    if (engaged && t_ - found->second.pressedAt < 0.02) return;  // near the bounce limit
    Expectation& expect = expectations_.back();
    expect.kind = Expectation::Kind::wholeClickRelease;
    expect.device = device;
    expect.middle = engaged;
  }

  // Three or four fingers land together and lift at once; now and then the front application
  // changes between, or the system cancels the touches. By the model one middle click comes at
  // the lift when that tap is the device's chosen gesture and nothing came between.
  void tap(SoakDevice& device) {
    if (!device.present || !device.touching.empty()) return;
    // Mostly the count the chosen tap wants.
    const bool four = trackpadGesture_ == fourTap ? chance(0.8) : chance(0.2);
    const int fingers = device.isMouse() || !four ? 3 : 4;
    Json landing = Json::array();
    Json lifting = Json::array();
    for (int i = 0; i < fingers; ++i) {
      Json c = {{"pathIndex", 1 + i}, {"stage", 2}, {"x", 0.3 + 0.12 * i}, {"y", 0.5},
                {"vx", 0.0},          {"absX", 60}, {"absY", 60},          {"zTotal", 1.0}};
      landing.push_back(c);
      c["stage"] = 7;
      lifting.push_back(c);
    }
    const Seen landed = seen(device);
    for (int i = 0; i < fingers; ++i) device.touching.push_back(1 + i);
    deliver(device, landing);
    int interruptedFront = front_;
    bool interrupted = false;
    if (chance(0.25)) {
      advance();
      frontChange();
      interrupted = true;
      interruptedFront = front_;
    }
    t_ += 0.08;
    const bool cancelled = gestureEvents_ && !device.isMouse() && chance(0.3);
    const Seen lifted = seen(device);
    device.touching.clear();
    deliver(device, lifting, cancelled);
    device.seenCount = 0;
    device.certain = seen(device) != Seen::maybe;
    bool tapGesture = false;
    if (device.isMouse()) {
      tapGesture = mouseGesture_ == mouseThreeTap && fingers == 3;
    } else {
      tapGesture = (trackpadGesture_ == threeTap && fingers == 3) ||
                   (trackpadGesture_ == fourTap && fingers == 4);
    }
    // A multitouch device's taps go on while the system settings are in front: only the event
    // tap stops then.
    const bool frontStopped =
        interrupted && (interruptedFront == kBlocked || (interruptedFront == kSystemSettings &&
                                                         gestureEvents_ && !device.isMouse()));
    if (landed == Seen::maybe || lifted == Seen::maybe) return;
    Expectation& expect = expectations_.back();
    expect.kind = Expectation::Kind::tapEnd;
    expect.device = device.number();
    expect.middle = tapGesture && landed == Seen::yes && lifted == Seen::yes && !cancelled &&
                    !frontStopped && pointerReadable_;
  }

  // The device and its button go; now and then its button's release still reaches the tap after
  // it (as the Linux tap lets every held button come up when its device leaves).
  void remove(SoakDevice& device) {
    device.present = false;
    device.touching.clear();
    device.seenCount = 0;
    // What it pressed or armed ends with it.
    wholeClicks_.erase(device.number());
    for (auto click = wholeClicks_.begin(); click != wholeClicks_.end();) {
      click = &devices_[click->second.armingDevice] == &device ? wholeClicks_.erase(click)
                                                               : std::next(click);
    }
    device.certain = true;
    device.odd.clear();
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
    // Half the frames only report the fingers resting (or sliding) as they are.
    const bool settled = chance(0.5);
    for (int pathIndex : device.touching) {
      const bool lifts = !settled && chance(0.2);
      contacts.push_back(contact(device, pathIndex, lifts ? 7 : 4));
      if (!lifts) still.push_back(pathIndex);
    }
    if (!settled && still.size() < 5 && chance(0.5)) {
      const int landing = 1 + pick(4);
      for (int i = 0; i < landing && still.size() < 5; ++i) {
        int pathIndex = 1 + pick(8);
        bool taken = false;
        for (int held : still) taken = taken || held == pathIndex;
        if (taken) continue;
        contacts.push_back(contact(device, pathIndex, 1 + pick(3)));
        still.push_back(pathIndex);
      }
    }
    device.touching = device.present ? still : std::vector<int>{};
    // Now and then the system cancels the touches of a trackpad read from gesture events.
    deliver(device, contacts, gestureEvents_ && !device.isMouse() && chance(0.1));
  }

  // A contact frame, or for a trackpad read from gesture events a gesture event; `cancelled`:
  // the leaving touches are cancelled rather than ended. The model follows what the engine sees.
  void deliver(SoakDevice& device, const Json& contacts, bool cancelled = false) {
    bool anyOdd = false;
    for (const Json& c : contacts) anyOdd = anyOdd || c.value("odd", false);
    Json clean = contacts;
    for (Json& c : clean) c.erase("odd");
    if (gestureEvents_ && !device.isMouse()) {
      // The window system reports touches only of a trackpad that is there.
      if (!device.present) return;
      // Touch identities are the device's own, as the Linux tap makes them.
      const int identities = 100 * static_cast<int>(1 + (&device - devices_.data()));
      line({{"gesture",
             {{"device", device.number()}, {"touches", touchesOf(clean, identities, cancelled)}}}});
    } else {
      line({{"frame", {{"device", device.id}, {"contacts", clean}}}});
    }
    follow(device, contacts, anyOdd);
    std::vector<int> odd;
    for (int pathIndex : device.touching) {
      bool wasOdd = std::find(device.odd.begin(), device.odd.end(), pathIndex) != device.odd.end();
      for (const Json& c : contacts) {
        if (c["pathIndex"] == pathIndex && c.value("odd", false)) wasOdd = true;
      }
      if (wasOdd) odd.push_back(pathIndex);
    }
    device.odd = odd;
  }

  // The same contacts as the touches of a gesture event: the stages as phases.
  static Json touchesOf(const Json& contacts, int identities, bool cancelled) {
    Json touches = Json::array();
    for (const Json& c : contacts) {
      const int stage = c["stage"].get<int>();
      const char* phase = stage == 7                     ? (cancelled ? "cancelled" : "ended")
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

  // Mostly a finger well inside the surface; now and then one near an edge, too light or too
  // large, which the trackers may filter ("odd": the model cannot tell what the engine counts).
  Json contact(const SoakDevice& device, int pathIndex, int stage) {
    if (chance(0.85)) {
      return {{"pathIndex", pathIndex},
              {"stage", stage},
              {"x", 0.3 + 0.4 * unit()},
              {"y", 0.35 + 0.3 * unit()},
              {"vx", chance(0.3) ? unit() - 0.5 : 0.0},
              {"absX", unit() * 160},
              {"absY", unit() * 115},
              {"zTotal", 1.0}};
    }
    (void)device;
    Json c = {{"pathIndex", pathIndex},
              {"stage", stage},
              {"x", chance(0.1) ? unit() * 0.05 : 0.2 + 0.6 * unit()},
              {"y", chance(0.1) ? unit() * 0.04 : 0.2 + 0.6 * unit()},
              {"vx", chance(0.3) ? unit() - 0.5 : 0.0},
              {"absX", unit() * 160},
              {"absY", unit() * 115},
              {"zTotal", chance(0.1) ? 0.2 : 1.0},
              {"odd", true}};
    if (chance(0.05)) {
      c["minorAxis"] = 9;
      c["majorAxis"] = 20;
    }
    return c;
  }

  // Presses and releases of the physical buttons of five devices in any order, several held at
  // once; drags while pressed. A touch device's button works only while the device is there.
  void mouseButton() {
    // Besides the touch devices, nine plain ones: now and then many presses are held at once.
    std::vector<std::int64_t> buttons = {1, 2, 10, 11, 12, 13, 14, 15, 16};
    for (const SoakDevice& device : devices_) {
      if (device.present) buttons.push_back(device.number());
    }
    const std::int64_t device =
        buttons[static_cast<std::size_t>(pick(static_cast<int>(buttons.size())))];
    bool& down = buttonDown_[device];
    const double x = 300 + pick(200);
    if (down && chance(0.3)) {
      // Shift comes and goes during drags.
      line({{"mouse",
             {{"type", "leftDragged"},
              {"x", x},
              {"y", 300},
              {"device", device},
              {"flags", chance(0.5) ? 131072 : 0}}}});
      return;
    }
    down = !down;
    const Verdict armed = down ? pressArmed() : Verdict::unknown;
    line({{"mouse",
           {{"type", down ? "leftDown" : "leftUp"}, {"x", x}, {"y", 300}, {"device", device}}}});
    if (!down) judgeWholeClickRelease(device);
    wholeClicks_.erase(device);
    if (down && armed == Verdict::yes && noClickSync_) {
      // The press is swallowed whole; its release decides, by the fingers of the one device
      // that armed it.
      const SoakDevice* arming = nullptr;
      int armingCount = 0;
      for (const SoakDevice& touch : devices_) {
        if (touch.present && arms(touch)) {
          arming = &touch;
          ++armingCount;
        }
      }
      if (armingCount == 1) {
        wholeClicks_[device] = {static_cast<std::size_t>(arming - devices_.data()), t_};
      }
    }
    if (armed != Verdict::unknown) {
      const bool middle = armed == Verdict::yes;
      Expectation& expect = expectations_.back();
      expect.kind = Expectation::Kind::press;
      expect.device = device;
      expect.middle = middle;
      expect.synthetic = !mutate_;
      expect.dropped = middle && noClickSync_;
    }
  }

  // Every finger lifts, every button comes up, the pointer is readable, every device goes.
  void finish() {
    line({{"front", {{"bundleId", "com.example.Modeler"}, {"name", "Modeler"}}}});
    line({{"pointer", {{"x", 500}, {"y", 300}}}});
    for (SoakDevice& device : devices_) {
      if (!device.present || device.touching.empty()) continue;
      advance();
      Json contacts = Json::array();
      for (int pathIndex : device.touching) contacts.push_back(contact(device, pathIndex, 7));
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
  // The model's settings and front application (0 the one worked in, 1 blocked, 2 the system
  // settings).
  int trackpadGesture_ = kNone;
  int mouseGesture_ = kNone;
  bool pan_ = false;
  bool mutate_ = true;
  bool noClickSync_ = false;
  bool modifier_ = false;
  int front_ = kModeler;
  bool pointerReadable_ = true;
  std::vector<Expectation> expectations_;
  // Presses swallowed whole whose release the model judges: by the device pressing.
  struct WholeClick {
    std::size_t armingDevice;
    double pressedAt;
  };
  std::map<std::int64_t, WholeClick> wholeClicks_;
  double t_ = 0.0;
  std::ostringstream out_;
  std::vector<Physical> physical_;
  std::vector<std::string> lines_;
};

// Follows what the front application has been given, record by record.
class Deliveries {
 public:
  // The records not read yet; a fault, or "".
  // `dragsIntercepted`: left drags pass the tap at all, so their presses are judged there.
  std::string readFrom(const std::vector<sim::SimRecorder::Record>& records,
                       bool dragsIntercepted) {
    batch_.clear();
    for (; read_ < records.size(); ++read_) {
      const auto& record = records[read_];
      if (record.key != "deliver") continue;
      batch_.push_back(record.value);
      const int type = record.value["type"].get<int>();
      const std::int64_t device = record.value["device"].get<std::int64_t>();
      if (record.value["button"] == 2 && type == 25) ++middleHeld_;
      if (record.value["button"] == 2 && type == 26 && --middleHeld_ < 0) {
        return "a middle release without its press: " + sim::SimRecorder::line(record);
      }
      if (type == 1) leftDown_[device] = true;
      if (type == 6 && dragsIntercepted && !leftDown_[device]) {
        return "a left drag without its left press: " + sim::SimRecorder::line(record);
      }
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
  // What the last `readFrom` found delivered.
  const std::vector<Json>& batch() const { return batch_; }

 private:
  std::vector<Json> batch_;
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

// What one line delivered against what the model says it must; a fault, or "".
std::string judge(const Expectation& expect, const std::vector<Json>& delivered) {
  int middlePresses = 0;
  int leftPresses = 0;
  int middleReleases = 0;
  int leftReleases = 0;
  bool synthetic = false;
  for (const Json& d : delivered) {
    const int type = d["type"].get<int>();
    if (expect.kind == Expectation::Kind::tapEnd) {
      middlePresses += type == 25 && d["synthetic"] == true && d["device"] == 0;
      continue;
    }
    if (d["device"] != expect.device) continue;
    if (type == 25) {
      ++middlePresses;
      synthetic = d["synthetic"] == true;
    }
    leftPresses += type == 1;
    middleReleases += type == 26;
    leftReleases += type == 2;
  }
  switch (expect.kind) {
    case Expectation::Kind::none:
      return "";
    case Expectation::Kind::tapEnd:
      if (middlePresses != (expect.middle ? 1 : 0)) {
        return "the model wants " + std::string(expect.middle ? "one middle click" : "no click") +
               " at this lift; " + std::to_string(middlePresses) + " came";
      }
      return "";
    case Expectation::Kind::wholeClickRelease: {
      const bool middleClick =
          middlePresses == 1 && middleReleases == 1 && leftPresses == 0 && leftReleases == 0;
      const bool leftClick =
          middlePresses == 0 && middleReleases == 0 && leftPresses == 1 && leftReleases == 1;
      if (expect.middle ? !middleClick : !leftClick) {
        return "the model wants " +
               std::string(expect.middle ? "a middle click" : "the left click given back") +
               " of device " + std::to_string(expect.device) + " at this release; " +
               std::to_string(middlePresses) + "/" + std::to_string(middleReleases) +
               " middle and " + std::to_string(leftPresses) + "/" + std::to_string(leftReleases) +
               " left presses/releases came";
      }
      return "";
    }
    case Expectation::Kind::press: {
      const int wantMiddle = expect.middle && !expect.dropped ? 1 : 0;
      const int wantLeft = expect.middle ? 0 : 1;
      if (middlePresses != wantMiddle || leftPresses != wantLeft ||
          (wantMiddle == 1 && synthetic != expect.synthetic)) {
        return "the model wants " +
               std::string(!expect.middle   ? "a left press"
                           : expect.dropped ? "nothing at the press"
                                            : "a middle press") +
               " of device " + std::to_string(expect.device) + "; " +
               std::to_string(middlePresses) + " middle and " + std::to_string(leftPresses) +
               " left presses came";
      }
      return "";
    }
  }
  return "";
}

// How many lines the model judged, over all seeds run: a soak that judges nothing proves nothing.
struct Judged {
  int middlePresses = 0;
  int leftPresses = 0;
  int clicks = 0;
  int noClicks = 0;
  int wholeClicks = 0;
};

void soak(unsigned seed, Judged& judged) {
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
    fault = deliveries.readFrom(engine.machine.recorder().records(),
                                soakTrace.physical()[line].dragsIntercepted);
    if (fault.empty()) fault = judge(soakTrace.expectations()[line], deliveries.batch());
    if (fault.empty()) {
      if (AppDelegate* app = host.appDelegate()) {
        fault = checkAgainst(*app, soakTrace.physical()[line], deliveries.middleHeld());
      }
    }
    if (!fault.empty()) {
      fault =
          "after line " + std::to_string(line + 1) + " " + soakTrace.lines()[line] + ": " + fault;
    }
  };
  runner.setAdvance([&](double seconds) {
    engine.machine.runUntil(seconds);
    if (linesRun > 0) check(linesRun - 1);
    ++linesRun;
  });
  for (const Expectation& expect : soakTrace.expectations()) {
    const bool press = expect.kind == Expectation::Kind::press;
    const bool tapEnd = expect.kind == Expectation::Kind::tapEnd;
    judged.middlePresses += press && expect.middle;
    judged.leftPresses += press && !expect.middle;
    judged.clicks += tapEnd && expect.middle;
    judged.noClicks += tapEnd && !expect.middle;
    judged.wholeClicks += expect.kind == Expectation::Kind::wholeClickRelease;
  }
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
  Judged judged;
  if (const char* replay = std::getenv("TAVRIN_SOAK_SEED")) {
    soak(static_cast<unsigned>(std::strtoul(replay, nullptr, 10)), judged);
    return;
  }
  const char* seeds = std::getenv("TAVRIN_SOAK_SEEDS");
  const unsigned last =
      seeds != nullptr ? static_cast<unsigned>(std::strtoul(seeds, nullptr, 10)) : kSeeds;
  for (unsigned seed = 1; seed <= last; ++seed) {
    soak(seed, judged);
    if (::testing::Test::HasFailure()) {
      std::printf("EngineSoak failed with seed %u\n", seed);
      return;
    }
  }
  std::printf(
      "EngineSoak judged %d middle and %d left presses, %d taps clicked and %d not, %d releases "
      "of presses swallowed whole\n",
      judged.middlePresses, judged.leftPresses, judged.clicks, judged.noClicks, judged.wholeClicks);
  EXPECT_GT(judged.middlePresses, 0);
  EXPECT_GT(judged.leftPresses, 0);
  EXPECT_GT(judged.clicks, 0);
  EXPECT_GT(judged.noClicks, 0);
}

}  // namespace
}  // namespace tavrin
