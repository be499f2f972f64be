#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/linux/input/ContactTraceWriter.h"
#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevRecording.h"
#include "Platform/linux/input/TouchDeviceTraits.h"

namespace tavrin::linux_os {
namespace {

namespace fs = std::filesystem;
using platform::MTTouch;

const fs::path kRecordings = TAVRIN_RECORDINGS_DIR;
const fs::path kDeviceSamples = TAVRIN_DEVICE_SAMPLES_DIR;

// The description beside an events-only recording: "NAME.desc" for "NAME.….events".
fs::path descriptionFor(const fs::path& events) {
  if (events.extension() != ".events") return {};
  for (const auto& entry : fs::directory_iterator(events.parent_path())) {
    if (entry.path().extension() != ".desc") continue;
    const std::string stem = entry.path().stem().string();
    if (events.filename().string().rfind(stem + ".", 0) == 0) return entry.path();
  }
  return {};
}

// Events alone need their description; a recording that has its own uses it.
std::optional<EvdevRecording> readAnyRecording(const fs::path& path, std::string& error) {
  std::optional<EvdevRecording> recording = readRecordingFile(path.string(), error);
  if (recording) return recording;
  const fs::path description = descriptionFor(path);
  if (description.empty()) return recording;
  return readRecordingFile(path.string(), error, description.string());
}

// The recordings sit beside a development checkout, never in it: a lone clone skips these tests,
// saying what is missing.
class NeedsRecordings : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kRecordings)) {
      GTEST_SKIP() << "\nskipped: linux_input_tests ("
                   << ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name()
                   << ") needs " << kRecordings.string()
                   << ", which is missing (recordings of real devices; -DTAVRIN_SHARED_DIR=DIR "
                      "names their folder)";
    }
  }
};

// What a replay produced, frame by frame.
struct Replay {
  EvdevRecording recording;
  // Runs in step with times: frames[i] is the list of contacts reported at times[i].
  std::vector<std::vector<MTTouch>> frames;
  std::vector<double> times;

  // Frames with exactly `count` contacts on the surface (ends not counted).
  int framesWithLive(std::size_t count) const {
    int frames = 0;
    for (const auto& frame : this->frames) {
      // A contact is still listed in the frame where it ends, with the out-of-range stage. A frame
      // with two fingers down and one just lifted therefore counts as two.
      std::size_t live = 0;
      for (const MTTouch& touch : frame)
        live += touch.stage != EvdevContactAssembler::kStageOutOfRange ? 1 : 0;
      frames += live == count ? 1 : 0;
    }
    return frames;
  }
  // Counts distinct path indexes, so a contact seen in a hundred frames counts once.
  std::size_t contactCount() const {
    std::set<std::int32_t> ids;
    for (const auto& frame : frames) {
      for (const MTTouch& touch : frame) ids.insert(touch.pathIndex);
    }
    return ids.size();
  }
};

Replay replayFile(const fs::path& path) {
  std::string error;
  std::optional<EvdevRecording> recording = readAnyRecording(path, error);
  EXPECT_TRUE(recording) << path << ": " << error;
  Replay result;
  if (!recording) return result;
  result.recording = std::move(*recording);
  replay(result.recording, 1 << 17, [&](std::span<const MTTouch> contacts, double t, int) {
    result.frames.emplace_back(contacts.begin(), contacts.end());
    result.times.push_back(t);
  });
  return result;
}

// Every file of both collections that records a touch device's events (descriptions alone,
// the HID report file and the non-touch samples are not).
std::vector<fs::path> evdevRecordings() {
  std::vector<fs::path> found;
  for (const fs::path& root : {kRecordings, kDeviceSamples}) {
    std::error_code missing;
    for (const auto& entry : fs::recursive_directory_iterator(root, missing)) {
      if (!entry.is_regular_file()) continue;
      const fs::path& path = entry.path();
      if (path.filename() == "SOURCES.md" || path.extension() == ".hid" ||
          path.extension() == ".desc" || path.string().find("roccat") != std::string::npos) {
        continue;
      }
      found.push_back(path);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(SharedRecordings, AreThereOrTheirTestsSaySo) {
  for (const fs::path& root : {kRecordings, kDeviceSamples}) {
    if (!fs::is_directory(root)) {
      GTEST_SKIP() << root << " is absent: the replay tests of its recordings do not run";
    }
  }
}

// The samples of devices that are no touch devices are refused, with the reason.
TEST(SharedRecordings, ANonTouchDeviceIsRefusedWithItsReason) {
  const fs::path roccat = kDeviceSamples / "roccat-kone-xtd";
  if (!fs::is_directory(roccat)) GTEST_SKIP() << roccat << " is absent";
  for (const char* node :
       {"ROCCAT ROCCAT Kone XTD.mouse.evemu", "ROCCAT ROCCAT Kone XTD.keyboard.evemu"}) {
    std::string error;
    const std::optional<EvdevRecording> recording =
        readRecordingFile((roccat / node).string(), error);
    ASSERT_TRUE(recording) << error;
    EXPECT_EQ(whyNotTouchDevice(recording->info),
              "it reports no multitouch positions (ABS_MT_POSITION_X/Y)")
        << node;
  }
}

class EveryRecording : public ::testing::TestWithParam<fs::path> {};
// Without the recordings the suite has no cases; RecordingsFolder says why.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(EveryRecording);

using RecordingsFolder = NeedsRecordings;

TEST_F(RecordingsFolder, HoldsRecordingsToReplay) {
  EXPECT_FALSE(evdevRecordings().empty()) << kRecordings;
}

// Every contact begins once, touches, ends once, and stays on the surface meanwhile.
TEST_P(EveryRecording, ContactsBeginTouchAndEndOnceWithinTheSurface) {
  const Replay replay = replayFile(GetParam());
  // Without frames the loops below would have nothing to check and the test would pass.
  ASSERT_FALSE(replay.frames.empty());
  const EvdevContactAssembler::Surface surface =
      EvdevContactAssembler::surfaceOf(replay.recording.info);
  // The latest stage of each contact, carried from frame to frame. Entries stay after a contact
  // has ended, so an index that comes back is treated as a new beginning.
  std::map<std::int32_t, std::uint32_t> lastStage;
  for (std::size_t f = 0; f < replay.frames.size(); ++f) {
    std::set<std::int32_t> inFrame;
    for (const MTTouch& touch : replay.frames[f]) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " contact " << touch.pathIndex);
      EXPECT_TRUE(inFrame.insert(touch.pathIndex).second) << "twice in one frame";
      const auto known = lastStage.find(touch.pathIndex);
      // A contact that is new, or that had ended, must start with the make-touch stage at the time
      // of this frame. After that it may be touching or out of range: make-touch, touching,
      // touching, out of range passes, while a second make-touch before the end fails.
      if (known == lastStage.end() || known->second == EvdevContactAssembler::kStageOutOfRange) {
        EXPECT_EQ(touch.stage, EvdevContactAssembler::kStageMakeTouch);
        EXPECT_DOUBLE_EQ(touch.timestamp, replay.times[f]);
      } else {
        EXPECT_TRUE(touch.stage == EvdevContactAssembler::kStageTouching ||
                    touch.stage == EvdevContactAssembler::kStageOutOfRange)
            << touch.stage;
      }
      lastStage[touch.pathIndex] = touch.stage;
      EXPECT_GE(touch.normalizedVector.position.x, 0.0f);
      EXPECT_LE(touch.normalizedVector.position.x, 1.0f);
      EXPECT_GE(touch.normalizedVector.position.y, 0.0f);
      EXPECT_LE(touch.normalizedVector.position.y, 1.0f);
      EXPECT_GE(touch.absoluteVector.position.x, 0.0f);
      // The small margin allows for floating-point rounding at the far edge of the surface.
      EXPECT_LE(touch.absoluteVector.position.x, surface.width + 0.01f);
      EXPECT_GE(touch.absoluteVector.position.y, 0.0f);
      EXPECT_LE(touch.absoluteVector.position.y, surface.height + 0.01f);
    }
    // A contact that is live and absent from a frame would have been lost.
    for (const auto& [id, stage] : lastStage) {
      if (stage != EvdevContactAssembler::kStageOutOfRange) {
        EXPECT_TRUE(inFrame.count(id)) << "contact " << id << " lost in " << f;
      }
    }
  }
  // No contact may still be down after the last frame.
  for (const auto& [id, stage] : lastStage)
    EXPECT_EQ(stage, EvdevContactAssembler::kStageOutOfRange) << "contact " << id;
}

INSTANTIATE_TEST_SUITE_P(Recordings, EveryRecording, ::testing::ValuesIn(evdevRecordings()),
                         [](const auto& info) {
                           std::string name = info.param.filename().string();
                           // Test names may hold only letters, digits and underscores, so
                           // "hold-3.events" would become "hold_3_events". The folder is not part
                           // of the name, so two recordings must not have file names that come out
                           // alike.
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The measured contents of each recording: frames, frames at each finger count, contacts.
struct Measured {
  const char* file;
  std::size_t frames;
  // Only the finger counts listed here are checked. For hold_3, 150 of the 152 frames must have
  // three fingers down, and nothing is said about the other two.
  std::map<std::size_t, int> framesWithLive;
  std::size_t contacts;
};

class RecordingContents : public NeedsRecordings, public ::testing::WithParamInterface<Measured> {};

TEST_P(RecordingContents, FramesAndFingerCountsAreThoseMeasured) {
  const Measured& measured = GetParam();
  const Replay replay = replayFile(kRecordings / measured.file);
  EXPECT_EQ(replay.frames.size(), measured.frames);
  for (const auto& [count, frames] : measured.framesWithLive) {
    EXPECT_EQ(replay.framesWithLive(count), frames) << count << " fingers";
  }
  EXPECT_EQ(replay.contactCount(), measured.contacts);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordingContents,
    ::testing::Values(
        // Two slots and BTN_TOOL_TRIPLETAP: the third finger is a hidden contact.
        Measured{"cypress-ps2/CyPS2 Cypress Trackpad.three_finger_tap.events", 6, {{3, 5}}, 3},
        Measured{"synaptics-t480/hold_3", 152, {{3, 150}}, 3},
        Measured{"synaptics-t480/hold_4", 174, {{4, 171}}, 4}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// --- The recordings through the whole application on the simulated machine -------------------

// The records tavrin-sim prints for a trace made from the recording with these settings on.
std::vector<nlohmann::json> runRecordingOnSimulatedMachine(
    const EvdevRecording& recording, const std::vector<std::string>& settings);

std::vector<nlohmann::json> runOnSimulatedMachine(const fs::path& recordingPath,
                                                  const std::vector<std::string>& settings) {
  std::string error;
  const std::optional<EvdevRecording> recording = readAnyRecording(recordingPath, error);
  EXPECT_TRUE(recording) << error;
  if (!recording) return {};
  return runRecordingOnSimulatedMachine(*recording, settings);
}

std::vector<nlohmann::json> runRecordingOnSimulatedMachine(
    const EvdevRecording& recording, const std::vector<std::string>& settings) {
  std::ostringstream trace;
  const TouchDeviceTraits traits = traitsOf(recording.info, "", std::nullopt);
  ContactTraceWriter writer(trace, recording.info, traits, settings, "replay test");
  EvdevContactAssembler assembler(recording.info, 1 << 17);
  std::vector<input_event> batch;
  for (const input_event& event : recording.events) {
    batch.push_back(event);
    const bool frame = assembler.process(event);
    if (event.type == EV_SYN && event.code == SYN_REPORT) {
      if (frame) writer.frame(assembler.frame(), assembler.frameTimestamp());
      writer.batch(batch);
      batch.clear();
    }
  }
  const fs::path tracePath =
      fs::temp_directory_path() / ("tavrin-replay-" + std::to_string(::getpid()) + ".jsonl");
  std::ofstream(tracePath) << trace.str();
  const std::string command =
      std::string(TAVRIN_SIM_PATH) + " --notifications --touch-events '" + tracePath.string() + "'";
  FILE* out = ::popen(command.c_str(), "r");
  std::string text;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(out), 0) << trace.str().substr(0, 2000);
  fs::remove(tracePath);
  std::vector<nlohmann::json> records;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty()) records.push_back(nlohmann::json::parse(line));
  }
  return records;
}

// The middle presses and releases the front application received.
std::vector<int> middleDeliveries(const std::vector<nlohmann::json>& records) {
  // Kept in the order of delivery, so comparing with {25, 26} asks for exactly one press followed
  // by one release.
  std::vector<int> types;
  for (const auto& record : records) {
    if (!record.contains("deliver")) continue;
    const int type = record["deliver"]["type"];
    if (type == 25 || type == 26) types.push_back(type);
  }
  return types;
}

// The largest finger count the trackers reported (touches that did not end in the event).
int mostTouches(const std::vector<nlohmann::json>& records) {
  int most = 0;
  for (const auto& record : records) {
    if (!record.contains("touchEvent")) continue;
    int down = 0;
    // Phase 8 marks a touch that ended in this event. Phases 2, 4 and 8 together count as two
    // fingers down.
    for (const auto& touch : record["touchEvent"]["touches"]) down += touch["phase"] != 8 ? 1 : 0;
    most = std::max(most, down);
  }
  return most;
}

struct GestureCase {
  const char* file;
  const char* setting;
  bool middleClick;  // the front application receives one middle press and release
  int fingers;       // the most touches the trackers report
};

class RecordedGesture : public NeedsRecordings,
                        public ::testing::WithParamInterface<GestureCase> {};

TEST_P(RecordedGesture, TheTrackersAndRecognizersSeeWhatWasRecorded) {
  const GestureCase& gesture = GetParam();
  if (!fs::exists(kRecordings / gesture.file)) GTEST_SKIP() << gesture.file << " is absent";
  const auto records = runOnSimulatedMachine(kRecordings / gesture.file, {gesture.setting});
  EXPECT_EQ(mostTouches(records), gesture.fingers);
  const std::vector<int> expected =
      gesture.middleClick ? std::vector<int>{25, 26} : std::vector<int>{};
  EXPECT_EQ(middleDeliveries(records), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Recordings, RecordedGesture,
    ::testing::Values(GestureCase{"cypress-ps2/CyPS2 Cypress Trackpad.three_finger_tap.events",
                                  "trackpadThreeTap", true, 3},
                      GestureCase{"cypress-ps2/CyPS2 Cypress Trackpad.two_finger_tap.events",
                                  "trackpadThreeTap", false, 2},
                      GestureCase{"cypress-ps2/CyPS2 Cypress Trackpad.three_finger_press.events",
                                  "trackpadThreeClick", true, 3},
                      GestureCase{"cypress-ps2/CyPS2 Cypress Trackpad.two_finger_press.events",
                                  "trackpadThreeClick", false, 2},
                      GestureCase{"synaptics-t480/hold_3", "trackpadThreeTap", false, 3},
                      GestureCase{"synaptics-t480/hold_4", "trackpadFourTap", false, 4},
                      GestureCase{"synaptics-t480/stroke_z_3", "trackpadThreeTap", false, 3},
                      GestureCase{"synaptics-t480/stroke_n_3", "trackpadThreeClick", false, 3},
                      GestureCase{"synaptics-t480/swipe_up_2", "trackpadThreeTap", false, 2},
                      // Protocol A: a one-, a two- and a three-finger click; the last is middle.
                      GestureCase{"../device-samples/apple-bcm5974/"
                                  "bcm5974.three-finger-click.events",
                                  "trackpadThreeClick", true, 3},
                      // Its description in a file of its own: one-finger touches.
                      GestureCase{"../device-samples/elantech-ps2/ETPS2 Elantech Touchpad.events",
                                  "trackpadThreeTap", false, 1},
                      // One finger resting on the mouse, no button: a touch, no click.
                      GestureCase{"../device-samples/apple-magic-mouse/Apple Touch Mouse.evemu",
                                  "mouseOneCenter", false, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The share of the trackers' touching reports that say "moved" (the rest say "stationary"): the
// velocity the frames carry tells resting fingers from travelling ones.
double movedShare(const std::vector<nlohmann::json>& records) {
  int moved = 0;
  int touching = 0;
  for (const auto& record : records) {
    if (!record.contains("touchEvent")) continue;
    for (const auto& touch : record["touchEvent"]["touches"]) {
      const int phase = touch["phase"];
      // Phase 2 is moved and phase 4 is stationary. Other phases count in neither total, so 2, 4,
      // 4 and 8 give one third.
      moved += phase == 2 ? 1 : 0;
      touching += phase == 2 || phase == 4 ? 1 : 0;
    }
  }
  // Without any touching reports the share is 0, which avoids dividing by zero.
  return touching == 0 ? 0 : static_cast<double>(moved) / touching;
}

using RecordedMotion = NeedsRecordings;

TEST_F(RecordedMotion, RestingFingersAreStationaryAndStrokesMove) {
  for (const char* hold : {"synaptics-t480/hold_3", "synaptics-t480/hold_4"}) {
    EXPECT_LT(movedShare(runOnSimulatedMachine(kRecordings / hold, {})), 0.05) << hold;
  }
  for (const char* stroke :
       {"synaptics-t480/stroke_z_3", "synaptics-t480/stroke_n_3", "synaptics-t480/swipe_up_2"}) {
    EXPECT_GT(movedShare(runOnSimulatedMachine(kRecordings / stroke, {})), 0.5) << stroke;
  }
}

// --- Hand-made streams of each family's sizes, through the whole application ------------------

// A device as its driver describes it: positions 0-4000 × 0-3000 at 40 units per mm unless said.
struct MadeDevice {
  const char* name;
  std::uint16_t bus, vendor, product;
  std::int32_t sizeMax;  // ABS_MT_TOUCH_MAJOR/MINOR maximum; 0: none
  bool mouse;
};

EvdevDeviceInfo describeMade(const MadeDevice& device) {
  EvdevDeviceInfo info;
  info.name = device.name;
  info.bustype = device.bus;
  info.vendor = device.vendor;
  info.product = device.product;
  info.types.set(EV_KEY);
  info.types.set(EV_ABS);
  info.keys.set(BTN_LEFT);
  info.axes[ABS_MT_SLOT] = {true, 0, 0, 15, 0};
  info.axes[ABS_MT_TRACKING_ID] = {true, 0, 0, 65535, 0};
  info.axes[ABS_MT_POSITION_X] = {true, 0, 0, 4000, 40};
  info.axes[ABS_MT_POSITION_Y] = {true, 0, 0, 3000, 40};
  if (device.sizeMax > 0) {
    info.axes[ABS_MT_TOUCH_MAJOR] = {true, 0, 0, device.sizeMax, 0};
    info.axes[ABS_MT_TOUCH_MINOR] = {true, 0, 0, device.sizeMax, 0};
  }
  if (device.mouse) {
    info.types.set(EV_REL);
    info.relative.set(REL_X);
    info.relative.set(REL_Y);
    info.keys.set(BTN_RIGHT);
  } else {
    info.properties.set(INPUT_PROP_BUTTONPAD);
    info.keys.set(BTN_TOOL_FINGER);
  }
  return info;
}

// A contact resting for the whole stream: normalized position (y = 0 nearest the user) and raw
// sizes.
struct Resting {
  float x, y;
  std::int32_t major, minor;
};

// The contacts land, rest 0.3 s, the button is pressed and released (0.1 s), they rest 0.1 s
// more and lift; a frame every 10 ms.
EvdevRecording restingClick(const MadeDevice& device, const std::vector<Resting>& contacts) {
  EvdevRecording recording;
  recording.info = describeMade(device);
  long usec = 0;
  const auto event = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
    recording.events.push_back(input_event{{usec / 1000000, usec % 1000000}, type, code, value});
  };
  const auto report = [&] {
    event(EV_SYN, SYN_REPORT, 0);
    usec += 10000;
  };
  for (std::size_t slot = 0; slot < contacts.size(); ++slot) {
    const Resting& c = contacts[slot];
    event(EV_ABS, ABS_MT_SLOT, static_cast<std::int32_t>(slot));
    event(EV_ABS, ABS_MT_TRACKING_ID, static_cast<std::int32_t>(slot + 10));
    event(EV_ABS, ABS_MT_POSITION_X, static_cast<std::int32_t>(c.x * 4000));
    event(EV_ABS, ABS_MT_POSITION_Y, static_cast<std::int32_t>((1 - c.y) * 3000));
    if (device.sizeMax > 0) {
      event(EV_ABS, ABS_MT_TOUCH_MAJOR, c.major);
      event(EV_ABS, ABS_MT_TOUCH_MINOR, c.minor);
    }
  }
  report();
  for (int frame = 0; frame < 50; ++frame) {
    if (frame == 30) event(EV_KEY, BTN_LEFT, 1);
    if (frame == 40) event(EV_KEY, BTN_LEFT, 0);
    // The sensor's noise: one unit back and forth, as a resting finger's position wavers.
    event(EV_ABS, ABS_MT_SLOT, 0);
    event(EV_ABS, ABS_MT_POSITION_X, static_cast<std::int32_t>(contacts[0].x * 4000) + frame % 2);
    report();
  }
  for (std::size_t slot = 0; slot < contacts.size(); ++slot) {
    event(EV_ABS, ABS_MT_SLOT, static_cast<std::int32_t>(slot));
    event(EV_ABS, ABS_MT_TRACKING_ID, -1);
  }
  report();
  return recording;
}

// What became of each contact (by its order of landing) in the last touch event it was seen in.
std::vector<std::string> lastVerdicts(const std::vector<nlohmann::json>& records) {
  std::map<std::int64_t, std::string> became;
  for (const auto& record : records) {
    const char* key = record.contains("touchEvent") ? "touchEvent" : "touchesWithdrawn";
    if (!record.contains(key) || !record[key].contains("contacts")) continue;
    for (const auto& contact : record[key]["contacts"]) {
      became[contact["id"].get<std::int64_t>()] = contact["became"].get<std::string>();
    }
  }
  std::vector<std::string> result;
  for (const auto& [id, verdict] : became) result.push_back(verdict);
  return result;
}

// A Magic Mouse finger of the size hid-magicmouse reports for an ordinary touch (484 × 236: the
// resting finger of the public Apple touch mouse recording) in the centre arms the centre click;
// a palm-sized contact (1000 × 600, beyond the 900 that libinput's quirks call a palm in the same
// driver's units) is withdrawn as too large and the press stays a left click.
TEST(MagicMouseSizes, AnOrdinaryFingerArmsTheMouseGesturesAndAPalmDoesNot) {
  const MadeDevice mouse{"Apple Magic Mouse", BUS_BLUETOOTH, 0x05AC, 0x030D, 1020, true};
  const auto finger = runRecordingOnSimulatedMachine(restingClick(mouse, {{0.5f, 0.5f, 484, 236}}),
                                                     {"mouseOneCenter"});
  EXPECT_EQ(middleDeliveries(finger), (std::vector<int>{25, 26}));
  EXPECT_EQ(lastVerdicts(finger), (std::vector<std::string>{"touch"}));

  const auto palm = runRecordingOnSimulatedMachine(restingClick(mouse, {{0.5f, 0.5f, 1000, 600}}),
                                                   {"mouseOneCenter"});
  EXPECT_EQ(middleDeliveries(palm), std::vector<int>{});
  EXPECT_EQ(lastVerdicts(palm), (std::vector<std::string>{"too large"}));
}

// On every pad family, three ordinary fingers clicking make the three-finger click; two fingers
// with a thumb resting near the edge (of the family's thumb size, elongated) do not, and the
// thumb is told as a resting thumb.
TEST(PadFamilySizes, ThreeFingersClickAndARestingThumbIsNoFinger) {
  struct Case {
    MadeDevice device;
    std::int32_t finger[2];  // raw sizes, sources in ContactScaleTableTest's families
    std::int32_t thumb[2];
  };
  for (const Case& c : std::vector<Case>{
           {{"Apple Inc. Magic Trackpad 2", BUS_BLUETOOTH, 0x004C, 0x0265, 1020, false},
            {500, 420},
            {800, 420}},
           {{"Apple Wireless Trackpad", BUS_BLUETOOTH, 0x05AC, 0x030E, 1020, false},
            {500, 420},
            {700, 380}},
           {{"bcm5974", BUS_USB, 0x05AC, 0x0249, 2048, false}, {630, 572}, {700, 420}},
           {{"Apple SPI Touchpad", BUS_SPI, 0x05AC, 0x0276, 5000, false}, {1000, 900}, {1400, 800}},
           {{"Synaptics TM3276-022", BUS_RMI, 0x06CB, 0x0000, 15, false}, {2, 2}, {4, 2}},
           {{"ELAN0501:00 04F3:3140 Touchpad", BUS_I2C, 0x04F3, 0x3140, 4000, false},
            {400, 300},
            {640, 320}},
       }) {
    SCOPED_TRACE(c.device.name);
    const auto fingers = runRecordingOnSimulatedMachine(
        restingClick(c.device, {{0.3f, 0.5f, c.finger[0], c.finger[1]},
                                {0.5f, 0.55f, c.finger[0], c.finger[1]},
                                {0.7f, 0.5f, c.finger[0], c.finger[1]}}),
        {"trackpadThreeClick"});
    EXPECT_EQ(middleDeliveries(fingers), (std::vector<int>{25, 26}));
    EXPECT_EQ(lastVerdicts(fingers), (std::vector<std::string>{"touch", "touch", "touch"}));
    const auto thumb = runRecordingOnSimulatedMachine(
        restingClick(c.device, {{0.4f, 0.5f, c.finger[0], c.finger[1]},
                                {0.6f, 0.55f, c.finger[0], c.finger[1]},
                                {0.3f, 0.15f, c.thumb[0], c.thumb[1]}}),
        {"trackpadThreeClick"});
    EXPECT_EQ(middleDeliveries(thumb), std::vector<int>{});
    EXPECT_EQ(lastVerdicts(thumb), (std::vector<std::string>{"touch", "touch", "resting thumb"}));
  }
}

// The middle button is written as the other button it is; the left one with the pad's pressure
// while it is down, and stage 0 at its release.
TEST(ContactTraceWriterButtons, TheMiddleButtonAndThePressureAreWritten) {
  const MadeDevice pad{"Apple Inc. Magic Trackpad 2", BUS_BLUETOOTH, 0x004C, 0x0265, 1020, false};
  EvdevDeviceInfo info = describeMade(pad);
  info.axes[ABS_MT_PRESSURE] = {true, 0, 0, 253, 0};
  std::ostringstream trace;
  ContactTraceWriter writer(trace, info, traitsOf(info, "", std::nullopt), {}, "buttons");
  MTTouch firm{};
  firm.stage = EvdevContactAssembler::kStageTouching;
  firm.zPressure = 0.8f;
  const auto batch = [&](std::uint16_t code, std::int32_t value, long usec) {
    const input_event events[] = {{{0, usec}, EV_KEY, code, value}};
    writer.frame(std::span<const MTTouch>(&firm, 1), static_cast<double>(usec) * 1e-6);
    writer.batch(events);
  };
  batch(BTN_MIDDLE, 1, 10000);
  batch(BTN_MIDDLE, 0, 20000);
  batch(BTN_LEFT, 1, 30000);
  batch(BTN_LEFT, 0, 40000);
  std::vector<std::string> written;
  std::istringstream lines(trace.str());
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\"mouse\"") != std::string::npos ||
        line.find("\"pressure\"") != std::string::npos) {
      written.push_back(line.substr(line.find(",\"") + 1));
    }
  }
  const std::string device =
      std::to_string(multitouchIdFor(traitsOf(info, "", std::nullopt)) & 0xFFFFFFFF);
  EXPECT_EQ(written,
            (std::vector<std::string>{
                "\"mouse\":{\"type\":\"otherDown\",\"button\":2,\"device\":" + device + "}}",
                "\"mouse\":{\"type\":\"otherUp\",\"button\":2,\"device\":" + device + "}}",
                "\"mouse\":{\"type\":\"leftDown\",\"device\":" + device + "}}",
                "\"pressure\":{\"stage\":2,\"pressure\":0.8,\"device\":" + device + "}}",
                "\"mouse\":{\"type\":\"leftUp\",\"device\":" + device + "}}",
                "\"pressure\":{\"stage\":0,\"pressure\":0,\"device\":" + device + "}}",
            }));
}

// A force click recorded on a force-sensing pad (the Magic Trackpad 2's ABS_MT_PRESSURE,
// 0-253): one finger presses the button, presses on past three quarters of the range and eases
// off before the release. The trace carries the pressure, so it replays as the force click.
TEST(RecordedForceClick, ReplaysAsTheForceClick) {
  const MadeDevice pad{"Apple Inc. Magic Trackpad 2", BUS_BLUETOOTH, 0x004C, 0x0265, 1020, false};
  EvdevRecording recording;
  recording.info = describeMade(pad);
  recording.info.axes[ABS_MT_PRESSURE] = {true, 0, 0, 253, 0};
  long usec = 0;
  const auto event = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
    recording.events.push_back(input_event{{0, usec}, type, code, value});
  };
  event(EV_ABS, ABS_MT_SLOT, 0);
  event(EV_ABS, ABS_MT_TRACKING_ID, 5);
  event(EV_ABS, ABS_MT_POSITION_X, 2000);
  event(EV_ABS, ABS_MT_POSITION_Y, 1500);
  event(EV_ABS, ABS_MT_TOUCH_MAJOR, 500);
  event(EV_ABS, ABS_MT_TOUCH_MINOR, 420);
  // Resting, clicking, pressing deeper, easing off, releasing; a frame every 10 ms.
  const std::vector<std::int32_t> pressures = {40,  40,  40,  40,  90, 120, 160, 200, 230,
                                               230, 230, 180, 120, 90, 60,  40,  40};
  for (std::size_t frame = 0; frame < pressures.size(); ++frame) {
    event(EV_ABS, ABS_MT_PRESSURE, pressures[frame]);
    if (frame == 4) event(EV_KEY, BTN_LEFT, 1);
    if (frame == 15) event(EV_KEY, BTN_LEFT, 0);
    event(EV_SYN, SYN_REPORT, 0);
    usec += 10000;
  }
  event(EV_ABS, ABS_MT_TRACKING_ID, -1);
  event(EV_SYN, SYN_REPORT, 0);

  const auto records = runRecordingOnSimulatedMachine(recording, {"trackpadOneForce"});
  EXPECT_EQ(middleDeliveries(records), (std::vector<int>{25, 26}));
  // Without pressure lines it would be an ordinary click.
  const auto clicked = runRecordingOnSimulatedMachine(recording, {"trackpadThreeClick"});
  EXPECT_EQ(middleDeliveries(clicked), std::vector<int>{});
}

}  // namespace
}  // namespace tavrin::linux_os
