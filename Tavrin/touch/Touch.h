#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <type_traits>

#include "Tavrin/touch/InlineString.h"
#include "Tavrin/touch/TouchOrigin.h"
#include "Tavrin/touch/TouchPoint.h"

namespace tavrin {

// Room for "<int64>:<shortest double>": 20 + 1 + 24 characters.
using TouchStringId = InlineString<47>;

// `id` in decimal, then ":" and the begin timestamp in its shortest round-trip decimal form when
// the begin time is known ("7:12.25"). Allocates nothing.
TouchStringId makeTouchStringId(std::int64_t id, std::optional<double> beginTimestamp);

// One finger contact as seen in one frame. A plain value, never changed once made; build it with
// designated initializers:
//   Touch{.pos = {0.5f, 0.5f}, .phase = TouchPhase::began, .deviceWidth = 100,
//         .deviceHeight = 80, .id = 3, .stringId = makeTouchStringId(3, 1.5),
//         .touchOrigin = TouchOrigin::mtEvent}
// Equality covers pos, deviceWidth, deviceHeight (as floats), phase, id and touchOrigin only;
// absPos, velocity, rawPhase and stringId take no part. The hash is made from id alone.
struct Touch {
  TouchPoint pos{};                      // normalized 0-1, y = 0 nearest the user
  std::optional<TouchPoint> absPos{};    // device units; framework touches only
  std::optional<TouchPoint> velocity{};  // normalized; framework touches only
  std::int64_t phase = 0;                // after filtering (TouchPhase)
  std::int64_t rawPhase = 0;             // before filtering
  float deviceWidth = 0;
  float deviceHeight = 0;
  std::int64_t id = 0;  // reused by later contacts; stringId tells them apart
  TouchStringId stringId{};
  TouchOrigin touchOrigin = TouchOrigin::mtEvent;

  friend bool operator==(const Touch& a, const Touch& b) {
    return a.pos.x == b.pos.x && a.pos.y == b.pos.y && a.deviceWidth == b.deviceWidth &&
           a.deviceHeight == b.deviceHeight && a.phase == b.phase && a.id == b.id &&
           a.touchOrigin == b.touchOrigin;
  }
  std::size_t hash() const { return std::hash<std::int64_t>{}(id); }
};

static_assert(std::is_trivially_copyable_v<Touch>, "touches are copied as plain memory");

}  // namespace tavrin

template <>
struct std::hash<tavrin::Touch> {
  std::size_t operator()(const tavrin::Touch& touch) const { return touch.hash(); }
};
