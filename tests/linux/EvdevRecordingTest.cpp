/*
 * Feeds short recordings, written out as text, to readLibinputRecord() and readEvemu() through
 * string streams, and checks what comes back. A good recording gives an EvdevRecording, whose info
 * describes the device and whose events hold the stream in order. A bad one gives an empty
 * optional and leaves the reason in the caller's error string. The evemu test goes on to replay()
 * its recording, and the older dump is also passed to classify(), so changes in the readers can
 * show up in contact positions and device kind too.
 */
#include "Platform/linux/input/EvdevRecording.h"

#include "Platform/linux/input/TouchDeviceTraits.h"

#include <gtest/gtest.h>

#include <sstream>

namespace tavrin::linux_os {
namespace {

// The shape `libinput record` writes (two devices; the first is read).
constexpr const char* kLibinputRecord = R"(# libinput record
version: 1
ndevices: 2
libinput:
  version: "1.22.1"
system:
  kernel: "6.1.0"
devices:
- node: /dev/input/event7
  evdev:
    # Name: Test Touchpad
    name: "Test Touchpad"
    id: [24, 1739, 52710, 256]
    codes:
      0: [0, 1, 3, 4] # EV_SYN
      1: [272, 325, 330, 333] # EV_KEY
      3: [0, 1, 47, 53, 54, 57] # EV_ABS
    absinfo:
      0: [0, 1200, 0, 0, 12]
      1: [0, 800, 0, 0, 12]
      47: [0, 4, 0, 0, 0]
      53: [0, 1200, 0, 0, 12]
      54: [0, 800, 0, 0, 12]
      57: [0, 65535, 0, 0, 0]
    properties: [0, 2]
  hid: [0x05, 0x01]
  udev:
    properties:
    - ID_INPUT=1
    - ID_INPUT_TOUCHPAD=1
  events:
  # Current time is 10:00:00
  - evdev:
    - [  0,      0,   3,  57,     12] # EV_ABS / ABS_MT_TRACKING_ID  12
    - [  0,      0,   3,  53,    600] # EV_ABS / ABS_MT_POSITION_X  600
    - [  0,      0,   0,   0,      0] # ------------ SYN_REPORT (0) ---------- +0ms
  - evdev:
    - [  0,  12000,   3,  57,     -1] # EV_ABS / ABS_MT_TRACKING_ID  -1
    - [  0,  12000,   0,   0,      0] # ------------ SYN_REPORT (0) ---------- +12ms
- node: /dev/input/event3
  evdev:
    name: "Keyboard"
  events:
  - evdev:
    - [  0,  5000,   1,  30,      1]
)";

// The udev block of the sample has a properties list of its own, after the evdev one. The two
// property checks below hold only if the reader keeps the numbers 0 and 2 from the evdev block.
TEST(EvdevRecording, ReadsTheFirstDeviceOfALibinputRecording) {
  std::istringstream in(kLibinputRecord);
  std::string error;
  const std::optional<EvdevRecording> recording = readLibinputRecord(in, error);
  ASSERT_TRUE(recording) << error;
  const EvdevDeviceInfo& info = recording->info;
  EXPECT_EQ(info.name, "Test Touchpad");
  EXPECT_EQ(info.bustype, 24);
  EXPECT_EQ(info.vendor, 1739);
  EXPECT_TRUE(info.hasProperty(INPUT_PROP_POINTER));
  EXPECT_TRUE(info.hasProperty(INPUT_PROP_BUTTONPAD));
  EXPECT_TRUE(info.hasKey(BTN_TOOL_DOUBLETAP));
  // The slot axis (code 47) runs from 0 to 4, so the count is its maximum plus one.
  EXPECT_EQ(info.slotCount(), 5);
  EXPECT_EQ(info.axis(ABS_MT_POSITION_X).maximum, 1200);
  EXPECT_EQ(info.axis(ABS_MT_POSITION_X).resolution, 12);
  // Three events come from the first frame and two from the second. The keyboard's single key
  // event would make six. This is an ASSERT because the next lines index into the vector.
  ASSERT_EQ(recording->events.size(), 5u);
  EXPECT_EQ(recording->events[3].value, -1);
  EXPECT_EQ(recording->events[3].input_event_usec, 12000);
}

TEST(EvdevRecording, ReadsAnEvemuRecordingWithItsHeaderValues) {
  std::istringstream in(R"(# EVEMU 1.3
# Input device name: "Pad"
# Supported events:
#   Event type 3 (EV_ABS)
#     Event code 1 (ABS_Y)
#       Value      300
#     Event code 47 (ABS_MT_SLOT)
#       Value        2
#     Event code 54 (ABS_MT_POSITION_Y)
#       Value      111
N: Pad
I: 0018 06cb 0001 0000
P: 05 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 00 00 00 00 00 00 00 00
B: 01 20 00 00 00 00 00 00 00
A: 01 0 500 0 0 10
A: 2f 0 4 0 0 0
A: 35 0 1000 0 0 10
A: 36 0 500 0 0 10
A: 39 0 65535 0 0 0
E: 0.000001 0003 0039 0007	# EV_ABS / ABS_MT_TRACKING_ID   7
E: 0.000001 0000 0000 0000	# ------------ SYN_REPORT (0) ---------- +0ms
)");
  std::string error;
  const std::optional<EvdevRecording> recording = readEvemu(in, error);
  ASSERT_TRUE(recording) << error;
  // The identity fields are hexadecimal here, while the libinput format writes them in decimal:
  // 06cb is the 1739 of the test above.
  EXPECT_EQ(recording->info.vendor, 0x06cb);
  // The property byte 05 has bits 0 and 2 set, which are these two properties.
  EXPECT_TRUE(recording->info.hasProperty(INPUT_PROP_POINTER));
  EXPECT_TRUE(recording->info.hasProperty(INPUT_PROP_BUTTONPAD));
  // Each "B: 01" line carries eight bytes of the key mask, so the sixth line starts at byte 40,
  // bit 320. Its 20 hex is bit 5, which gives 320 + 5 = 325.
  EXPECT_TRUE(recording->info.hasKey(BTN_TOOL_FINGER));  // bit 325 of the key bytes
  // The "A:" lines carry ranges but no current value. These three values can come only from the
  // commented "Value" lines of the header.
  EXPECT_EQ(recording->info.axis(ABS_MT_SLOT).value, 2);
  EXPECT_EQ(recording->info.axis(ABS_Y).value, 300);
  EXPECT_EQ(recording->info.axis(ABS_MT_POSITION_Y).value, 111);
  ASSERT_EQ(recording->events.size(), 2u);
  EXPECT_EQ(recording->events[0].value, 7);
  // The time 0.000001 is in seconds, so it reads back as one microsecond.
  EXPECT_EQ(recording->events[0].input_event_usec, 1);

  // Played back: the contact lands in the header's current slot, where the pointer is.
  std::vector<float> ys;
  // The events set a tracking id and nothing else, so the position has to come from the header
  // values.
  replay(*recording, 0, [&](std::span<const platform::MTTouch> contacts, double, std::int32_t) {
    for (const auto& contact : contacts) ys.push_back(contact.normalizedVector.position.y);
  });
  ASSERT_EQ(ys.size(), 2u);  // began, then ended with the recording
  // The vertical position is ABS_Y scaled and turned upside down: 1 - 300/500 = 0.4. The slot axis
  // value 111 would give 1 - 111/500 = 0.778 instead.
  EXPECT_FLOAT_EQ(ys[0], 0.4f);
  EXPECT_FLOAT_EQ(ys[1], 0.4f);
}

// The older dump header (ChromiumOS's evdev logs): "# device:", the bitmasks as memory bytes
// and "# absinfo: code min max fuzz flat resolution", then evemu's "E:" lines.
TEST(EvdevRecording, ReadsTheOlderDumpHeader) {
  std::istringstream in(R"(# device: Atmel maXTouch Touchpad
# bit: 0B 00 00 00 00 00 00 00
# key: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 00 00 00 00 00 20 E4
# rel: 00
# abs: 03 00 00 01 00 80 E0 02
# led: 00
# prp: 05
# absinfo: 0 0 3000 0 0 40
# absinfo: 1 0 2000 0 0 40
# absinfo: 47 0 9 0 0 0
# absinfo: 53 0 3000 0 0 40
# absinfo: 54 0 2000 0 0 40
# absinfo: 57 0 65535 0 0 0
E: 1.000000 0003 0039 3
E: 1.000000 0003 0035 1500
E: 1.000000 0003 0036 1000
E: 1.000000 0000 0000 0
E: 1.010000 0003 0039 -1
E: 1.010000 0000 0000 0
)");
  std::string error;
  const std::optional<EvdevRecording> recording = readEvemu(in, error);
  ASSERT_TRUE(recording) << error;
  const EvdevDeviceInfo& info = recording->info;
  EXPECT_EQ(info.name, "Atmel maXTouch Touchpad");
  EXPECT_TRUE(info.hasProperty(INPUT_PROP_POINTER));
  EXPECT_TRUE(info.hasProperty(INPUT_PROP_BUTTONPAD));
  EXPECT_TRUE(info.hasKey(BTN_LEFT));
  EXPECT_TRUE(info.hasKey(BTN_TOOL_FINGER));
  EXPECT_EQ(info.slotCount(), 10);
  EXPECT_EQ(info.axis(ABS_MT_POSITION_X).maximum, 3000);
  EXPECT_EQ(info.axis(ABS_MT_POSITION_X).resolution, 40);
  EXPECT_EQ(classify(info), TouchDeviceKind::touchpad);
  // Four events put the contact down, counting its SYN_REPORT, and two lift it. The header lines
  // add none.
  EXPECT_EQ(recording->events.size(), 6u);

  std::istringstream badAxis("# device: Pad\n# absinfo: 53 0 x 0 0 40\n");
  EXPECT_FALSE(readEvemu(badAxis, error));
  EXPECT_EQ(error, "line 2: bad absinfo (code min max fuzz flat resolution)");
}

// A recording of events alone names what is missing; a line without end or with binary data
// is refused at once.
TEST(EvdevRecording, EventsAloneAndEndlessLinesAreRefusedWithTheReason) {
  std::string error;
  std::istringstream eventsAlone("E: 0.1 0003 0035 10\nE: 0.1 0000 0000 0\n");
  EXPECT_FALSE(readEvemu(eventsAlone, error));
  EXPECT_EQ(error,
            "line 0: evemu events without a device description (no \"N:\" line); give the "
            "description (evemu-describe's .desc file) with --description");
  // One character over the limit and no newline anywhere.
  std::istringstream endless(std::string(kLongestRecordingLine + 1, 'E'));
  EXPECT_FALSE(readEvemu(endless, error));
  EXPECT_EQ(error, "line 1: longer than 4096 characters, not a recording");
  // The length is given because a plain C string would end at the first NUL: "N: Pad" and its
  // newline are 7 characters, the two NULs make 9.
  std::istringstream binary(std::string("N: Pad\n\0\0", 9));
  EXPECT_FALSE(readLibinputRecord(binary, error));
  EXPECT_EQ(error, "line 2: binary data, not a recording");
}

TEST(EvdevRecording, MalformedLinesAreNamed) {
  std::string error;
  // The event code zz is not hexadecimal. The valid "N:" line before it shows that the message
  // counts lines rather than events.
  std::istringstream badEvent("N: Pad\nE: 0.1 0003 zz 1\n");
  EXPECT_FALSE(readEvemu(badEvent, error));
  EXPECT_EQ(error, "line 2: bad event");
  std::istringstream notEvemu("hello\n");
  EXPECT_FALSE(readEvemu(notEvemu, error));
  // A devices list with no entry is refused too. Here, as for the plain text above and the missing
  // path below, the test fixes the refusal but not its wording.
  std::istringstream noDevice("version: 1\ndevices:\n");
  EXPECT_FALSE(readLibinputRecord(noDevice, error));
  EXPECT_FALSE(readRecordingFile("/nonexistent/recording", error));
}

}  // namespace
}  // namespace tavrin::linux_os
