/*
 * Holds EvdevStateKeeper to the behaviour of libevdev's own setters. Two identical devices are
 * built in memory; each event goes through the keeper for one and through referenceApply() for the
 * other, and verdict and value must agree at once. The handles themselves are compared, as text
 * from stateOf(), only after commit() has closed the frame, so nothing here promises what the kept
 * handle holds in mid-frame. The last test changes the handle from outside and calls reload()
 * before the next apply().
 */
#include "Platform/linux/input/EvdevStateKeeper.h"

#include <gtest/gtest.h>
#include <libevdev/libevdev.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tavrin::linux_os {
namespace {

// An input_event without its time, so that a frame can be written as a brace list. The loop below
// copies it into a zeroed input_event.
struct Event {
  unsigned type;
  unsigned code;
  int value;
};

using Handle = std::unique_ptr<libevdev, decltype(&libevdev_free)>;

// A clickpad without a pressure axis, with a key it never sends, or the same without slots.
Handle makeDevice(bool slots) {
  // The deleter is a function pointer, so it has to be passed in here; the Handle type alone does
  // not know which function to call.
  Handle device(libevdev_new(), &libevdev_free);
  const auto axis = [&](unsigned code, int minimum, int maximum) {
    // The first field is the current value, followed by minimum, maximum, fuzz, flat and
    // resolution.
    const input_absinfo info{0, minimum, maximum, 0, 0, 0};
    libevdev_enable_event_code(device.get(), EV_ABS, code, &info);
  };
  if (slots) {
    // A maximum of 4 makes five slots, 0 to 4. The patterns rely on 4 being the last.
    axis(ABS_MT_SLOT, 0, 4);
    axis(ABS_MT_TRACKING_ID, -1, 65535);
  }
  axis(ABS_MT_POSITION_X, 0, 3000);
  axis(ABS_MT_POSITION_Y, 0, 2000);
  axis(ABS_X, 0, 3000);
  axis(ABS_Y, 0, 2000);
  for (unsigned key : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP}) {
    libevdev_enable_event_code(device.get(), EV_KEY, key, nullptr);
  }
  // Gives the patterns a supported event that is neither an axis nor a key: it must pass, though
  // it changes no state that is compared.
  libevdev_enable_event_code(device.get(), EV_MSC, MSC_TIMESTAMP, nullptr);
  return device;
}

// libevdev's own setters, one event at a time, as the reader kept the handle before: the
// reference the keeper must match at every frame's end.
bool referenceApply(libevdev& device, input_event& event) {
  // A code the device never announced is dropped before anything else looks at it.
  if (libevdev_has_event_code(&device, event.type, event.code) != 1) return false;
  if (event.type != EV_ABS && event.type != EV_KEY) return true;
  const int slots = libevdev_get_num_slots(&device);
  if (event.type == EV_ABS && event.code == ABS_MT_SLOT && slots > 0) {
    // The event is the caller's, so the corrected slot number is seen by the caller as well. Both
    // directions end at the last slot: with five slots, 99 and -3 each become 4. This must happen
    // before the setter below, which refuses a slot out of range.
    if (event.value < 0 || event.value >= slots) event.value = slots - 1;
  }
  if (event.type == EV_ABS && event.code == ABS_MT_TRACKING_ID && slots > 0) {
    const int current = libevdev_get_current_slot(&device);
    const bool touching =
        libevdev_get_slot_value(&device, static_cast<unsigned>(current), ABS_MT_TRACKING_ID) != -1;
    // An id other than -1 begins a touch and -1 ends one. A begin on a slot already touching, or
    // an end on an idle one, is dropped. With id 3 down, id 4 gives true == true and is refused.
    if ((event.value != -1) == touching) return false;
  }
  libevdev_set_event_value(&device, event.type, event.code, event.value);
  return true;
}

// What anybody may read of a handle: slots, the current one, keys, unslotted axes.
std::string stateOf(const libevdev& device) {
  // The current slot is noted twice, from libevdev's own bookkeeping and from the axis info,
  // because one can be right while the other lags.
  std::string state = "slot " + std::to_string(libevdev_get_current_slot(&device));
  if (libevdev_has_event_code(&device, EV_ABS, ABS_MT_SLOT)) {
    state += " (" + std::to_string(libevdev_get_abs_info(&device, ABS_MT_SLOT)->value) + ")";
  }
  // Without slots the count is -1, so the loop does not run and just the plain axes and keys are
  // listed.
  for (int slot = 0; slot < libevdev_get_num_slots(&device); ++slot) {
    state += " |";
    for (unsigned code : {ABS_MT_TRACKING_ID, ABS_MT_POSITION_X, ABS_MT_POSITION_Y}) {
      state += " " + std::to_string(libevdev_get_slot_value(&device, slot, code));
    }
  }
  for (unsigned code : {ABS_X, ABS_Y}) {
    state += " abs " + std::to_string(libevdev_get_event_value(&device, EV_ABS, code));
  }
  for (unsigned key : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP}) {
    state += " key " + std::to_string(libevdev_get_event_value(&device, EV_KEY, key));
  }
  return state;
}

// The slots flag picks the variant of makeDevice(); each inner vector of frames is ended by one
// commit().
struct Pattern {
  const char* name;
  bool slots;
  std::vector<std::vector<Event>> frames;
};

TEST(EvdevStateKeeper, LeavesTheHandleAsLibevdevsOwnSettersAtEveryFrame) {
  // In the tracking id pattern, slot 0 starts idle: -1 is dropped, 3 begins a touch, 4 is dropped,
  // and the three codes the device lacks are dropped. In its second frame the first -1 ends the
  // touch and the second is dropped. In the pattern that switches and returns, X = 30 must stay in
  // slot 3 although the frame ends on slot 0. The first pattern lifts a finger without naming a
  // slot, so the slot chosen in one frame must carry over into the next.
  const std::vector<Pattern> patterns = {
      {"two fingers land, move, one lifts, its slot is taken again",
       true,
       {{{EV_ABS, ABS_MT_TRACKING_ID, 10},
         {EV_ABS, ABS_MT_POSITION_X, 100},
         {EV_ABS, ABS_MT_POSITION_Y, 200},
         {EV_ABS, ABS_MT_SLOT, 1},
         {EV_ABS, ABS_MT_TRACKING_ID, 11},
         {EV_ABS, ABS_MT_POSITION_X, 900},
         {EV_KEY, BTN_TOUCH, 1},
         {EV_KEY, BTN_TOOL_DOUBLETAP, 1},
         {EV_ABS, ABS_X, 100}},
        {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_POSITION_Y, 210}, {EV_MSC, MSC_TIMESTAMP, 7}},
        {{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_KEY, BTN_TOOL_DOUBLETAP, 0}},
        {{EV_ABS, ABS_MT_SLOT, 0}, {EV_ABS, ABS_MT_TRACKING_ID, 12}, {EV_ABS, ABS_MT_SLOT, 1}},
        {{EV_ABS, ABS_MT_SLOT, 0},
         {EV_ABS, ABS_MT_TRACKING_ID, -1},
         {EV_ABS, ABS_MT_SLOT, 1},
         {EV_ABS, ABS_MT_TRACKING_ID, -1},
         {EV_KEY, BTN_TOUCH, 0}}}},
      {"a slot out of range is the last one, both ways",
       true,
       {{{EV_ABS, ABS_MT_SLOT, 99},
         {EV_ABS, ABS_MT_TRACKING_ID, 5},
         {EV_ABS, ABS_MT_POSITION_X, 7}},
        {{EV_ABS, ABS_MT_SLOT, -3}, {EV_ABS, ABS_MT_POSITION_X, 8}}}},
      {"tracking ids that neither begin nor end a touch, codes the device lacks",
       true,
       {{{EV_ABS, ABS_MT_TRACKING_ID, -1},
         {EV_ABS, ABS_MT_TRACKING_ID, 3},
         {EV_ABS, ABS_MT_TRACKING_ID, 4},
         {EV_ABS, ABS_MT_PRESSURE, 40},
         {EV_KEY, BTN_RIGHT, 1},
         {EV_REL, REL_X, 2}},
        {{EV_ABS, ABS_MT_TRACKING_ID, -1}, {EV_ABS, ABS_MT_TRACKING_ID, -1}}}},
      {"a slot switched to and back within a frame",
       true,
       {{{EV_ABS, ABS_MT_SLOT, 3}, {EV_ABS, ABS_MT_POSITION_X, 30}, {EV_ABS, ABS_MT_SLOT, 0}},
        {{EV_ABS, ABS_MT_SLOT, 2}, {EV_ABS, ABS_MT_SLOT, 0}}}},
      {"a device without slots keeps its values in the abstract",
       false,
       {{{EV_ABS, ABS_MT_POSITION_X, 300}, {EV_ABS, ABS_X, 300}, {EV_KEY, BTN_LEFT, 1}},
        {{EV_ABS, ABS_MT_POSITION_Y, 40}, {EV_ABS, ABS_Y, 40}, {EV_KEY, BTN_LEFT, 0}}}},
  };
  for (const Pattern& pattern : patterns) {
    // Separate handles from the same recipe, so that neither side can see the other's writes. The
    // mutex is declared before the keeper and therefore outlives it.
    Handle kept = makeDevice(pattern.slots);
    Handle reference = makeDevice(pattern.slots);
    std::mutex stateMutex;
    EvdevStateKeeper keeper(*kept, stateMutex);
    for (std::size_t frame = 0; frame < pattern.frames.size(); ++frame) {
      for (const Event& e : pattern.frames[frame]) {
        input_event event{};
        event.type = static_cast<std::uint16_t>(e.type);
        event.code = static_cast<std::uint16_t>(e.code);
        event.value = e.value;
        // Copied before the keeper sees the event, since either side may rewrite the value.
        input_event expected = event;
        const bool expectedPass = referenceApply(*reference, expected);
        EXPECT_EQ(keeper.apply(event), expectedPass)
            << pattern.name << ", frame " << frame << ", code " << e.code << " " << e.value;
        EXPECT_EQ(event.value, expected.value) << pattern.name << ", frame " << frame;
      }
      keeper.commit();
      EXPECT_EQ(stateOf(*kept), stateOf(*reference)) << pattern.name << ", frame " << frame;
    }
  }
}

TEST(EvdevStateKeeper, TakesTheHandleBackAfterItChangedBehindIt) {
  // As libevdev's resync does: the kernel's state written into the handle directly.
  Handle device = makeDevice(true);
  std::mutex stateMutex;
  EvdevStateKeeper keeper(*device, stateMutex);
  input_event event{};
  event.type = EV_ABS;
  event.code = ABS_MT_TRACKING_ID;
  event.value = 20;
  ASSERT_TRUE(keeper.apply(event));
  keeper.commit();
  // The state now says that the first finger has gone and another, id 21, is down in slot 2, which
  // is made the current one. The keeper was told none of this.
  libevdev_set_slot_value(device.get(), 0, ABS_MT_TRACKING_ID, -1);
  libevdev_set_slot_value(device.get(), 2, ABS_MT_TRACKING_ID, 21);
  libevdev_set_slot_value(device.get(), 2, ABS_MT_SLOT, 2);
  keeper.reload();

  // Slot 2 is current and touching: another begin is dropped, its end is not.
  event.value = 22;
  // A keeper still thinking of slot 0 with id 20 would drop this begin as well. The slot checks
  // after commit() tell the two apart.
  EXPECT_FALSE(keeper.apply(event));
  event.value = -1;
  EXPECT_TRUE(keeper.apply(event));
  keeper.commit();
  // Had the end gone to slot 0, slot 2 would still hold 21.
  EXPECT_EQ(libevdev_get_slot_value(device.get(), 2, ABS_MT_TRACKING_ID), -1);
  EXPECT_EQ(libevdev_get_slot_value(device.get(), 0, ABS_MT_TRACKING_ID), -1);
  EXPECT_EQ(libevdev_get_current_slot(device.get()), 2);
}

}  // namespace
}  // namespace tavrin::linux_os
