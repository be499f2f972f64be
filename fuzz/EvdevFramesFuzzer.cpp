// The evdev frame assembler: the first bytes describe a device (which axes it has and their
// ranges, its slots, its finger-count keys), the rest is its event stream, decoded so that most
// events are the multitouch protocol's own (slot, tracking id, positions, pressure, SYN_REPORT)
// with values near their ranges and now and then at the extremes. Every frame holds at most what
// the assembler can track, and no position is NaN.
#include <linux/input.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "Platform/linux/input/EvdevContactAssembler.h"
#include "fuzz/FuzzSupport.h"

namespace {

using tavrin::fuzz::ByteReader;
using tavrin::linux_os::EvdevContactAssembler;
using tavrin::linux_os::EvdevDeviceInfo;

// Calls abort rather than assert, so a failed check still stops the run in builds that define
// NDEBUG.
void check(bool condition) {
  if (!condition) std::abort();
}

// The order is part of the input format: deviceOf reads bytes for each entry in turn, and eventOf
// picks an entry by remainder. Adding or moving one changes what every stored input decodes to.
const unsigned kAxes[] = {ABS_X,
                          ABS_Y,
                          ABS_PRESSURE,
                          ABS_MT_SLOT,
                          ABS_MT_POSITION_X,
                          ABS_MT_POSITION_Y,
                          ABS_MT_TRACKING_ID,
                          ABS_MT_PRESSURE,
                          ABS_MT_TOUCH_MAJOR,
                          ABS_MT_TOUCH_MINOR,
                          ABS_MT_ORIENTATION,
                          ABS_MT_TOOL_TYPE};
const unsigned kKeys[] = {BTN_TOUCH,          BTN_TOOL_FINGER,  BTN_TOOL_DOUBLETAP,
                          BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP,
                          BTN_LEFT,           BTN_RIGHT,        BTN_MIDDLE};

std::int32_t extreme(ByteReader& in) {
  static const std::int32_t kValues[] = {0,
                                         -1,
                                         1,
                                         std::numeric_limits<std::int32_t>::min(),
                                         std::numeric_limits<std::int32_t>::max(),
                                         65535,
                                         -65536};
  return kValues[in.choose(std::size(kValues))];
}

// Bytes are consumed in a fixed order, and a spent reader yields zeros, so a truncated input
// leaves its remaining axes absent and its remaining keys unset.
EvdevDeviceInfo deviceOf(ByteReader& in) {
  EvdevDeviceInfo info;
  info.name = "fuzzed touchpad";
  info.types.set(EV_SYN);
  info.types.set(EV_ABS);
  info.types.set(EV_KEY);
  if (in.flag()) info.properties.set(INPUT_PROP_POINTER);
  if (in.flag()) info.properties.set(INPUT_PROP_BUTTONPAD);
  for (const unsigned code : kAxes) {
    if (in.byte() < 40) continue;
    auto& axis = info.axes[code];
    axis.present = true;
    // The two extremes are drawn independently, so the minimum may equal or exceed the maximum.
    if (in.byte() < 16) {
      axis.minimum = extreme(in);
      axis.maximum = extreme(in);
    } else {
      // The minimum falls in -512 to 511 and the width in 0 to 65535, so this range is never
      // inverted, though it may have zero width.
      axis.minimum = static_cast<std::int16_t>(in.u16()) / 64;
      axis.maximum = axis.minimum + in.u16();
    }
    axis.resolution = in.byte() < 32 ? extreme(in) : in.byte() % 64;
    axis.value = static_cast<std::int32_t>(in.u16() % 64);
  }
  // Usually replaces the slot range drawn above with one starting at 0 and ending at 0 to 39; a
  // byte below 8 keeps the odd range.
  if (info.axes[ABS_MT_SLOT].present && in.byte() >= 8) {
    info.axes[ABS_MT_SLOT].minimum = 0;
    info.axes[ABS_MT_SLOT].maximum = in.byte() % 40;
  }
  for (const unsigned code : kKeys) {
    if (in.flag()) info.keys.set(code);
  }
  return info;
}

input_event eventOf(ByteReader& in, double& time) {
  input_event event{};
  // Steps of 0 to 30 ms: time can stand still but never runs backwards.
  time += static_cast<double>(in.byte() % 16) * 0.002;
  event.input_event_sec = static_cast<decltype(event.input_event_sec)>(time);
  event.input_event_usec =
      static_cast<decltype(event.input_event_usec)>((time - std::floor(time)) * 1e6);
  // Of 16 kinds, 4 are sync, 9 axis, 2 key and 1 arbitrary. Events may name axes or keys the
  // device was not given.
  const std::size_t kind = in.choose(16);
  if (kind < 4) {
    event.type = EV_SYN;
    event.code = in.byte() < 16 ? SYN_DROPPED : SYN_REPORT;
  } else if (kind < 13) {
    event.type = EV_ABS;
    event.code = static_cast<std::uint16_t>(kAxes[in.choose(std::size(kAxes))]);
  } else if (kind < 15) {
    event.type = EV_KEY;
    event.code = static_cast<std::uint16_t>(kKeys[in.choose(std::size(kKeys))]);
  } else {
    event.type = static_cast<std::uint16_t>(in.u16() % EV_CNT);
    event.code = in.u16();
  }
  const std::uint8_t shape = in.byte();
  // A byte of 16 to 63 selects small values from -1 to 10, which suit slots and tracking ids; -1
  // is the protocol's end of a contact. For example, a next byte of 24 gives 24 % 12 - 1 = -1.
  event.value = shape < 16   ? extreme(in)
                : shape < 64 ? static_cast<std::int32_t>(in.byte() % 12) - 1
                             : static_cast<std::int32_t>(in.u16());
  return event;
}

// Only NaN is refused; positions outside 0 to 1 pass, as does an empty frame.
void checkFrame(const EvdevContactAssembler& assembler) {
  check(assembler.frame().size() <= EvdevContactAssembler::kMaxContacts);
  for (const tavrin::platform::MTTouch& contact : assembler.frame()) {
    check(!std::isnan(contact.normalizedVector.position.x));
    check(!std::isnan(contact.normalizedVector.position.y));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  const EvdevDeviceInfo info = deviceOf(in);
  EvdevContactAssembler assembler(info, 0x100);
  // Seeds up to four slots, whatever slot range the device has. Bytes 5, 10, 200 seed slot 0 with
  // id 2, then stop.
  for (int slot = 0; slot < 4 && in.byte() < 32; ++slot) {
    assembler.seedSlot(slot, ABS_MT_TRACKING_ID, in.byte() % 8);
  }
  double time = 1000.0;
  // Terminates because eventOf consumes at least one byte each time.
  while (!in.empty()) {
    const input_event event = eventOf(in, time);
    if (assembler.process(event)) checkFrame(assembler);
    // The flag is read only after a drop, so both resuming at once and carrying on without it are
    // exercised.
    if (event.type == EV_SYN && event.code == SYN_DROPPED && in.flag()) {
      assembler.acceptKernelState();
    }
  }
  if (assembler.endAll(time)) checkFrame(assembler);
  // Must hold even when endAll reports no frame.
  check(assembler.liveContactCount() == 0);
  return 0;
}
