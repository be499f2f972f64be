/*
 * Table tests for the functions that sort touch devices into a DeviceType and for the conversion
 * between locations and multitouch ids. A type can be derived from three sources: the multitouch
 * family with its built-in and force flags, a HID vendor and product pair, or a HID product
 * string. The group predicates then answer questions about the resulting type. The id functions
 * pack a kind code above a 56-bit location and strip it off again.
 */
#include "Tavrin/touch/DeviceType.h"

#include <gtest/gtest.h>

#include "Tavrin/touch/Device.h"

namespace tavrin {
namespace {

TEST(DeviceType, GroupsAndNames) {
  struct Row {
    DeviceType type;
    int ordinal;
    const char* name;
    bool trackpad;
    bool internal;
    bool mouse;
    bool force;
  };
  // unknownWithForce counts as a trackpad while unknown belongs to no group, so force sensing
  // alone decides how an unrecognised device is treated. The ordinals are pinned too, so
  // reordering the enumerators fails here.
  const Row rows[] = {
      {DeviceType::magicTrackpad, 0, "magicTrackpad", true, false, false, false},
      {DeviceType::magicTrackpad2, 1, "magicTrackpad2", true, false, false, true},
      {DeviceType::internalTrackpad, 2, "internalTrackpad", true, true, false, false},
      {DeviceType::internalTrackpad2, 3, "internalTrackpad2", true, true, false, true},
      {DeviceType::magicMouse, 4, "magicMouse", false, false, true, false},
      {DeviceType::magicMouse2, 5, "magicMouse2", false, false, true, false},
      {DeviceType::unknown, 6, "unknown", false, false, false, false},
      {DeviceType::unknownWithForce, 7, "unknownWithForce", true, false, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(static_cast<int>(row.type), row.ordinal);
    EXPECT_STREQ(toString(row.type), row.name);
    EXPECT_EQ(isTrackpad(row.type), row.trackpad);
    EXPECT_EQ(isInternalTrackpad(row.type), row.internal);
    EXPECT_EQ(isMouse(row.type), row.mouse);
    EXPECT_EQ(isForce(row.type), row.force);
  }
  const std::optional<DeviceType> none;
  // An absent type belongs to no group, so callers can pass a failed lookup straight to the
  // predicates.
  EXPECT_FALSE(isTrackpad(none) || isInternalTrackpad(none) || isMouse(none) || isForce(none));
}

TEST(DeviceType, FromMultitouchDevice) {
  struct Row {
    std::int32_t family;
    bool builtIn;
    bool force;
    DeviceType expected;
  };
  // Family 112 settles the answer by itself. In the other rows the flags choose: built-in selects
  // an internal type and force selects the second generation, which is why family 0 with both
  // flags still gives internalTrackpad2.
  const Row rows[] = {
      {112, false, false, DeviceType::magicMouse},
      {112, true, true, DeviceType::magicMouse},  // family wins over force sensing
      {98, false, false, DeviceType::magicTrackpad},
      {98, true, false, DeviceType::internalTrackpad},
      {128, false, true, DeviceType::magicTrackpad2},
      {0, true, true, DeviceType::internalTrackpad2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(deviceTypeFromMultitouchDevice(row.family, row.builtIn, row.force), row.expected)
        << row.family << " " << row.builtIn << " " << row.force;
  }
}

TEST(DeviceType, FromHidIds) {
  struct Row {
    std::int64_t vendor;
    std::int64_t product;
    std::optional<DeviceType> expected;
  };
  // Vendor and product must match as a pair. 0x0265 is a magicTrackpad2 under 0x004C but gives no
  // type under 0x05AC. A miss is nullopt, not DeviceType::unknown, so a caller can tell it apart
  // and try another source.
  const Row rows[] = {
      {0x05AC, 0x030D, DeviceType::magicMouse},
      {0x004C, 0x0269, DeviceType::magicMouse2},
      {0x05AC, 0x030E, DeviceType::magicTrackpad},
      {0x004C, 0x0265, DeviceType::magicTrackpad2},
      {0x05AC, 0x0236, DeviceType::internalTrackpad},
      {0x05AC, 0x0246, DeviceType::internalTrackpad},
      {0x05AC, 0x0273, DeviceType::internalTrackpad2},
      {0x05AC, 0x0278, DeviceType::internalTrackpad2},
      {0x05AC, 0x027B, DeviceType::internalTrackpad2},
      {0x05AC, 0x0265, std::nullopt},  // that product id only with the other vendor
      {0x004C, 0x030D, std::nullopt},
      {0x05AC, 0x0000, std::nullopt},
      {0x1234, 0x0273, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(deviceTypeFromHidIds(row.vendor, row.product), row.expected)
        << std::hex << row.vendor << ":" << row.product;
  }
}

TEST(DeviceType, FromHidProduct) {
  struct Row {
    const char* product;
    bool force;
    DeviceType expected;
  };
  // Unlike the lookup by ids, this one has an answer for each string here. One trailing space or a
  // change of case defeats the match, and the force flag then picks between the two unknown types.
  const Row rows[] = {
      {"Apple Internal Keyboard / Trackpad", false, DeviceType::internalTrackpad},
      {"Apple Internal Keyboard / Trackpad", true, DeviceType::internalTrackpad2},
      {"apple internal keyboard / trackpad", false, DeviceType::unknown},  // exact match only
      {"Apple Internal Keyboard / Trackpad ", true, DeviceType::unknownWithForce},
      {"Some Tablet", false, DeviceType::unknown},
      {"", true, DeviceType::unknownWithForce},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(deviceTypeFromHidProduct(row.product, row.force), row.expected)
        << "'" << row.product << "' " << row.force;
  }
}

TEST(DeviceIdLayout, KindCodeInTheTopByteLocationBelow) {
  struct Row {
    std::uint64_t location;
    DeviceType type;
    std::uint64_t expected;
  };
  // The kind code depends on both type and location. At 0x01000000 an internal trackpad gets 0x02
  // but an external one gets 0x04, and an internal one at 0x02000000 gets 0x03. In the last row
  // the 0xAB byte is masked off before 0x04 takes its place.
  const Row rows[] = {
      {0x01000000, DeviceType::internalTrackpad2, 0x0200000001000000},
      {0x01000000, DeviceType::internalTrackpad, 0x0200000001000000},
      {0x02000000, DeviceType::internalTrackpad, 0x0300000002000000},
      {0x12345678, DeviceType::magicMouse, 0x0400000012345678},
      {0x01000000, DeviceType::magicTrackpad2, 0x0400000001000000},
      {0x01000000, DeviceType::unknown, 0x0400000001000000},
      {0xAB00000000000001, DeviceType::magicMouse2, 0x0400000000000001},  // low 56 bits only
  };
  for (const Row& row : rows) {
    EXPECT_EQ(multitouchIdForLocation(row.location, row.type), row.expected)
        << std::hex << row.location;
  }
  // Going back drops the top byte, so the location survives but the kind code does not.
  EXPECT_EQ(locationIdForMultitouchId(0x0300000002000000), 0x02000000u);
  EXPECT_EQ(locationIdForMultitouchId(0x0200000001000000), 0x01000000u);
}

}  // namespace
}  // namespace tavrin
