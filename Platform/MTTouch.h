#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tavrin::platform {

struct MTPoint {
  float x;
  float y;
};

struct MTVector {
  MTPoint position;
  MTPoint velocity;
};

// The contact's life stage as the framework counts it: 1-3 starting, 4 touching, 5-7 ending.
// Other values occur and mean "no contact".
using MTPathStage = std::uint32_t;

// One contact of a frame, exactly as the framework lays it out in memory (96 bytes,
// little-endian). The frame callback hands out arrays of these, so the layout is binding.
struct MTTouch {
  std::int32_t frame;
  std::uint8_t unused4[4];
  double timestamp;  // seconds, when the contact began
  std::int32_t pathIndex;
  MTPathStage stage;
  std::int32_t fingerID;
  std::int32_t handID;
  MTVector normalizedVector;  // position 0-1 (y = 0 nearest the user), velocity
  float zTotal;
  float zPressure;
  float angle;
  float majorAxis;
  float minorAxis;
  MTVector absoluteVector;  // position in device units
  std::int32_t reserved84;
  std::int32_t reserved88;
  float zDensity;
};

static_assert(std::endian::native == std::endian::little, "contact records are little-endian");
static_assert(std::is_standard_layout_v<MTTouch> && std::is_trivially_copyable_v<MTTouch>);
static_assert(sizeof(MTPoint) == 8 && offsetof(MTPoint, x) == 0 && offsetof(MTPoint, y) == 4);
static_assert(sizeof(MTVector) == 16 && offsetof(MTVector, position) == 0 &&
              offsetof(MTVector, velocity) == 8);
static_assert(sizeof(MTTouch) == 96);
static_assert(offsetof(MTTouch, frame) == 0);
static_assert(offsetof(MTTouch, timestamp) == 8);
static_assert(offsetof(MTTouch, pathIndex) == 16);
static_assert(offsetof(MTTouch, stage) == 20);
static_assert(offsetof(MTTouch, fingerID) == 24);
static_assert(offsetof(MTTouch, handID) == 28);
static_assert(offsetof(MTTouch, normalizedVector) == 32);
static_assert(offsetof(MTTouch, zTotal) == 48);
static_assert(offsetof(MTTouch, zPressure) == 52);
static_assert(offsetof(MTTouch, angle) == 56);
static_assert(offsetof(MTTouch, majorAxis) == 60);
static_assert(offsetof(MTTouch, minorAxis) == 64);
static_assert(offsetof(MTTouch, absoluteVector) == 68);
static_assert(offsetof(MTTouch, reserved84) == 84);
static_assert(offsetof(MTTouch, reserved88) == 88);
static_assert(offsetof(MTTouch, zDensity) == 92);

}  // namespace tavrin::platform
