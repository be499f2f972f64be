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
  std::vector<std::vector<MTTouch>> frames;
  std::vector<double> times;

  // Frames with exactly `count` contacts on the surface (ends not counted).
  int framesWithLive(std::size_t count) const {
    int frames = 0;
    for (const auto& frame : this->frames) {
      std::size_t live = 0;
      for (const MTTouch& touch : frame)
        live += touch.stage != EvdevContactAssembler::kStageOutOfRange ? 1 : 0;
      frames += live == count ? 1 : 0;
    }
    return frames;
  }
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
  std::optional<EvdevRecording> recording = readRecordingFile(path.string(), error);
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

std::vector<fs::path> evdevRecordings() {
  std::vector<fs::path> found;
  if (!fs::is_directory(kRecordings)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(kRecordings)) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "SOURCES.md" || entry.path().extension() == ".hid") continue;
    found.push_back(entry.path());
  }
  std::sort(found.begin(), found.end());
  return found;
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
  ASSERT_FALSE(replay.frames.empty());
  const EvdevContactAssembler::Surface surface =
      EvdevContactAssembler::surfaceOf(replay.recording.info);
  std::map<std::int32_t, std::uint32_t> lastStage;
  for (std::size_t f = 0; f < replay.frames.size(); ++f) {
    std::set<std::int32_t> inFrame;
    for (const MTTouch& touch : replay.frames[f]) {
      SCOPED_TRACE(testing::Message() << "frame " << f << " contact " << touch.pathIndex);
      EXPECT_TRUE(inFrame.insert(touch.pathIndex).second) << "twice in one frame";
      const auto known = lastStage.find(touch.pathIndex);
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
  for (const auto& [id, stage] : lastStage)
    EXPECT_EQ(stage, EvdevContactAssembler::kStageOutOfRange) << "contact " << id;
}

INSTANTIATE_TEST_SUITE_P(Recordings, EveryRecording, ::testing::ValuesIn(evdevRecordings()),
                         [](const auto& info) {
                           std::string name = info.param.filename().string();
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// The measured contents of each recording: frames, frames at each finger count, contacts.
struct Measured {
  const char* file;
  std::size_t frames;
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
std::vector<nlohmann::json> runOnSimulatedMachine(const fs::path& recordingPath,
                                                  const std::vector<std::string>& settings) {
  std::string error;
  const std::optional<EvdevRecording> recording = readRecordingFile(recordingPath.string(), error);
  EXPECT_TRUE(recording) << error;
  if (!recording) return {};
  std::ostringstream trace;
  const TouchDeviceTraits traits = traitsOf(recording->info, "", std::nullopt);
  ContactTraceWriter writer(trace, recording->info, traits, settings, "replay test");
  EvdevContactAssembler assembler(recording->info, 1 << 17);
  std::vector<input_event> batch;
  for (const input_event& event : recording->events) {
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
                      GestureCase{"synaptics-t480/swipe_up_2", "trackpadThreeTap", false, 2}),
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
      moved += phase == 2 ? 1 : 0;
      touching += phase == 2 || phase == 4 ? 1 : 0;
    }
  }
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

}  // namespace
}  // namespace tavrin::linux_os
