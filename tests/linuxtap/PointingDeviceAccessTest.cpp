/*
 * Checks how an input node's capabilities turn into udev-style properties, a grant or a refusal,
 * and the text of a udev rule. The capability sets are either built by hand through deviceWith or
 * read from recordings on disk, then passed to classify and granted. Further tests compare the
 * per-code typing test with the sorted list of typing keys, and pin the wording of refusals. The
 * last test reads the shipped rules file, compares it with the generated text, and runs it through
 * a small interpreter for each combination of the four properties.
 */
#include "Platform/linux/input/PointingDeviceAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <sstream>

#include "Platform/linux/input/EvdevRecording.h"

namespace tavrin::linux_os {
namespace {

// What a node's capabilities are, written the way the kernel reports them.
struct Capabilities {
  // An initializer_list refers to an array it does not own. The braced lists in these tests last
  // for the deviceWith call that uses them, so a Capabilities should not be kept beyond that
  // expression.
  std::initializer_list<unsigned> keys;
  std::initializer_list<unsigned> relative;
  std::initializer_list<unsigned> absolute;
  std::initializer_list<unsigned> properties;
  // A case names its bus only where it is not USB. The bus can decide the result by itself: three
  // buttons with REL_X and REL_Y are expected to be a mouse on USB but nothing on I2C.
  std::uint16_t bus = BUS_USB;
};

EvdevDeviceInfo deviceWith(const Capabilities& caps) {
  EvdevDeviceInfo info;
  info.bustype = caps.bus;
  for (unsigned code : caps.keys) info.keys.set(code);
  for (unsigned code : caps.relative) info.relative.set(code);
  // Only the presence of an axis is recorded. Its range and resolution keep their defaults, so no
  // case here can depend on them.
  for (unsigned code : caps.absolute) info.axes[code].present = true;
  for (unsigned code : caps.properties) info.properties.set(code);
  return info;
}

// The keys from KEY_ESC up to `last`: a full keyboard's first rows, or part of them.
std::vector<unsigned> keysUpTo(unsigned last) {
  std::vector<unsigned> keys;
  // The range includes both ends. KEY_ESC is 1 and KEY_KPDOT is 83, so that call yields 83 codes
  // and leaves out the reserved code 0. It thereby covers codes 1 to 31, all of which udev's
  // input_id wants before it calls a node a keyboard.
  for (unsigned code = KEY_ESC; code <= last; ++code) keys.push_back(code);
  return keys;
}

// Being at namespace scope, the list's backing array lives as long as the program, so copying the
// list into a Capabilities leaves nothing dangling.
constexpr std::initializer_list<unsigned> kMultitouchAxes = {
    ABS_X, ABS_Y, ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y};

// Real devices' capability sets, each from the driver or description named, with the properties
// udev's input_id gives them and whether the access rule grants the node.
TEST(PointingDeviceAccess, RealDevicesAreGrantedExactlyWhenTheyPointAndAreNoKeyboard) {
  struct Case {
    const char* device;  // and where its capabilities come from
    EvdevDeviceInfo info;
    InputIdProperties expected;
    // Kept apart from the expected properties because they do not settle the answer. The mouse
    // with media keys and the one with macro keys both classify as key and mouse, yet only the
    // first is granted.
    bool granted;
  };
  EvdevDeviceInfo k400 = deviceWith(
      {{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL}, {}, {}});
  // The keys are added to the mouse buttons already set, so one node is both keyboard and mouse.
  // The case expects the keyboard to outweigh the pointer.
  for (unsigned code : keysUpTo(KEY_KPDOT)) k400.keys.set(code);
  // I2C rules out a relative mouse in the pointing stick case below, but not a touchpad: this node
  // is still expected to classify as one, and it is the keyboard keys that refuse it.
  EvdevDeviceInfo internalKeyboardPad =
      deviceWith({{BTN_LEFT, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOUCH},
                  {},
                  kMultitouchAxes,
                  {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
                  BUS_I2C});
  for (unsigned code : keysUpTo(KEY_KPDOT)) internalKeyboardPad.keys.set(code);
  EvdevDeviceInfo clickpadWithLetters =
      deviceWith({{BTN_LEFT, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP, BTN_TOUCH},
                  {},
                  kMultitouchAxes,
                  {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD}});
  // KEY_Q to KEY_P are codes 16 to 25, ten keys out of the 31 a keyboard needs. The node therefore
  // gets the key property without the keyboard one, and must be refused for the letters
  // themselves.
  for (unsigned code = KEY_Q; code <= KEY_P; ++code) clickpadWithLetters.keys.set(code);
  // An expected set names the properties that should hold. Those left out keep their defaults and
  // are compared as well, so an unexpected extra property also fails a case.
  const Case cases[] = {
      {"Apple Magic Trackpad 2 (hid-magicmouse: BUTTONPAD, BTN_LEFT, the finger tools, 16 slots)",
       deviceWith({{BTN_LEFT, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                    BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP, BTN_TOUCH},
                   {},
                   kMultitouchAxes,
                   {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
                   BUS_BLUETOOTH}),
       {.touchpad = true},
       true},
      {"Synaptics PS/2 clickpad (psmouse synaptics: ABS_X/Y, slots, BTN_TOOL_FINGER..QUADTAP)",
       deviceWith({{BTN_LEFT, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                    BTN_TOOL_QUADTAP, BTN_TOUCH},
                   {},
                   {ABS_X, ABS_Y, ABS_PRESSURE, ABS_TOOL_WIDTH, ABS_MT_SLOT, ABS_MT_POSITION_X,
                    ABS_MT_POSITION_Y, ABS_MT_TRACKING_ID},
                   {INPUT_PROP_POINTER, INPUT_PROP_BUTTONPAD},
                   BUS_I8042}),
       {.touchpad = true},
       true},
      {"Apple Magic Mouse 2 (hid-magicmouse: REL_X/Y, wheels, BTN_LEFT/RIGHT, slots, no ABS_X)",
       deviceWith({{BTN_LEFT, BTN_RIGHT},
                   {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL},
                   {ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y},
                   {},
                   BUS_BLUETOOTH}),
       {.mouse = true},
       true},
      {"USB optical mouse (usbhid boot mouse: REL_X/Y/WHEEL, three buttons)",
       deviceWith({{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {REL_X, REL_Y, REL_WHEEL}, {}, {}}),
       {.mouse = true},
       true},
      {"mouse whose extra buttons send media and browsing keys (volume, back, forward, zoom)",
       deviceWith({{KEY_VOLUMEUP, KEY_VOLUMEDOWN, KEY_MUTE, KEY_BACK, KEY_FORWARD, KEY_ZOOMIN,
                    BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA},
                   {REL_X, REL_Y, REL_WHEEL},
                   {},
                   {}}),
       {.key = true, .mouse = true},
       true},
      {"gaming mouse's pointer node with macro keys (KEY_ESC, KEY_ENTER, no letters): they type",
       deviceWith({{KEY_ESC, KEY_ENTER, KEY_VOLUMEUP, BTN_LEFT, BTN_RIGHT, BTN_MIDDLE},
                   {REL_X, REL_Y, REL_WHEEL},
                   {},
                   {}}),
       {.key = true, .mouse = true},
       false},
      {"clickpad whose node also carries the top letter row (KEY_Q..KEY_P), no keyboard to udev",
       clickpadWithLetters,
       {.key = true, .touchpad = true},
       false},
      {"Logitech K400 Plus (hid-logitech-hidpp: keys and touchpad on one node, the pad as REL)",
       k400,
       {.keyboard = true, .key = true, .mouse = true},
       false},
      {"laptop keyboard and touchpad on one I2C HID node (keys, slots, BUTTONPAD)",
       internalKeyboardPad,
       {.keyboard = true, .key = true, .touchpad = true},
       false},
      {"AT keyboard (atkbd: KEY_ESC..KEY_KPDOT and more, no pointer)",
       deviceWith({{KEY_ESC, KEY_A, KEY_LEFTSHIFT}, {}, {}, {}, BUS_I8042}),
       {.key = true},
       false},
      {"touchscreen (hid-multitouch: DIRECT, BTN_TOUCH, slots)",
       deviceWith({{BTN_TOUCH}, {}, kMultitouchAxes, {INPUT_PROP_DIRECT}}),
       {},
       false},
      {"pen tablet (wacom: BTN_TOOL_PEN, BTN_STYLUS, BTN_TOUCH, ABS_X/Y, pressure)",
       deviceWith({{BTN_TOOL_PEN, BTN_TOOL_RUBBER, BTN_TOUCH, BTN_STYLUS, BTN_STYLUS2},
                   {},
                   {ABS_X, ABS_Y, ABS_PRESSURE},
                   {INPUT_PROP_POINTER}}),
       {},
       false},
      {"I2C HID pointing stick reported as a mouse (input_id: no I2C mouse exists)",
       deviceWith({{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {REL_X, REL_Y}, {}, {}, BUS_I2C}),
       {},
       false},
      {"VMware absolute USB mouse (ABS_X/Y with mouse buttons, no touch)",
       deviceWith({{BTN_LEFT, BTN_RIGHT, BTN_MIDDLE}, {REL_WHEEL}, {ABS_X, ABS_Y}, {}}),
       {.mouse = true},
       true},
      {"gamepad (xpad: ABS_X/Y/RX/RY, BTN_SOUTH..)",
       deviceWith({{BTN_SOUTH, BTN_EAST, BTN_NORTH, BTN_WEST, BTN_TL, BTN_TR},
                   {},
                   {ABS_X, ABS_Y, ABS_RX, ABS_RY},
                   {}}),
       {},
       false},
      {"power button (button: KEY_POWER only)",
       deviceWith({{KEY_POWER}, {}, {}, {}, BUS_HOST}),
       {.key = true},
       false},
  };
  for (const Case& c : cases) {
    const InputIdProperties properties = PointingDeviceAccess::classify(c.info);
    // Comparing the four properties one by one makes a failure name the property that differs. The
    // device text is needed because each case fails at the same source line.
    EXPECT_EQ(properties.keyboard, c.expected.keyboard) << c.device;
    EXPECT_EQ(properties.key, c.expected.key) << c.device;
    EXPECT_EQ(properties.mouse, c.expected.mouse) << c.device;
    EXPECT_EQ(properties.touchpad, c.expected.touchpad) << c.device;
    // This overload takes the whole description, so it can look at single key codes. The overload
    // taking InputIdProperties, used with the udev rule at the end, sees just the four flags.
    EXPECT_EQ(PointingDeviceAccess::granted(c.info), c.granted) << c.device;
  }
}

TEST(PointingDeviceAccess, RecordedDeviceDescriptionsReadInPlace) {
  const std::filesystem::path samples = TAVRIN_DEVICE_SAMPLES_DIR;
  // A missing sample directory skips the test, since the material may not be installed. Once the
  // directory exists, a missing or unreadable file in it is a failure.
  if (!std::filesystem::is_directory(samples)) {
    GTEST_SKIP() << "no device samples at " << samples << " (the shared reference material)";
  }
  struct Case {
    const char* file;
    InputIdProperties expected;
    bool granted;
  };
  const Case cases[] = {
      // Its pointer node carries macro keys (KEY_J among them): no keyboard to udev, but keys
      // that type.
      {"roccat-kone-xtd/ROCCAT ROCCAT Kone XTD.mouse.evemu", {.key = true, .mouse = true}, false},
      {"roccat-kone-xtd/ROCCAT ROCCAT Kone XTD.keyboard.evemu",
       {.keyboard = true, .key = true},
       false},
      {"apple-magic-mouse/Apple Touch Mouse.evemu", {.mouse = true}, true},
      {"apple-bcm5974/bcm5974.three-finger-click.events", {.touchpad = true}, true},
      {"elantech-ps2/ETPS2 Elantech Touchpad.desc", {.touchpad = true}, true},
  };
  for (const Case& c : cases) {
    std::string error;
    const auto recording = readRecordingFile((samples / c.file).string(), error);
    // The recording is dereferenced next, so this has to be an assertion. It ends the whole test,
    // leaving the later recordings unchecked.
    ASSERT_TRUE(recording) << c.file << ": " << error;
    const InputIdProperties properties = PointingDeviceAccess::classify(recording->info);
    EXPECT_EQ(properties, c.expected)
        << c.file << ": keyboard " << properties.keyboard << " key " << properties.key << " mouse "
        << properties.mouse << " touchpad " << properties.touchpad;
    EXPECT_EQ(PointingDeviceAccess::granted(recording->info), c.granted) << c.file;
  }
}

// Which codes type: every key of a keyboard, its modifiers, function, keypad and editing keys
// among them; not the buttons of mice, pads and pens, nor the media and browsing keys a mouse's
// extra buttons send.
TEST(PointingDeviceAccess, KeysThatTypeAreTheKeyboardsKeysButNotAMousesButtonsOrMediaKeys) {
  // KEY_MAX, the last code that fits a key bitmap, must count as typing although no key is
  // assigned to it. KEY_MACRO1 (0x290) lies between BTN_DPAD_UP (0x220) and BTN_TRIGGER_HAPPY40
  // (0x2e7), so the buttons cannot be treated as one unbroken range.
  for (const unsigned code :
       {KEY_A,         KEY_Q,         KEY_1,         KEY_ENTER,    KEY_ESC,     KEY_SPACE,
        KEY_TAB,       KEY_BACKSPACE, KEY_LEFTSHIFT, KEY_LEFTCTRL, KEY_LEFTALT, KEY_LEFTMETA,
        KEY_F1,        KEY_F24,       KEY_KP5,       KEY_DELETE,   KEY_PASTE,   KEY_POWER,
        KEY_NUMERIC_0, KEY_FN_F1,     KEY_MACRO1,    KEY_MAX})
    EXPECT_TRUE(PointingDeviceAccess::types(code)) << code;
  // The two ends are edge cases: 0 is the reserved code and KEY_CNT is one past the last valid
  // code. The conversions give the list a single element type, which its deduction requires now
  // that it starts with an unsigned value.
  for (const unsigned code :
       {0u, unsigned{BTN_LEFT}, unsigned{BTN_SIDE}, unsigned{BTN_TASK}, unsigned{BTN_TOUCH},
        unsigned{BTN_TOOL_FINGER}, unsigned{BTN_STYLUS}, unsigned{BTN_SOUTH}, unsigned{BTN_DPAD_UP},
        unsigned{BTN_TRIGGER_HAPPY40}, unsigned{KEY_VOLUMEUP}, unsigned{KEY_MUTE},
        unsigned{KEY_PLAYPAUSE}, unsigned{KEY_BACK}, unsigned{KEY_FORWARD}, unsigned{KEY_ZOOMIN},
        unsigned{KEY_SCROLLDOWN}, unsigned{KEY_CNT}})
    EXPECT_FALSE(PointingDeviceAccess::types(code)) << code;
  const std::vector<unsigned> typing = PointingDeviceAccess::typingKeys();
  // The binary search below is meaningful only on a sorted list. If this check fails, look at it
  // first, because the mismatches that follow may be mere consequences.
  EXPECT_TRUE(std::is_sorted(typing.begin(), typing.end()));
  // Walking the full code range catches both a typing key absent from the list and a listed key
  // that does not type.
  for (unsigned code = 0; code < KEY_CNT; ++code)
    EXPECT_EQ(std::binary_search(typing.begin(), typing.end(), code),
              PointingDeviceAccess::types(code))
        << code;
}

// What the service logs and the permission window shows of a node it does not hand out.
TEST(PointingDeviceAccess, ARefusalSaysWhyAndNamesAFewOfTheKeysThatType) {
  EvdevDeviceInfo letters = deviceWith({{BTN_LEFT, BTN_RIGHT}, {REL_X, REL_Y}, {}, {}});
  // Ten letters are set but the expected text names three, in code order (16, 17, 18), and ends
  // with an ellipsis. The single KEY_ENTER in the next device is named without one.
  for (unsigned code = KEY_Q; code <= KEY_P; ++code) letters.keys.set(code);
  EvdevDeviceInfo enter = deviceWith({{BTN_LEFT, KEY_ENTER}, {REL_X, REL_Y}, {}, {}});
  // This node has no pointer either, yet the expected refusal is "a keyboard" rather than "not a
  // touchpad or a mouse", which fixes which reason is reported first.
  EvdevDeviceInfo keyboard;
  for (unsigned code : keysUpTo(KEY_KPDOT)) keyboard.keys.set(code);
  const struct {
    const EvdevDeviceInfo info;
    const char* refusal;
  } cases[] = {
      {letters, "a pointing device with keys that type: KEY_Q, KEY_W, KEY_E, ..."},
      {enter, "a pointing device with keys that type: KEY_ENTER"},
      {keyboard, "a keyboard"},
      {deviceWith({{BTN_SOUTH}, {}, {ABS_X, ABS_Y, ABS_RX}, {}}), "not a touchpad or a mouse"},
      {deviceWith({{BTN_LEFT, KEY_VOLUMEUP}, {REL_X, REL_Y}, {}, {}}), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(PointingDeviceAccess::refusal(c.info), c.refusal);
  // Udev's properties may call the node a mouse; its keys still refuse it.
  EXPECT_EQ(PointingDeviceAccess::refusal(letters, {.mouse = true}),
            "a pointing device with keys that type: KEY_Q, KEY_W, KEY_E, ...");
}

// The rule as udev reads it: each line whose ENV test holds adds its tag and jumps to the end.
bool ruleGrants(const std::string& rule, const InputIdProperties& properties) {
  std::istringstream lines(rule);
  std::string line;
  bool uaccess = false;
  while (std::getline(lines, line)) {
    // Only lines matching event nodes are interpreted. Comments, blank lines and lines such as a
    // label have no effect on the tag.
    if (line.empty() || line[0] == '#' || line.find("KERNEL==\"event*\"") == std::string::npos) {
      continue;
    }
    const std::size_t open = line.find("ENV{");
    EXPECT_NE(open, std::string::npos) << line;
    // The failure is already recorded above. A fatal assertion cannot be used here because the
    // function returns a value, so the line is skipped by hand.
    if (open == std::string::npos) continue;
    const std::size_t close = line.find("}==\"1\"", open);
    EXPECT_NE(close, std::string::npos) << line;
    // The 4 is the length of "ENV{". For ENV{ID_INPUT_KEY}=="1" at the start of a line, open is 0
    // and close is 16, so 12 characters from position 4 give ID_INPUT_KEY. Just the first ENV test
    // of a line is read.
    const std::string property = line.substr(open + 4, close - open - 4);
    // A property name outside these four never holds, so a rule line that tests something else
    // grants nothing here.
    const bool holds = (property == "ID_INPUT_KEYBOARD" && properties.keyboard) ||
                       (property == "ID_INPUT_KEY" && properties.key) ||
                       (property == "ID_INPUT_MOUSE" && properties.mouse) ||
                       (property == "ID_INPUT_TOUCHPAD" && properties.touchpad);
    if (!holds) continue;
    uaccess = uaccess || line.find("TAG+=\"uaccess\"") != std::string::npos;
    // The jump is what makes the order of lines matter: a matching line that jumps without adding
    // the tag keeps any later line from granting the node.
    if (line.find("GOTO=\"tavrin_input_end\"") != std::string::npos) break;
  }
  return uaccess;
}

TEST(PointingDeviceAccess, TheShippedRuleIsTheDefinitionAndGrantsWhatTheProgramNeeds) {
  const std::filesystem::path path =
      std::filesystem::path(TAVRIN_SOURCE_DIR) / "Platform/linux/udev/70-tavrin-input.rules";
  std::ifstream file(path);
  ASSERT_TRUE(file.good()) << path;
  // The extra parentheses keep this from being parsed as a function declaration. The empty braces
  // are the end-of-stream iterator.
  const std::string shipped((std::istreambuf_iterator<char>(file)), {});
  // The comparison is exact, down to spaces and the final newline. On failure the message prints
  // the full expected text, which can be copied into the rules file.
  EXPECT_EQ(shipped, PointingDeviceAccess::udevRule())
      << path << " differs from the definition; it should read:\n"
      << PointingDeviceAccess::udevRule();
  // Four flags give 16 combinations, one bit each. For example, bits 6 is 2 + 4, a node with the
  // key and mouse properties.
  for (unsigned bits = 0; bits < 16; ++bits) {
    const InputIdProperties properties{.keyboard = (bits & 1) != 0,
                                       .key = (bits & 2) != 0,
                                       .mouse = (bits & 4) != 0,
                                       .touchpad = (bits & 8) != 0};
    // The file's own text is interpreted, not the generated one, so its meaning is checked even
    // when the comparison above has failed.
    EXPECT_EQ(ruleGrants(shipped, properties), PointingDeviceAccess::granted(properties))
        << "keyboard " << properties.keyboard << " key " << properties.key << " mouse "
        << properties.mouse << " touchpad " << properties.touchpad;
  }
}

}  // namespace
}  // namespace tavrin::linux_os
