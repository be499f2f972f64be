#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "Platform/InlineVector.h"

namespace tavrin {

// The physical presses the click machinery has taken over and whose physical release is still
// to be judged, one per device and button: each remembers what its own release is to become, so
// that two devices pressing at once never trade releases. A press that passed untouched has no
// entry; its release passes too.
//
// A device is the mouse event's device id. The simulated machine numbers a trace's mouse events
// as the trace says; the Linux tap gives every event of a device that device's multitouch id,
// the id its contact frames carry. So a press also remembers the device whose touches armed it:
// a device that goes away ends the presses it made and those its touches armed.
//
// A plain value kept inline for the presses a user holds at once (no allocation then), guarded
// by the `ClickRecognizer`'s lock. More presses than that move it to the heap: a press still owed
// its release is never given up to make room.
class PendingPresses {
 public:
  // What the press's physical release is to do.
  enum class Owes {
    middleRelease,    // it became a middle press: its release becomes the middle release
    judgedAtRelease,  // it was swallowed while armed: the release decides (a whole middle click,
                      // the give-back left click, or nothing)
    nothingInPan,     // swallowed while pan mode held the middle button: its release is too
    heldByPan,        // its middle press is held by pan mode until the fingers lift
    swallowRelease,   // its middle release was posted on the user's behalf (the device went,
                      // gestures went off, the fingers lifted): the physical release is
                      // swallowed, never passed as a left release the application never pressed
  };

  struct Press {
    std::int64_t device = 0;
    int button = 0;  // 0 left, 1 right
    Owes owes = Owes::middleRelease;
    // False once a pan-held press's physical release was swallowed: pan mode alone holds it.
    bool physicalDown = true;
    bool armed = false;  // armed by touches, of `touchDevice`
    std::int64_t touchDevice = 0;
    double pressedAt = 0;  // event time base, seconds
  };

  // Presses kept without allocating: every button of every device a user holds at once.
  static constexpr std::size_t kInlineCapacity = 8;

  // The press of `device`'s `button` whose physical release is still to come.
  Press* find(std::int64_t device, int button);
  void add(const Press& press) { presses_.push_back(press); }
  void erase(Press* press);
  void clear() { presses_.clear(); }

  // Some press's release is still to be judged (the click state's `stopNextMouseUp`).
  bool anyDue() const;
  // A press of `device` became a middle press and its physical button is still down.
  bool holdsMiddleOf(std::int64_t device) const;
  bool swallowsReleaseOf(std::int64_t device) const;
  // A press of `device` whose button is still down reached the application as no press (it was
  // swallowed, or its middle release went early): its drags are no drags of a press it saw.
  bool swallowsDragsOf(std::int64_t device) const;
  // A press that `touchDevice`'s touches made or armed, or that no touches armed (the modifier
  // click): what pan mode of those touches may hold.
  static bool belongsToTouches(const Press& press, std::int64_t touchDevice) {
    return !press.armed || press.touchDevice == touchDevice;
  }
  // A middle press of `touchDevice`'s touches is held, or a press they swallowed in pan mode is
  // still down: the next three-finger frame keeps or starts pan mode.
  bool holdsForPan(std::int64_t touchDevice) const;
  // Pan mode of `touchDevice`'s touches takes their middle presses still down: their releases
  // follow the lift.
  void holdForPan(std::int64_t touchDevice);
  // Pan mode of `touchDevice`'s touches still holds a middle press (its button up or down).
  bool panHolds(std::int64_t touchDevice) const;

  Press* begin() { return presses_.begin(); }
  Press* end() { return presses_.end(); }
  const Press* begin() const { return presses_.begin(); }
  const Press* end() const { return presses_.end(); }
  std::size_t size() const { return presses_.size(); }
  bool empty() const { return presses_.empty(); }

 private:
  platform::InlineVector<Press, kInlineCapacity> presses_{};
};

// "middleRelease", "heldByPan", …: for messages.
const char* toString(PendingPresses::Owes owes);
// "{7/0 middleRelease armed by 3, …}": for messages.
std::string toString(const PendingPresses& presses);

}  // namespace tavrin
