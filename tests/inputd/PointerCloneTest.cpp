#include <gtest/gtest.h>
#include <linux/input.h>

#include "Platform/linux/input/UinputDevice.h"

namespace tavrin::linux_os {
namespace {

// What a clone may carry of its source's keys, whoever makes it: buttons, never a key that
// types or controls the machine (a mouse's macro keys stay on the grabbed device).
TEST(PointerClone, CarriesTheButtonsAndNoKeyThatTypes) {
  struct Case {
    unsigned code;
    bool cloned;
  };
  const Case cases[] = {
      {BTN_LEFT, true},      {BTN_RIGHT, true},       {BTN_MIDDLE, true},
      {BTN_SIDE, true},      {BTN_EXTRA, true},       {BTN_0, true},
      {BTN_TOUCH, true},     {BTN_TOOL_FINGER, true}, {BTN_TOOL_QUINTTAP, true},
      {BTN_TOOL_PEN, true},  {BTN_STYLUS, true},      {BTN_GEAR_UP, true},
      {KEY_RESERVED, false}, {KEY_ESC, false},        {KEY_A, false},
      {KEY_ENTER, false},    {KEY_LEFTCTRL, false},   {KEY_LEFTMETA, false},
      {KEY_POWER, false},    {KEY_SLEEP, false},      {KEY_VOLUMEUP, false},
      {KEY_OK, false},       {KEY_MACRO1, false},     {BTN_TRIGGER_HAPPY1, false},
      {BTN_DPAD_UP, false},  {KEY_MAX, false},
  };
  for (const Case& c : cases) EXPECT_EQ(UinputDevice::clonesKey(c.code), c.cloned) << c.code;
  for (unsigned code = 0; code < BTN_MISC; ++code) {
    EXPECT_FALSE(UinputDevice::clonesKey(code)) << "every code below the buttons types: " << code;
  }
}

}  // namespace
}  // namespace tavrin::linux_os
