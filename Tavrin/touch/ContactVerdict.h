#pragma once

#include <cstddef>
#include <cstdint>

#include "Platform/InlineVector.h"
#include "Tavrin/touch/TouchPoint.h"

namespace tavrin {

// Why a tracker withdrew a contact from the gesture recognizers.
enum class TouchRejection : std::uint8_t {
  none,              // reported as a touch
  restingThumb,      // a thumb resting at the near edge of a trackpad
  palm,              // a palm resting at a side of a built-in trackpad
  edgeThumb,         // a thumb resting at the far edge of a built-in trackpad
  wrist,             // began in the band nearest the user while other fingers are down
  tooLight,          // lighter than the light-touch limit
  tooLarge,          // larger than the large-touch limits
  outsideMouseArea,  // beyond the mouse's insets
};

// What the user reads ("resting thumb", "too large").
constexpr const char* toString(TouchRejection rejection) {
  switch (rejection) {
    case TouchRejection::none:
      return "touch";
    case TouchRejection::restingThumb:
      return "resting thumb";
    case TouchRejection::palm:
      return "palm";
    case TouchRejection::edgeThumb:
      return "thumb at the far edge";
    case TouchRejection::wrist:
      return "wrist";
    case TouchRejection::tooLight:
      return "too light";
    case TouchRejection::tooLarge:
      return "too large";
    case TouchRejection::outsideMouseArea:
      return "outside the mouse's area";
  }
  return "?";
}

// One delivered contact of a frame and what became of it, with the sizes and pressure the
// filters judged (millimetres and total pressure on framework frames; 0 on gesture events,
// which carry none).
struct ContactVerdict {
  std::int64_t id = 0;
  TouchPoint pos{};
  float majorAxis = 0;
  float minorAxis = 0;
  float zTotal = 0;
  TouchRejection rejection = TouchRejection::none;
};

// The verdicts of one frame's contacts, in the producer's order; beyond the capacity (more
// contacts than hands make) the rest are left out. A plain value that allocates nothing.
class ContactVerdicts {
 public:
  static constexpr std::size_t kCapacity = 10;

  void add(const ContactVerdict& verdict) {
    if (items_.size() < kCapacity) items_.push_back(verdict);
  }
  std::size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const ContactVerdict* begin() const { return items_.begin(); }
  const ContactVerdict* end() const { return items_.end(); }
  // The contacts withdrawn in the frame.
  std::size_t rejectedCount() const {
    std::size_t rejected = 0;
    for (const ContactVerdict& verdict : *this) {
      rejected += verdict.rejection != TouchRejection::none ? 1 : 0;
    }
    return rejected;
  }

 private:
  // Never beyond its inline room; unlike an array, not zeroed whole for every frame's event.
  platform::InlineVector<ContactVerdict, kCapacity> items_;
};

}  // namespace tavrin
