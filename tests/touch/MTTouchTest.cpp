/*
 * Writes known values into a 96-byte buffer at fixed offsets, copies the buffer into an MTTouch
 * and compares the fields with what was written. The values all differ, so a field read from the
 * wrong offset shows up as a neighbour's value or as zero.
 */
#include "Platform/MTTouch.h"

#include <gtest/gtest.h>

#include <cstring>

namespace tavrin::platform {
namespace {

// The layout itself is proven by the header's static_asserts; this reads a record the way the
// framework writes one, byte by byte.
TEST(MTTouch, ReadsAFrameworkRecordFromItsBytes) {
  unsigned char bytes[96] = {};
  // Stores the low byte first, the order in which the record's fields are read back: 77 becomes 4D
  // 00 00 00.
  const auto put32 = [&](std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
  };
  const auto putFloat = [&](std::size_t offset, float value) {
    std::uint32_t bits;
    std::memcpy(&bits, &value, 4);
    put32(offset, bits);
  };
  put32(0, 77);
  const double begin = 12.5;
  std::uint64_t beginBits;
  std::memcpy(&beginBits, &begin, 8);
  put32(8, static_cast<std::uint32_t>(beginBits));
  // The upper half of the double goes last. 12.5 has the bits 0x4029000000000000, so swapped
  // halves would give a different number.
  put32(12, static_cast<std::uint32_t>(beginBits >> 32));
  put32(16, 5);
  put32(20, 4);
  putFloat(32, 0.25f);
  putFloat(36, 0.75f);
  putFloat(40, -0.5f);
  putFloat(44, 0.125f);
  putFloat(48, 0.9f);
  putFloat(60, 18.5f);
  putFloat(64, 8.5f);
  putFloat(68, 3000.0f);
  putFloat(72, 4000.0f);
  putFloat(92, 1.5f);

  MTTouch touch;
  std::memcpy(&touch, bytes, sizeof touch);
  EXPECT_EQ(touch.frame, 77);
  EXPECT_EQ(touch.timestamp, 12.5);
  EXPECT_EQ(touch.pathIndex, 5);
  EXPECT_EQ(touch.stage, 4u);
  EXPECT_EQ(touch.normalizedVector.position.x, 0.25f);
  EXPECT_EQ(touch.normalizedVector.position.y, 0.75f);
  EXPECT_EQ(touch.normalizedVector.velocity.x, -0.5f);
  EXPECT_EQ(touch.normalizedVector.velocity.y, 0.125f);
  EXPECT_EQ(touch.zTotal, 0.9f);
  EXPECT_EQ(touch.majorAxis, 18.5f);
  EXPECT_EQ(touch.minorAxis, 8.5f);
  EXPECT_EQ(touch.absoluteVector.position.x, 3000.0f);
  EXPECT_EQ(touch.absoluteVector.position.y, 4000.0f);
  EXPECT_EQ(touch.zDensity, 1.5f);
}

}  // namespace
}  // namespace tavrin::platform
