/*
 * Turns a device's evdev multi-touch events into frames of MTTouch records. process() stores
 * values in slots_ through applyAbs() and does the work at SYN_REPORT: protocol A contacts, which
 * carry no slot, are first matched to slots, then finishFrame() compares slots_ with contacts_
 * under the same index to begin, move and end contacts. Fingers known only from the BTN_TOOL_*
 * keys live in hidden_. After SYN_DROPPED, events are ignored until the next SYN_REPORT or
 * acceptKernelState(). endAll() ends whatever is still live and empties the slots.
 */
#include "Platform/linux/input/EvdevContactAssembler.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace tavrin::linux_os {

using platform::MTTouch;

namespace {

// A device without a resolution is taken to be this wide.
constexpr float kAssumedWidthMm = 100.0f;
// Of each new velocity step, this share is taken; the rest is the previous velocity.
constexpr float kVelocitySmoothing = 0.5f;
// zTotal at the lightest counting pressure; by default that pressure is 10% of the range.
constexpr float kLightTotal = 0.4f;
constexpr float kDefaultLightShare = 0.1f;
// Protocol A devices get this many slots.
constexpr int kProtocolASlots = 16;
// Path indexes of slot contacts add only the low 16 bits of a tracking id to the base, so this bit
// keeps the hidden ones apart from them.
constexpr std::int32_t kHiddenPathIndexFlag = 0x10000;

// Calls `visit(i)` for each set bit i of `bits`, lowest first.
template <typename Visit>
void forEachBit(std::uint64_t bits, Visit&& visit) {
  // Clearing the lowest set bit each round visits 1, then 3, for binary 1010. `bits` is a copy, so
  // a visitor may change the mask it came from.
  for (; bits != 0; bits &= bits - 1) visit(std::countr_zero(bits));
}

float clamp01(float value) {
  return std::clamp(value, 0.0f, 1.0f);
}

// The finger count each BTN_TOOL_* key stands for.
int toolKeyFingers(std::uint16_t code) {
  switch (code) {
    case BTN_TOOL_FINGER:
      return 1;
    case BTN_TOOL_DOUBLETAP:
      return 2;
    case BTN_TOOL_TRIPLETAP:
      return 3;
    case BTN_TOOL_QUADTAP:
      return 4;
    case BTN_TOOL_QUINTTAP:
      return 5;
    default:
      // Tells process() that the key is no finger count, so ordinary buttons leave toolKeys_
      // alone.
      return 0;
  }
}

}  // namespace

// A device with multi-touch positions but no slot axis is read as protocol A. Any other gets its
// own slot count, cut to kMaxSlots, which must not exceed the 64 bits that slotsInUse_ is handled
// in.
EvdevContactAssembler::EvdevContactAssembler(const EvdevDeviceInfo& info,
                                             std::int32_t pathIndexBase,
                                             const ContactScale& contactScale)
    : protocolA_(!info.hasAxis(ABS_MT_SLOT) && info.hasAxis(ABS_MT_POSITION_X) &&
                 info.hasAxis(ABS_MT_POSITION_Y)),
      slotCount_(protocolA_ ? kProtocolASlots
                            : std::clamp(info.slotCount(), 0, static_cast<int>(kMaxSlots))),
      pathIndexBase_(pathIndexBase),
      scale_(contactScale),
      slotMinimum_(info.axis(ABS_MT_SLOT).minimum) {
  const auto scale = [&info](unsigned code) {
    const EvdevAxis& axis = info.axis(code);
    Scale result;
    result.present = axis.present;
    result.minimum = static_cast<float>(axis.minimum);
    // An empty axis gets range 1, as the range is a divisor in the scaling below.
    result.range = axis.range() > 0 ? static_cast<float>(axis.range()) : 1.0f;
    return result;
  };
  x_ = scale(ABS_MT_POSITION_X);
  y_ = scale(ABS_MT_POSITION_Y);
  pressure_ = scale(ABS_MT_PRESSURE);
  major_ = scale(ABS_MT_TOUCH_MAJOR);
  minor_ = scale(ABS_MT_TOUCH_MINOR);
  orientation_ = scale(ABS_MT_ORIENTATION);
  pointerXScale_ = scale(ABS_X);
  pointerYScale_ = scale(ABS_Y);
  // The kernel reports an axis only when it changes, so the pointer starts from the values the
  // device had when it was described.
  pointerX_ = info.axis(ABS_X).value;
  pointerY_ = info.axis(ABS_Y).value;

  const EvdevAxis& xAxis = info.axis(ABS_MT_POSITION_X);
  const EvdevAxis& yAxis = info.axis(ABS_MT_POSITION_Y);
  // Units per millimetre. Without a resolution, a range of 4000 over the assumed 100 mm gives 40;
  // y then borrows x's figure, so a y range of 2000 makes the surface 50 mm high.
  xPerMm_ =
      xAxis.resolution > 0 ? static_cast<float>(xAxis.resolution) : x_.range / kAssumedWidthMm;
  yPerMm_ = yAxis.resolution > 0   ? static_cast<float>(yAxis.resolution)
            : xAxis.resolution > 0 ? static_cast<float>(xAxis.resolution)
                                   : xPerMm_;
  const EvdevAxis& majorAxis = info.axis(ABS_MT_TOUCH_MAJOR);
  const EvdevAxis& minorAxis = info.axis(ABS_MT_TOUCH_MINOR);
  // A factor from the table serves both axes. Otherwise the minor axis falls back on the major's
  // scale, and the major on that of the x position.
  if (contactScale.sizeUnitsPerMm > 0) {
    majorPerMm_ = minorPerMm_ = contactScale.sizeUnitsPerMm;
  } else {
    majorPerMm_ = majorAxis.resolution > 0 ? static_cast<float>(majorAxis.resolution) : xPerMm_;
    minorPerMm_ = minorAxis.resolution > 0 ? static_cast<float>(minorAxis.resolution) : majorPerMm_;
  }
  // A raw axis value, minimum included: an axis from 0 to 255 gives 25.5 by default. makeRecord()
  // takes the minimum off again.
  lightPressure_ = contactScale.lightPressure > 0
                       ? contactScale.lightPressure
                       : pressure_.minimum + kDefaultLightShare * pressure_.range;
  surfaceWidth_ = x_.range / xPerMm_;
  surfaceHeight_ = y_.range / yPerMm_;

  // The slot the kernel already has selected; the device sends ABS_MT_SLOT only when it changes,
  // so the first values may come without one.
  const std::int64_t current = slotIndex(info.axis(ABS_MT_SLOT).value);
  currentSlot_ = slotCount_ > 0
                     ? static_cast<int>(std::clamp<std::int64_t>(current, 0, slotCount_ - 1))
                     : kNoSlot;
}

// A temporary assembler works out the size, so callers get the same fallbacks for missing
// resolutions as live frames do.
EvdevContactAssembler::Surface EvdevContactAssembler::surfaceOf(const EvdevDeviceInfo& info) {
  const EvdevContactAssembler assembler(info, 0);
  return {assembler.surfaceWidth(), assembler.surfaceHeight()};
}

std::int64_t EvdevContactAssembler::slotIndex(std::int32_t slot) const {
  // In 64 bits: both may be anywhere in the 32-bit range.
  return static_cast<std::int64_t>(slot) - slotMinimum_;
}

// Puts one value the device already held into a slot, as if its event had arrived. `slot` is the
// device's own number, counted from slotMinimum_; numbers outside the slots are ignored, and the
// current slot is put back afterwards.
void EvdevContactAssembler::seedSlot(int slot, unsigned code, std::int32_t value) {
  const int saved = currentSlot_;
  const std::int64_t index = slotIndex(slot);
  if (index < 0 || index >= slotCount_) return;
  currentSlot_ = static_cast<int>(index);
  applyAbs(static_cast<std::uint16_t>(code), value);
  // A seeded tracking id of -1 is a state, not a finger lifted within the frame. finishFrame()
  // still notices a contact whose id no longer matches.
  slots_[currentSlot_].restarted = false;
  currentSlot_ = saved;
}

std::size_t EvdevContactAssembler::liveContactCount() const {
  std::size_t count = 0;
  for (const Contact& contact : contacts_) count += contact.live ? 1 : 0;
  for (const Contact& contact : hidden_) count += contact.live ? 1 : 0;
  return count;
}

// Ends the discarding at once. Otherwise process() would also ignore the events that bring the
// device up to the kernel's state, up to and including their SYN_REPORT.
void EvdevContactAssembler::acceptKernelState() {
  discarding_ = false;
}

// Returns true only for a SYN_REPORT whose frame has records to deliver; all other events just
// change state.
[[gnu::hot]] bool EvdevContactAssembler::process(const input_event& event) {
  if (event.type == EV_ABS) {  // most events, first
    if (!discarding_) applyAbs(event.code, event.value);
    return false;
  }
  switch (event.type) {
    case EV_SYN:
      // The kernel's buffer overflowed, so what follows up to the next SYN_REPORT is the rest of a
      // torn frame. The slots keep what they had before it.
      if (event.code == SYN_DROPPED) {
        ++droppedCount_;
        discarding_ = true;
        return false;
      }
      if (event.code == SYN_MT_REPORT) {
        // A report with no values since the last is no contact (input_mt_sync of an empty
        // surface); the values a contact omits stay those of the one before.
        if (protocolA_ && !discarding_ && pendingAValues_ && frameACount_ < frameA_.size()) {
          frameA_[frameACount_++] = pendingA_;
        }
        pendingAValues_ = false;
        return false;
      }
      if (event.code != SYN_REPORT) return false;
      if (discarding_) {
        discarding_ = false;
        frameACount_ = 0;
        return false;
      }
      // finishFrame() looks only at slots, so the matching has to come first.
      if (protocolA_) assignProtocolASlots();
      return finishFrame(eventSeconds(event));
    case EV_KEY: {
      if (discarding_) return false;
      const int fingers = toolKeyFingers(event.code);
      if (fingers == 0) return false;
      // One bit per count, so keys that overlap while fingers are added do no harm: with DOUBLETAP
      // and TRIPLETAP both down the bits are binary 110, and toolFingerCount() reads their width,
      // 3.
      const std::uint32_t bit = 1u << (fingers - 1);
      toolKeys_ = event.value != 0 ? (toolKeys_ | bit) : (toolKeys_ & ~bit);
      return false;
    }
    default:
      return false;
  }
}

// Only stores values; contacts begin, move and end in finishFrame(), when the frame is complete.
[[gnu::hot]] void EvdevContactAssembler::applyAbs(std::uint16_t code, std::int32_t value) {
  // One switch: this runs for nearly every event.
  switch (code) {
    case ABS_X:
      pointerX_ = value;
      return;
    case ABS_Y:
      pointerY_ = value;
      return;
    case ABS_MT_SLOT:
      // Protocol A has no slots.
      if (!protocolA_) {
        const std::int64_t index = slotIndex(value);
        // A slot the device does not have: its values land nowhere rather than in another slot.
        currentSlot_ = index >= 0 && index < slotCount_ ? static_cast<int>(index) : kNoSlot;
      }
      return;
    case ABS_MT_TRACKING_ID: {
      // Protocol A's tracking ids, when a driver sends them, are not needed.
      if (protocolA_ || currentSlot_ == kNoSlot) return;
      Slot& slot = slots_[currentSlot_];
      // Remembers a lift even if a new id follows in the same frame: with -1 and then 57, the slot
      // ends the frame in use, yet the old contact has to end.
      if (value < 0 && slot.trackingId >= 0) slot.restarted = true;
      slot.trackingId = value < 0 ? -1 : value;
      // A lift leaves the bit set, so that finishFrame() still visits the slot and ends its
      // contact; the bit is cleared there.
      if (value >= 0) slotsInUse_ |= std::uint64_t{1} << currentSlot_;
      trackingChanged_ = true;
      return;
    }
    case ABS_MT_POSITION_X: {
      Slot& slot = valuesSlot();
      slot.x = value;
      // Stays set for later contacts in this slot. The kernel leaves out a value equal to the
      // slot's last one, so for a new finger without an x event the old x is the right one.
      slot.knownX = true;
      slot.changed |= kPositionChanged;
      return;
    }
    case ABS_MT_POSITION_Y: {
      Slot& slot = valuesSlot();
      slot.y = value;
      slot.knownY = true;
      slot.changed |= kPositionChanged;
      return;
    }
    case ABS_MT_PRESSURE: {
      Slot& slot = valuesSlot();
      slot.pressure = value;
      slot.changed |= kPressureChanged;
      return;
    }
    case ABS_MT_TOUCH_MAJOR: {
      Slot& slot = valuesSlot();
      slot.major = value;
      slot.changed |= kSizeChanged;
      return;
    }
    case ABS_MT_TOUCH_MINOR: {
      Slot& slot = valuesSlot();
      slot.minor = value;
      slot.changed |= kSizeChanged;
      return;
    }
    case ABS_MT_ORIENTATION: {
      Slot& slot = valuesSlot();
      slot.orientation = value;
      slot.changed |= kOrientationChanged;
      return;
    }
    default:
      // Any other value still makes a protocol A report a contact.
      if (protocolA_) pendingAValues_ = true;
      return;
  }
}

// Where the value of an event belongs: protocol A's contact under construction, or the current
// slot. That can be kNoSlot, so kNoSlot must be a valid index into slots_; it never gets a
// tracking id, and so no contact.
EvdevContactAssembler::Slot& EvdevContactAssembler::valuesSlot() {
  if (!protocolA_) return slots_[currentSlot_];
  pendingAValues_ = true;
  return pendingA_;
}

int EvdevContactAssembler::toolFingerCount() const {
  // The key of the most fingers that is down.
  return static_cast<int>(std::bit_width(toolKeys_));
}

// Records beyond the capacity of records_ are dropped.
void EvdevContactAssembler::emit(const MTTouch& record) {
  if (recordCount_ < records_.size()) records_[recordCount_++] = record;
}

// Ends the contact of a slot. The slot itself may already hold the next finger's values, so a
// record still to be made is built from contact.lastSlot.
void EvdevContactAssembler::emitSlotEnd(std::size_t index) {
  Contact& contact = contacts_[index];
  // Its last frame was nobody's: the record as that frame left the contact.
  if (!contact.recordMade) makeRecord(contact, contact.lastSlot, index, false, kAllChanged);
  emitEnd(contact);
}

// The final record keeps the last position and size, with no velocity.
void EvdevContactAssembler::emitEnd(Contact& contact) {
  contact.record.stage = kStageOutOfRange;
  contact.record.normalizedVector.velocity = {0, 0};
  contact.record.frame = frameNumber_;
  emit(contact.record);
  contact.live = false;
}

// Keeps the normalized position and velocity up to date. It runs for every live slot in every
// frame, even when no record is made, so that the velocity is right as soon as records are wanted.
[[gnu::hot]] void EvdevContactAssembler::moveContact(Contact& contact, const Slot& slot,
                                                     double timestamp, bool began) {
  MTTouch& r = contact.record;
  const float nx = clamp01((static_cast<float>(slot.x) - x_.minimum) / x_.range);
  // Evdev's y grows downwards, the record's upwards: the axis minimum gives 1.
  const float ny = clamp01(1.0f - (static_cast<float>(slot.y) - y_.minimum) / y_.range);
  if (began) {
    r = MTTouch{};
    r.normalizedVector.velocity = {0, 0};
  } else {
    const double dt = timestamp - contact.lastTime;
    // Two frames with the same time would divide by zero; the velocity then stays. A steady move
    // of 0.1 of the surface per 0.01 s is 10 per second, and from rest the smoothed value goes 5,
    // 7.5, 8.75.
    if (dt > 0) {
      const float vx = (nx - r.normalizedVector.position.x) / static_cast<float>(dt);
      const float vy = (ny - r.normalizedVector.position.y) / static_cast<float>(dt);
      platform::MTPoint& v = r.normalizedVector.velocity;
      v.x += kVelocitySmoothing * (vx - v.x);
      v.y += kVelocitySmoothing * (vy - v.y);
    }
  }
  r.normalizedVector.position = {nx, ny};
  contact.lastTime = timestamp;
}

// Fills in the rest of the record, recomputing only the groups of values named in `changed`.
// moveContact() must have run first for this frame: it clears the record of a new contact and sets
// the normalized position.
[[gnu::hot]] void EvdevContactAssembler::makeRecord(Contact& contact, const Slot& slot,
                                                    std::size_t index, bool began,
                                                    unsigned changed) {
  MTTouch& r = contact.record;
  r.frame = frameNumber_;
  r.stage = began ? kStageMakeTouch : kStageTouching;
  // Frames without a record cleared the slot's change bits, so the first record after them cannot
  // rely on `changed`.
  if (began || !contact.recordMade) changed = kAllChanged;
  contact.recordMade = true;
  if (changed == kAllChanged) {
    // The time the contact began, not the frame's; it stays the same for the contact's whole life.
    r.timestamp = contact.beginTime;
    r.pathIndex = contact.pathIndex;
    r.fingerID = static_cast<std::int32_t>(index);
    r.absoluteVector.velocity = {0, 0};
  }
  if ((changed & kPressureChanged) != 0) {
    if (pressure_.present) {
      const float share =
          clamp01((static_cast<float>(slot.pressure) - pressure_.minimum) / pressure_.range);
      r.zPressure = share;
      // Both pressures are measured from the axis minimum. With a minimum of 0 and a light
      // pressure of 25, a reading of 50 gives 0.4 * 50 / 25 = 0.8; firmer touches may pass 1,
      // unlike zPressure. A light pressure at or below the minimum cannot be a divisor, so the
      // touch counts as a normal one.
      const float light = lightPressure_ - pressure_.minimum;
      r.zTotal = light > 0
                     ? kLightTotal * (static_cast<float>(slot.pressure) - pressure_.minimum) / light
                     : 1.0f;
    } else {
      // Without a pressure axis each contact counts as a normally pressed finger.
      r.zPressure = 0;
      r.zTotal = 1.0f;
    }
  }
  if ((changed & kSizeChanged) != 0) {
    // 500 units at 50 per millimetre are 10 mm. A device that reports only the major axis gets
    // round contacts, one without it size 0.
    r.majorAxis = major_.present ? static_cast<float>(slot.major) / majorPerMm_ : 0.0f;
    r.minorAxis = minor_.present ? static_cast<float>(slot.minor) / minorPerMm_ : r.majorAxis;
  }
  if ((changed & kOrientationChanged) != 0) {
    // Range plus minimum is the axis maximum: on an axis from -90 to 90, a value of 45 is half of
    // the positive side and gives pi/4.
    r.angle = orientation_.present && orientation_.range + orientation_.minimum > 0
                  ? static_cast<float>(slot.orientation) /
                        (orientation_.range + orientation_.minimum) *
                        static_cast<float>(std::numbers::pi / 2)
                  : 0.0f;
  }
  if ((changed & kPositionChanged) != 0) {
    // Millimetres from the left and bottom edges, not clamped to the surface: with y from 0 to
    // 2000 at 40 per millimetre, a y of 500 gives 37.5.
    r.absoluteVector.position = {(static_cast<float>(slot.x) - x_.minimum) / xPerMm_,
                                 (y_.minimum + y_.range - static_cast<float>(slot.y)) / yPerMm_};
  }
}

// Makes a hidden finger's record from the centre of the reported ones, with its own identity and
// velocity. `centre` may be contact.record itself; the position then does not change, and the
// velocity halves with each later frame, 5 to 2.5 to 1.25.
void EvdevContactAssembler::updateHiddenRecord(Contact& contact, const MTTouch& centre,
                                               double timestamp, bool began) {
  MTTouch& r = contact.record;
  // Saved first, because the assignment below overwrites the whole record.
  const platform::MTPoint previous = r.normalizedVector.position;
  const platform::MTPoint velocity = began ? platform::MTPoint{0, 0} : r.normalizedVector.velocity;
  r = centre;
  r.normalizedVector.velocity = velocity;
  if (!began) {
    const double dt = timestamp - contact.lastTime;
    if (dt > 0) {
      platform::MTPoint& v = r.normalizedVector.velocity;
      v.x += kVelocitySmoothing *
             ((centre.normalizedVector.position.x - previous.x) / static_cast<float>(dt) - v.x);
      v.y += kVelocitySmoothing *
             ((centre.normalizedVector.position.y - previous.y) / static_cast<float>(dt) - v.y);
    }
  }
  r.frame = frameNumber_;
  r.timestamp = contact.beginTime;
  r.pathIndex = contact.pathIndex;
  r.stage = began ? kStageMakeTouch : kStageTouching;
  // No slot stands behind this finger; slot contacts carry their slot index here.
  r.fingerID = -1;
  contact.lastTime = timestamp;
}

// Gives a beginning contact a position when its slot has never received one. Each missing axis is
// taken from the pointer, else from the mean of the fingers with known positions, else from the
// middle of the surface.
void EvdevContactAssembler::placeUnknownPositions() {
  float knownX = 0;
  float knownY = 0;
  int known = 0;
  // Summed before any position is filled in, so that the guesses do not enter the mean.
  forEachBit(slotsInUse_, [&](int i) {
    const Slot& slot = slots_[i];
    if (slot.trackingId >= 0 && slot.knownX && slot.knownY) {
      knownX += static_cast<float>(slot.x);
      knownY += static_cast<float>(slot.y);
      ++known;
    }
  });
  // The pointer and touch axes may differ in range: 250 on a pointer axis from 0 to 1000 becomes
  // 1000 on a touch axis from 0 to 4000.
  const auto fromPointer = [](const Scale& pointer, std::int32_t value, const Scale& target) {
    const float share = (static_cast<float>(value) - pointer.minimum) / pointer.range;
    return static_cast<std::int32_t>(std::lround(target.minimum + clamp01(share) * target.range));
  };
  forEachBit(slotsInUse_, [&](int i) {
    Slot& slot = slots_[i];
    if (slot.trackingId < 0 || contacts_[i].live || (slot.knownX && slot.knownY)) return;
    if (!slot.knownX) {
      slot.x = pointerXScale_.present ? fromPointer(pointerXScale_, pointerX_, x_)
               : known > 0
                   ? static_cast<std::int32_t>(std::lround(knownX / static_cast<float>(known)))
                   : static_cast<std::int32_t>(std::lround(x_.minimum + x_.range / 2));
      slot.knownX = true;
    }
    if (!slot.knownY) {
      slot.y = pointerYScale_.present ? fromPointer(pointerYScale_, pointerY_, y_)
               : known > 0
                   ? static_cast<std::int32_t>(std::lround(knownY / static_cast<float>(known)))
                   : static_cast<std::int32_t>(std::lround(y_.minimum + y_.range / 2));
      slot.knownY = true;
    }
  });
}

// Protocol A does not say which contact is which, so each is paired with the nearest one of the
// last frame and takes over its slot. With slots at x 100 and 200 and new contacts at 190 and 110
// on the same y, 190 goes to the second slot and 110 to the first, whatever order they arrived in.
void EvdevContactAssembler::assignProtocolASlots() {
  std::array<bool, kMaxSlots> slotTaken{};
  std::array<int, kMaxSlots> slotOf{};
  slotOf.fill(-1);
  // Nearest pairs first (the frames hold a handful of contacts: n² pairs are few).
  for (std::size_t round = 0; round < frameACount_; ++round) {
    std::int64_t best = -1;
    std::size_t bestContact = 0;
    int bestSlot = -1;
    for (std::size_t c = 0; c < frameACount_; ++c) {
      if (slotOf[c] >= 0) continue;
      for (int s = 0; s < slotCount_; ++s) {
        if (slotTaken[s] || slots_[s].trackingId < 0) continue;
        // In 64 bits, as the square of a difference of 46341 no longer fits in 32.
        const std::int64_t dx = static_cast<std::int64_t>(frameA_[c].x) - slots_[s].x;
        const std::int64_t dy = static_cast<std::int64_t>(frameA_[c].y) - slots_[s].y;
        const std::int64_t distance = dx * dx + dy * dy;
        if (best < 0 || distance < best) {
          best = distance;
          bestContact = c;
          bestSlot = s;
        }
      }
    }
    // Every contact has a slot, or every slot in use has its contact.
    if (bestSlot < 0) break;
    slotOf[bestContact] = bestSlot;
    slotTaken[bestSlot] = true;
  }
  // What is left over here are new fingers, which take the lowest free slots. The pairing stops
  // only when contacts or used slots run out, so one frame never has both new fingers and ended
  // ones: a finger that lands just as another lifts counts as the same finger having jumped.
  for (std::size_t c = 0; c < frameACount_; ++c) {
    if (slotOf[c] >= 0) continue;
    for (int s = 0; s < slotCount_; ++s) {
      if (!slotTaken[s] && slots_[s].trackingId < 0) {
        slotOf[c] = s;
        slotTaken[s] = true;
        break;
      }
    }
  }
  // Slots in use that no contact came near have lost their finger.
  for (int s = 0; s < slotCount_; ++s) {
    if (!slotTaken[s] && slots_[s].trackingId >= 0) {
      slots_[s].trackingId = -1;
      slots_[s].restarted = true;
    }
  }
  for (std::size_t c = 0; c < frameACount_; ++c) {
    if (slotOf[c] < 0) continue;  // more contacts than slots
    Slot& slot = slots_[slotOf[c]];
    // Taken before the assignment below replaces the whole slot. A contact that goes on keeps its
    // id, which is what keeps it alive in finishFrame(); a new one gets the next 16-bit number.
    const std::int32_t trackingId =
        slot.trackingId >= 0 ? slot.trackingId : (nextTrackingIdA_++ & 0xFFFF);
    slot = frameA_[c];
    slot.trackingId = trackingId;
    slot.changed = kAllChanged;  // the slot's values are the contact's that came nearest
    slotsInUse_ |= std::uint64_t{1} << slotOf[c];
    // An axis the device left out must not be guessed from the pointer here.
    slot.knownX = slot.knownY = true;
    slot.restarted = false;
  }
  frameACount_ = 0;
}

// Closes a frame: fills in missing positions, ends contacts, begins or moves the others, then
// adjusts the hidden ones. Returns whether there are records to deliver.
[[gnu::hot]] bool EvdevContactAssembler::finishFrame(double timestamp) {
  // Contacts begin and end only with a tracking id; only one that begins can lack a position.
  const bool trackingChanged = trackingChanged_ || protocolA_;
  if (trackingChanged) placeUnknownPositions();
  trackingChanged_ = false;
  ++frameNumber_;
  recordCount_ = 0;
  frameTimestamp_ = timestamp;

  // Fingers the device counts but has no slot for sit at the centre of the reported ones, which
  // takes the reported ones' records.
  const int tools = toolFingerCount();
  // A pad with two slots and TRIPLETAP down has one hidden finger; on a pad with five slots the
  // same key adds none.
  const bool countsHidden = tools > slotCount_;
  // Without a taker, only slots and contacts are kept current and the records are skipped. Hidden
  // fingers need them all the same: their position comes from the slots' records, and their ends
  // have to be emitted.
  const bool making = framesTaken_ || countsHidden || hiddenLive_ > 0;

  // Ends first, so that a slot whose contact ended and another began in one frame reports both.
  if (trackingChanged) {
    forEachBit(slotsInUse_, [&](int i) {
      Contact& contact = contacts_[i];
      const Slot& slot = slots_[i];
      if (!contact.live || (!slot.restarted && slot.trackingId == contact.trackingId)) return;
      if (making) {
        emitSlotEnd(static_cast<std::size_t>(i));
      } else {
        contact.live = false;
      }
    });
  }

  int liveSlots = 0;
  CentreSums sums;
  std::uint64_t stillInUse = 0;
  forEachBit(slotsInUse_, [&](int i) {
    Contact& contact = contacts_[i];
    Slot& slot = slots_[i];
    // Taken and cleared in each frame, so that the bits cover just the events since the last one.
    const std::uint8_t changed = slot.changed;
    slot.restarted = false;
    slot.changed = 0;
    if (slot.trackingId < 0) return;
    stillInUse |= std::uint64_t{1} << i;
    const bool began = !contact.live;
    if (began) {
      contact.live = true;
      contact.trackingId = slot.trackingId;
      // Fixed when the contact begins; a tracking id of 65539 gives the base plus 3.
      contact.pathIndex = pathIndexBase_ + (slot.trackingId & 0xFFFF);
      contact.beginTime = timestamp;
    }
    moveContact(contact, slot, timestamp, began);
    ++liveSlots;
    // Keeps the slot's values for emitSlotEnd(), and has the next record built from all of them.
    if (!making) {
      contact.lastSlot = slot;
      contact.recordMade = false;
      return;
    }
    makeRecord(contact, slot, static_cast<std::size_t>(i), began, changed);
    emit(contact.record);
    if (countsHidden) sums.add(contact.record);
  });
  // Every contact of a slot without a tracking id has ended above.
  slotsInUse_ = stillInUse;
  if (!making) return false;

  // The fingers counted but not reported: 4 by the keys with 2 live slots makes 2.
  int hiddenWanted = countsHidden ? tools - liveSlots : 0;
  hiddenWanted = std::clamp(hiddenWanted, 0, static_cast<int>(kMaxHiddenContacts));
  const auto wanted = static_cast<std::size_t>(hiddenWanted);
  // Live hidden contacts fill the front of hidden_, so the surplus goes from the back: from 3 down
  // to 1 ends index 2, then 1.
  for (std::size_t k = hiddenLive_; k-- > wanted;) emitEnd(hidden_[k]);
  if (wanted > 0) {
    const MTTouch centre = sums.centre(liveSlots);
    for (std::size_t k = 0; k < wanted; ++k) {
      Contact& contact = hidden_[k];
      const bool began = !contact.live;
      if (began) {
        contact.live = true;
        // The serial number gives a new hidden finger a path index different from the one before
        // it.
        contact.pathIndex = pathIndexBase_ + kHiddenPathIndexFlag + hiddenSerial_++;
        contact.beginTime = timestamp;
      }
      // Without a reported finger to follow, a hidden one stays where it was last seen.
      updateHiddenRecord(contact, liveSlots > 0 ? centre : contact.record, timestamp, began);
      emit(contact.record);
    }
  }
  hiddenLive_ = wanted;
  return recordCount_ > 0;
}

// Sums up what a hidden finger takes over from the reported ones; stage, times and identity are
// set by updateHiddenRecord().
void EvdevContactAssembler::CentreSums::add(const MTTouch& r) {
  normalizedX += r.normalizedVector.position.x;
  normalizedY += r.normalizedVector.position.y;
  absoluteX += r.absoluteVector.position.x;
  absoluteY += r.absoluteVector.position.y;
  zTotal += r.zTotal;
  zPressure += r.zPressure;
  majorAxis += r.majorAxis;
  minorAxis += r.minorAxis;
}

MTTouch EvdevContactAssembler::CentreSums::centre(int count) const {
  MTTouch centre{};
  // Avoids a division by zero; finishFrame() does not use the centre when no slot is live.
  if (count <= 0) return centre;
  const float n = static_cast<float>(count);
  centre.normalizedVector.position = {normalizedX / n, normalizedY / n};
  centre.absoluteVector.position = {absoluteX / n, absoluteY / n};
  centre.zTotal = zTotal / n;
  centre.zPressure = zPressure / n;
  centre.majorAxis = majorAxis / n;
  centre.minorAxis = minorAxis / n;
  return centre;
}

// Ends every live contact without waiting for the device, as a frame of its own; true means there
// are end records to deliver. currentSlot_ is kept, since the kernel names the slot again only
// when it changes.
bool EvdevContactAssembler::endAll(double timestamp) {
  ++frameNumber_;
  recordCount_ = 0;
  frameTimestamp_ = timestamp;
  forEachBit(slotsInUse_, [&](int i) {
    if (contacts_[i].live) emitSlotEnd(static_cast<std::size_t>(i));
  });
  slotsInUse_ = 0;
  // Also forgets which positions were known, so the next contacts do not inherit old ones.
  std::fill(slots_.begin(), slots_.end(), Slot{});
  for (std::size_t k = 0; k < hiddenLive_; ++k) emitEnd(hidden_[k]);
  hiddenLive_ = 0;
  toolKeys_ = 0;
  discarding_ = false;
  frameACount_ = 0;
  pendingAValues_ = false;
  return recordCount_ > 0;
}

}  // namespace tavrin::linux_os
