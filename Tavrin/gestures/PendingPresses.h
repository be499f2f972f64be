#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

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
// A plain value kept flat (no allocation), guarded by the `ClickRecognizer`'s lock.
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

  // Enough for every button of every device a user holds at once.
  static constexpr std::size_t kCapacity = 8;

  // The press of `device`'s `button` whose physical release is still to come.
  Press* find(std::int64_t device, int button);
  // Adds a press. When full, an entry that only waits to swallow a release makes way, else the
  // oldest: a lost release must not cost an allocation on the event path.
  void add(const Press& press);
  void erase(Press* press);
  void clear() { size_ = 0; }

  // Some press's release is still to be judged (the click state's `stopNextMouseUp`).
  bool anyDue() const;
  // A press of `device` became a middle press and its physical button is still down.
  bool holdsMiddleOf(std::int64_t device) const;
  bool swallowsReleaseOf(std::int64_t device) const;
  // Pan mode takes the middle presses still down: their releases follow the lift.
  void holdForPan();
  std::size_t heldByPan() const;

  Press* begin() { return presses_.data(); }
  Press* end() { return presses_.data() + size_; }
  const Press* begin() const { return presses_.data(); }
  const Press* end() const { return presses_.data() + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

 private:
  std::array<Press, kCapacity> presses_{};
  std::size_t size_ = 0;
};

// "middleRelease", "heldByPan", …: for messages.
const char* toString(PendingPresses::Owes owes);
// "{7/0 middleRelease armed by 3, …}": for messages.
std::string toString(const PendingPresses& presses);

}  // namespace tavrin
