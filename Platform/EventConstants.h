#pragma once

#include <cstdint>

namespace tavrin::platform {

// Event type numbers of the session event stream.
enum class EventType : std::uint32_t {
  null = 0,
  leftMouseDown = 1,
  leftMouseUp = 2,
  rightMouseDown = 3,
  rightMouseUp = 4,
  mouseMoved = 5,
  leftMouseDragged = 6,
  otherMouseDown = 25,
  otherMouseUp = 26,
  otherMouseDragged = 27,
  gesture = 29,
  pressure = 34,
  // Not events: the tap callback receives these when the system switched the tap off.
  tapDisabledByTimeout = 0xFFFFFFFE,
  tapDisabledByUserInput = 0xFFFFFFFF,
};

// Types at or above this value are notices that the tap was switched off, not events.
inline constexpr std::uint32_t kFirstTapNoticeType = 0x7FFFFFFF;

constexpr bool isTapDisabledNotice(EventType type) {
  return static_cast<std::uint32_t>(type) >= kFirstTapNoticeType;
}

// Events of the mouse: they move the pointer to their location.
constexpr bool isMouseEvent(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
      return true;
    case EventType::null:
    case EventType::gesture:
    case EventType::pressure:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return false;
  }
  return false;
}

// Presses and releases of any button: new ones carry click state 1.
constexpr bool isMousePressOrRelease(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
      return true;
    case EventType::null:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::otherMouseDragged:
    case EventType::gesture:
    case EventType::pressure:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return false;
  }
  return false;
}

// The bit of an event tap's mask that selects the type; a type beyond the mask's 64 bits (the
// switch-off notices) has none.
constexpr std::uint64_t eventMaskBit(EventType type) {
  const auto number = static_cast<std::uint32_t>(type);
  return number < 64 ? std::uint64_t{1} << number : 0;
}

// Mouse button numbers, as the button-number field carries them.
enum class MouseButton : std::int64_t { left = 0, right = 1, center = 2 };

// Integer fields of an event record.
enum class EventField : std::uint32_t {
  mouseEventClickState = 1,
  mouseEventButtonNumber = 3,
};

// Modifier flags of an event. A strong type so that flags and other 64-bit values do not mix.
class EventFlags {
 public:
  constexpr EventFlags() = default;
  constexpr explicit EventFlags(std::uint64_t bits) : bits_(bits) {}
  constexpr std::uint64_t bits() const { return bits_; }
  constexpr bool contains(EventFlags flags) const { return (bits_ & flags.bits_) == flags.bits_; }
  constexpr bool intersects(EventFlags flags) const { return (bits_ & flags.bits_) != 0; }
  constexpr bool empty() const { return bits_ == 0; }

  friend constexpr EventFlags operator|(EventFlags a, EventFlags b) {
    return EventFlags(a.bits_ | b.bits_);
  }
  friend constexpr EventFlags operator&(EventFlags a, EventFlags b) {
    return EventFlags(a.bits_ & b.bits_);
  }
  friend constexpr EventFlags operator~(EventFlags a) { return EventFlags(~a.bits_); }
  friend constexpr bool operator==(EventFlags a, EventFlags b) = default;

  static const EventFlags shift;
  static const EventFlags command;
  static const EventFlags secondaryFn;  // the function key
  static const EventFlags deviceIndependentMask;

 private:
  std::uint64_t bits_ = 0;
};

inline constexpr EventFlags EventFlags::shift{0x20000};
inline constexpr EventFlags EventFlags::command{0x100000};
inline constexpr EventFlags EventFlags::secondaryFn{0x800000};
inline constexpr EventFlags EventFlags::deviceIndependentMask{0xFFFF0000};

}  // namespace tavrin::platform
