/*
 * Checks how raw evdev readings become contact records with sizes in millimetres. A
 * ContactScaleTable picks the entry that fits a device description, and an EvdevContactAssembler
 * built from the same description applies it to the events it is fed; the mapped sizes are then
 * held against the large-contact and thumb limits. Further tests lay a user's override text over
 * the built-in table and read the errors for malformed text. The last part feeds reports without
 * slots, where one assembler must see all reports of a case in order, because a contact's path
 * depends on the positions before it.
 */
#include "Platform/linux/input/ContactScaleTable.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "Platform/linux/input/EvdevContactAssembler.h"

namespace tavrin::linux_os {
namespace {

using platform::MTTouch;

// The engine's limits, which the mapped sizes must meet as on its reference platform.
constexpr float kLargeMinor = 8.0f;
constexpr float kLargeMajor = 18.0f;
// Both axes must pass their limit, so a long but narrow contact isn't large. With bcm5974's 800/18
// units per millimetre, the thumb 700 x 420 is 15.75 x 9.45 mm: its minor axis is above 8 but its
// major is under 18. The palm 900 x 700 is 20.25 x 15.75 mm and passes both.
bool isLarge(const MTTouch& c) {
  return c.minorAxis > kLargeMinor && c.majorAxis > kLargeMajor;
}
bool isThumbShaped(const MTTouch& c) {
  // The unit cancels out here, so this test depends only on the raw sizes and not on the scale. A
  // thumb of 700 x 420 gives 1.67; a finger of 630 x 572 gives 1.10 and falls below the range.
  const float ratio = c.majorAxis / c.minorAxis;
  return ratio > 1.3f && ratio < 3.0f;
}

// A device of one family as its driver describes it.
struct Family {
  const char* name;  // the entry expected
  const char* deviceName;
  std::uint16_t bus, vendor, product;
  // 0 leaves both size axes out of the description, and the test then stops after the finger
  // checks.
  std::int32_t sizeMax;      // ABS_MT_TOUCH_MAJOR/MINOR maximum
  std::int32_t pressureMax;  // 0: no ABS_MT_PRESSURE
  // Chooses between relative X/Y axes and the button pad property in describe(), so that a mouse
  // and a trackpad from one vendor can be told apart by more than their ids.
  bool mouse;
  // Raw sizes (major, minor) of an ordinary finger, a resting thumb and a palm, and a pressure
  // of a resting finger, each with its source.
  std::int32_t finger[2], thumb[2], palm[2];
  // Sent with the thumb and the palm as well, so between the three contacts only the sizes differ.
  // It is 0 in the families that have no pressure axis.
  std::int32_t fingerPressure;
};

// Builds only as much of a device as the table and the assembler are tested on. In each axis the
// last three numbers are the minimum, the maximum and the resolution in units per millimetre, with
// 0 for no resolution.
EvdevDeviceInfo describe(const Family& family) {
  EvdevDeviceInfo info;
  info.name = family.deviceName;
  info.bustype = family.bus;
  info.vendor = family.vendor;
  info.product = family.product;
  // Having a slot axis makes this a protocol B device, whose contacts are told apart by slot;
  // protocolADevice() below leaves it out.
  info.axes[ABS_MT_SLOT] = {true, 0, 0, 15, 0};
  info.axes[ABS_MT_TRACKING_ID] = {true, 0, 0, 65535, 0};
  info.axes[ABS_MT_POSITION_X] = {true, 0, 0, 4000, 40};
  info.axes[ABS_MT_POSITION_Y] = {true, 0, 0, 3000, 40};
  // An axis that the driver doesn't report has to stay absent rather than be given a maximum of 0,
  // since absence is what tells the code that there are no sizes to scale.
  if (family.sizeMax > 0) {
    info.axes[ABS_MT_TOUCH_MAJOR] = {true, 0, 0, family.sizeMax, 0};
    info.axes[ABS_MT_TOUCH_MINOR] = {true, 0, 0, family.sizeMax, 0};
  }
  if (family.pressureMax > 0) info.axes[ABS_MT_PRESSURE] = {true, 0, 0, family.pressureMax, 0};
  if (family.mouse) {
    info.relative.set(REL_X);
    info.relative.set(REL_Y);
  } else {
    info.properties.set(INPUT_PROP_BUTTONPAD);
  }
  return info;
}

// The record the assembler makes of one contact of these raw sizes and pressure.
MTTouch contactOf(const EvdevDeviceInfo& info, std::int32_t major, std::int32_t minor,
                  std::int32_t pressure) {
  // A new assembler for each contact, so that a thumb or palm isn't taken for a movement of the
  // finger measured before it.
  EvdevContactAssembler assembler(info, 0);
  const auto abs = [&](unsigned code, std::int32_t value) {
    assembler.process(input_event{{0, 0}, EV_ABS, static_cast<std::uint16_t>(code), value});
  };
  abs(ABS_MT_SLOT, 0);
  abs(ABS_MT_TRACKING_ID, 1);
  abs(ABS_MT_POSITION_X, 2000);
  abs(ABS_MT_POSITION_Y, 1500);
  // Sizes and pressure are sent even for a family without those axes, as zeros in this table's
  // rows.
  abs(ABS_MT_TOUCH_MAJOR, major);
  abs(ABS_MT_TOUCH_MINOR, minor);
  abs(ABS_MT_PRESSURE, pressure);
  // Nothing is complete until SYN_REPORT; process() returns true for the event that finishes a
  // frame, and frame() is read only after that.
  EXPECT_TRUE(assembler.process(input_event{{0, 10000}, EV_SYN, SYN_REPORT, 0}));
  return assembler.frame()[0];
}

class FamilySizes : public ::testing::TestWithParam<Family> {};

// An ordinary finger is no large contact and counts by its pressure; a resting thumb is longer
// than wide and no palm; a palm is large.
TEST_P(FamilySizes, FingersThumbsAndPalmsLandWhereTheLimitsExpectThem) {
  const Family& family = GetParam();
  const EvdevDeviceInfo info = describe(family);
  // The entry is checked first, because the sizes below could land within the limits by chance
  // with another family's scale.
  EXPECT_EQ(ContactScaleTable::builtIn().scaleFor(info).family, family.name);

  const MTTouch finger = contactOf(info, family.finger[0], family.finger[1], family.fingerPressure);
  EXPECT_FALSE(isLarge(finger)) << finger.majorAxis << " x " << finger.minorAxis;
  // Must hold for the families without pressure too, where the raw value sent is 0: a finger there
  // still has to count as touching.
  EXPECT_GE(finger.zTotal, 0.4f);
  if (family.sizeMax == 0) return;    // no sizes: thumbs are known by position alone
  EXPECT_GT(finger.majorAxis, 3.0f);  // millimetres, not a sliver
  const MTTouch thumb = contactOf(info, family.thumb[0], family.thumb[1], family.fingerPressure);
  EXPECT_FALSE(isLarge(thumb)) << thumb.majorAxis << " x " << thumb.minorAxis;
  EXPECT_TRUE(isThumbShaped(thumb)) << thumb.majorAxis << " x " << thumb.minorAxis;
  const MTTouch palm = contactOf(info, family.palm[0], family.palm[1], family.fingerPressure);
  EXPECT_TRUE(isLarge(palm)) << palm.majorAxis << " x " << palm.minorAxis;
}

// Each row follows the field order of Family, with sizes given as major, then minor. A new row has
// to keep finger, thumb and palm on their sides of the limits after scaling, and its first string
// has to equal the name of the table's entry.
INSTANTIATE_TEST_SUITE_P(
    Families, FamilySizes,
    ::testing::Values(
        // hid-magicmouse, sizes 0-1020. Finger: the public Apple touch mouse recording's resting
        // finger (484 x 236). Thumb: libinput's Magic Trackpad thumb size 700-800 long, half as
        // wide. Palm: beyond libinput's palm size 900.
        Family{"Magic Mouse",
               "Apple Magic Mouse",
               BUS_BLUETOOTH,
               0x05AC,
               0x030D,
               1020,
               0,
               true,
               {484, 236},
               {750, 380},
               {1000, 600},
               0},
        Family{"Magic Mouse 2",
               "Magic Mouse 2",
               BUS_BLUETOOTH,
               0x004C,
               0x0269,
               1020,
               0,
               true,
               {484, 236},
               {750, 380},
               {1000, 600},
               0},
        Family{"Magic Trackpad",
               "Apple Wireless Trackpad",
               BUS_BLUETOOTH,
               0x05AC,
               0x030E,
               1020,
               0,
               false,
               {500, 420},
               {700, 380},
               {950, 600},
               0},
        // Pressure 0-253: a resting finger well above the 10% mark (libinput's palm pressure is
        // 190).
        Family{"Magic Trackpad 2",
               "Apple Inc. Magic Trackpad 2",
               BUS_BLUETOOTH,
               0x004C,
               0x0265,
               1020,
               253,
               false,
               {500, 420},
               {800, 420},
               {950, 600},
               60},
        // bcm5974, widths 0-2048. Finger: the public MacBook three-finger click's median and
        // 90th percentile (528, 630). Palm: libinput's 800 for Apple's USB pads.
        Family{"bcm5974",
               "bcm5974",
               BUS_USB,
               0x05AC,
               0x0249,
               2048,
               0,
               false,
               {630, 572},
               {700, 420},
               {900, 700},
               0},
        // SPI and MacBookPro11,2: libinput's palm size 1600.
        Family{"Apple SPI",
               "Apple SPI Touchpad",
               BUS_SPI,
               0x05AC,
               0x0276,
               5000,
               0,
               false,
               {1000, 900},
               {1400, 800},
               {1800, 1200},
               0},
        // RMI4 widths 0-15 in sensor pitches; the T480 recordings' fingers are 1-2.
        Family{"Synaptics RMI4",
               "Synaptics TM3276-022",
               BUS_RMI,
               0x06CB,
               0x0000,
               15,
               255,
               false,
               {2, 2},
               {4, 2},
               {6, 4},
               67},
        // PS/2 pads without sizes; Cypress fingers land at 18 and more (libinput: 10 counts).
        Family{"CyPS/2 Cypress Trackpad",
               "CyPS/2 Cypress Trackpad",
               BUS_I8042,
               0x0002,
               0x0011,
               0,
               255,
               false,
               {0, 0},
               {0, 0},
               {0, 0},
               18},
        // hid-multitouch: the kernel's definition, surface units (40 per mm here).
        Family{"default",
               "ELAN0501:00 04F3:3140 Touchpad",
               BUS_I2C,
               0x04F3,
               0x3140,
               4000,
               255,
               false,
               {400, 300},
               {640, 320},
               {1000, 600},
               60}),
    [](const auto& info) {
      // GoogleTest accepts only letters, digits and underscores in a parameter's name, so "CyPS/2
      // Cypress Trackpad" turns into "CyPS_2_Cypress_Trackpad". Names must still differ after this
      // replacement, or the suite won't register.
      std::string name = info.param.name;
      for (char& c : name) {
        // The cast keeps a negative char from reaching isalnum, which is undefined for such
        // values.
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
      }
      return name;
    });

TEST(ContactScaleTable, AUserFileOverridesWhatItSetsAndKeepsTheRest) {
  std::istringstream text(R"(# my mouse reads large
[My Magic Mouse]
MatchVendor=0x05AC
MatchProduct=0x030D
SizeUnitsPerMm = 60

[Everything on SPI]
MatchBus=0x1C
LightPressure=12.5
)");
  std::string error;
  // Returns no table when the text is refused and puts the reason into error, which the assertion
  // prints.
  const std::optional<ContactScaleTable> table = ContactScaleTable::withOverrides(text, error);
  ASSERT_TRUE(table) << error;
  EvdevDeviceInfo mouse;
  mouse.vendor = 0x05AC;
  mouse.product = 0x030D;
  // The setting with blanks around its '=' is read like the others. The pressure stays 0, as the
  // section sets none.
  EXPECT_EQ(table->scaleFor(mouse), (ContactScale{"My Magic Mouse", 60, 0}));
  EvdevDeviceInfo spi;
  spi.bustype = BUS_SPI;
  spi.vendor = 0x05AC;
  // Name and pressure come from the user's section, while the size scale is still the built-in
  // 1600/18 for SPI, about 88.9 units per millimetre. MatchBus=0x1C is BUS_SPI. The vendor also
  // fits the first section, but the product doesn't, and a section applies only if all its Match
  // lines fit.
  EXPECT_EQ(table->scaleFor(spi), (ContactScale{"Everything on SPI", 1600.0f / 18.0f, 12.5f}));
  EvdevDeviceInfo other;
  other.name = "Some pad";
  // Neither section fits this device, so it gets the built-in fallback, whose two zeros mean that
  // no fixed scale is set.
  EXPECT_EQ(table->scaleFor(other), (ContactScale{"default", 0, 0}));
}

TEST(ContactScaleTable, ABrokenUserFileIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  for (const Case& c : std::vector<Case>{
           {"MatchVendor=1\n", "line 1: a setting before the first [section]"},
           {"[a]\nMatchVendor=0x10000\nLightPressure=1\n",
            "line 2: MatchVendor must be a number from 0 to 0xFFFF, not \"0x10000\""},
           {"[a]\nMatchVendor=-1\nLightPressure=1\n",
            "line 2: MatchVendor must be a number from 0 to 0xFFFF, not \"-1\""},
           {"[a]\nMatchName=x\nSizeUnitsPerMm=0\n",
            "line 3: SizeUnitsPerMm must be a number above 0, not \"0\""},
           {"[a]\nMatchName=x\nSizeUnitsPerMm=nan\n",
            "line 3: SizeUnitsPerMm must be a number above 0, not \"nan\""},
           {"[a]\nMatchName=x\nLightPressure=5 g\n",
            "line 3: LightPressure must be a number above 0, not \"5 g\""},
           {"[a]\nMatchName=x\nMatchName=y\n", "line 3: MatchName is set twice"},
           {"[a]\nMatchName=x\nPalmSize=9\n",
            "line 3: unknown key \"PalmSize\" (known: MatchBus, MatchVendor, MatchProduct, "
            "MatchName, SizeUnitsPerMm, LightPressure)"},
           {"[a]\nSizeUnitsPerMm=4\n[b]\n", "line 1: the section has no Match line"},
           {"[a]\nMatchBus=3\n",
            "line 1: the section sets neither SizeUnitsPerMm nor LightPressure"},
           {"[a\n", "line 1: a section is [name]"},
           {"[a]\njust words\n", "line 2: expected Key=value"},
       }) {
    std::istringstream text(c.text);
    std::string error;
    EXPECT_FALSE(ContactScaleTable::withOverrides(text, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
  }
  std::string error;
  // Having no override file is the normal case and gives a table, unlike a file that is there but
  // malformed.
  EXPECT_TRUE(ContactScaleTable::withOverrideFile("/nonexistent/touch-devices.conf", error))
      << "a missing file is the built-in table";
}

// --- Protocol A: contacts without slots get them by nearest position ---------------------------

EvdevDeviceInfo protocolADevice() {
  // Without ABS_MT_SLOT or a tracking id, the assembler has to take this as a protocol A device,
  // which assemble() checks. The X range of -4620 to 5140 spans 9760 units and the Y range of -150
  // to 6600 spans 6750; the expected positions below are worked out from these spans.
  EvdevDeviceInfo info;
  info.name = "bcm5974";
  info.bustype = BUS_USB;
  info.vendor = 0x05AC;
  info.product = 0x0249;
  info.keys.set(BTN_TOOL_FINGER);
  info.properties.set(INPUT_PROP_BUTTONPAD);
  info.axes[ABS_MT_POSITION_X] = {true, 0, -4620, 5140, 0};
  info.axes[ABS_MT_POSITION_Y] = {true, 0, -150, 6600, 0};
  info.axes[ABS_MT_TOUCH_MAJOR] = {true, 0, 0, 2048, 0};
  return info;
}

struct Point {
  std::int32_t x, y;
};
// One report: the contacts in the order the device sends them.
using Report = std::vector<Point>;

// What each report became: for every contact of the report, in the report's order, the path
// index it was given (ends not listed), and the path indexes that ended.
struct Assembled {
  // The outer index is the report and the inner one the contact. A path of -1 means that no
  // contact of the frame was found at that position.
  std::vector<std::vector<std::int32_t>> paths;
  std::vector<std::vector<std::int32_t>> ended;
};

Assembled assemble(const std::vector<Report>& reports) {
  // One assembler for the whole sequence: it is the memory of the previous report that lets a
  // contact keep its path.
  EvdevContactAssembler assembler(protocolADevice(), 0);
  EXPECT_TRUE(assembler.protocolA());
  Assembled result;
  int usec = 0;
  for (const Report& report : reports) {
    // Events of one report share a time stamp, and the next report comes 8 ms later.
    const auto send = [&](std::uint16_t type, std::uint16_t code, std::int32_t value) {
      return assembler.process(input_event{{0, usec}, type, code, value});
    };
    for (const Point& point : report) {
      send(EV_ABS, ABS_MT_TOUCH_MAJOR, 500);
      send(EV_ABS, ABS_MT_POSITION_X, point.x);
      send(EV_ABS, ABS_MT_POSITION_Y, point.y);
      // Closes one contact, so the values sent next belong to another one. Without it the points
      // of a report would run together into one contact.
      send(EV_SYN, SYN_MT_REPORT, 0);
    }
    // In protocol A a lone SYN_MT_REPORT is how a device says that nothing touches any more; a
    // bare SYN_REPORT would carry no word about contacts.
    if (report.empty()) send(EV_SYN, SYN_MT_REPORT, 0);
    const bool frame = send(EV_SYN, SYN_REPORT, 0);
    usec += 8000;
    std::vector<std::int32_t> paths(report.size(), -1);
    std::vector<std::int32_t> ended;
    if (frame) {
      for (const MTTouch& c : assembler.frame()) {
        // A contact that has ended appears in the frame once more with this stage. It has no point
        // in the current report, so it is listed apart and never matched by position.
        if (c.stage == EvdevContactAssembler::kStageOutOfRange) {
          ended.push_back(c.pathIndex);
          continue;
        }
        // The report's contact at this position.
        for (std::size_t i = 0; i < report.size(); ++i) {
          // Does the same normalisation as the assembler: x = 260 gives 4880 / 9760 = 0.5. Only x
          // is compared, so the points of one report need different x values; the tolerance of
          // 1e-4 is just under one unit of the 9760.
          const float x = (static_cast<float>(report[i].x) + 4620) / 9760;
          if (std::abs(c.normalizedVector.position.x - x) < 1e-4f) paths[i] = c.pathIndex;
        }
      }
    }
    result.paths.push_back(paths);
    result.ended.push_back(ended);
  }
  return result;
}

TEST(ProtocolA, ContactsKeepTheirPathByNearestPosition) {
  struct Case {
    const char* what;
    std::vector<Report> reports;
    Assembled expected;
  };
  // Traced for the fourth case: the first finger gets path 0, the one at 4000 gets path 1, and in
  // the third report the order 4005, 10, -3000 gives 1, 0, 2. The last case shows that a path
  // isn't handed out again at once: the same position after a lift gets path 1, not 0.
  const std::vector<Case> cases = {
      {"two fingers sent in the other order keep their paths",
       {{{0, 1000}, {3000, 1000}}, {{3010, 1010}, {10, 1010}}},
       {{{0, 1}, {1, 0}}, {{}, {}}}},
      {"the finger that lifts is the one that ends, whichever comes first",
       {{{0, 1000}, {3000, 1000}}, {{2990, 1000}}},
       {{{0, 1}, {1}}, {{}, {0}}}},
      {"a report without contacts ends them all",
       {{{0, 1000}, {3000, 1000}}, {}},
       {{{0, 1}, {}}, {{}, {0, 1}}}},
      {"a new finger gets a new path beside the ones that stay",
       {{{0, 1000}}, {{5, 1000}, {4000, 5000}}, {{4005, 5000}, {10, 1000}, {-3000, 200}}},
       {{{0}, {0, 1}, {1, 0, 2}}, {{}, {}, {}}}},
      {"a finger lifted and put down again is a new contact",
       {{{0, 1000}}, {}, {{0, 1000}}},
       {{{0}, {}, {1}}, {{}, {0}, {}}}},
  };
  for (const Case& c : cases) {
    const Assembled got = assemble(c.reports);
    // Paths and ends are compared apart, since a lifted finger could be reported as ended while
    // the remaining one took over its path.
    EXPECT_EQ(got.paths, c.expected.paths) << c.what;
    EXPECT_EQ(got.ended, c.expected.ended) << c.what;
  }
}

TEST(ProtocolA, SizesAndPositionsComeFromTheDescription) {
  EvdevContactAssembler assembler(protocolADevice(), 0);
  // These events describe one contact but leave the frame open; the SYN_REPORT after the loop
  // completes it.
  for (const input_event& event : std::vector<input_event>{
           {{0, 0}, EV_ABS, ABS_MT_TOUCH_MAJOR, 528},
           {{0, 0}, EV_ABS, ABS_MT_POSITION_X, 260},
           {{0, 0}, EV_ABS, ABS_MT_POSITION_Y, 3225},
           {{0, 0}, EV_SYN, SYN_MT_REPORT, 0},
       }) {
    assembler.process(event);
  }
  ASSERT_TRUE(assembler.process(input_event{{0, 1}, EV_SYN, SYN_REPORT, 0}));
  const MTTouch& c = assembler.frame()[0];
  // 528 / 44.44 is 11.88 mm. The scale comes from the table through the device's description, as
  // no table is passed to the assembler.
  EXPECT_FLOAT_EQ(c.majorAxis, 528.0f / (800.0f / 18.0f));  // bcm5974's entry
  // The point is the middle of both ranges: (260 + 4620) / 9760 and (3225 + 150) / 6750 are both
  // 0.5. An offset left out for the negative minimum would show here.
  EXPECT_NEAR(c.normalizedVector.position.x, 0.5f, 1e-6f);
  EXPECT_NEAR(c.normalizedVector.position.y, 0.5f, 1e-6f);
}

}  // namespace
}  // namespace tavrin::linux_os
