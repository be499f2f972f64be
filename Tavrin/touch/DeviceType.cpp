/*
 * Sorts touch devices into kinds and answers which groups a kind belongs to. A kind comes from one
 * of three sources: what the multitouch framework reports, a table of vendor and product ids, or,
 * for ids the table lacks, the product name and force support. The group tests are plain switches
 * over the kind and keep no state. They list every kind and have no default, so a compiler that
 * checks switches can point out a kind added later.
 */
#include "Tavrin/touch/DeviceType.h"

#include "Platform/MultitouchFramework.h"

namespace tavrin {

const char* toString(DeviceType type) {
  switch (type) {
    case DeviceType::magicTrackpad:
      return "magicTrackpad";
    case DeviceType::magicTrackpad2:
      return "magicTrackpad2";
    case DeviceType::internalTrackpad:
      return "internalTrackpad";
    case DeviceType::internalTrackpad2:
      return "internalTrackpad2";
    case DeviceType::magicMouse:
      return "magicMouse";
    case DeviceType::magicMouse2:
      return "magicMouse2";
    case DeviceType::unknown:
      return "unknown";
    case DeviceType::unknownWithForce:
      return "unknownWithForce";
  }
  // Reached only by a value outside the enum, such as a bad cast; the group tests return false for
  // the same case.
  return "?";
}

bool isTrackpad(DeviceType type) {
  switch (type) {
    case DeviceType::magicTrackpad:
    case DeviceType::magicTrackpad2:
    case DeviceType::internalTrackpad:
    case DeviceType::internalTrackpad2:
    // Force sensing is what separates the two unrecognised kinds: with it a device counts as a
    // trackpad, without it as nothing.
    case DeviceType::unknownWithForce:
      return true;
    case DeviceType::magicMouse:
    case DeviceType::magicMouse2:
    case DeviceType::unknown:
      return false;
  }
  return false;
}

// Each kind accepted here is also accepted by isTrackpad; keep it so when adding one, since
// multitouchIdForLocation relies on this test to pick the kind code.
bool isInternalTrackpad(DeviceType type) {
  switch (type) {
    case DeviceType::internalTrackpad:
    case DeviceType::internalTrackpad2:
      return true;
    case DeviceType::magicTrackpad:
    case DeviceType::magicTrackpad2:
    case DeviceType::magicMouse:
    case DeviceType::magicMouse2:
    case DeviceType::unknown:
    case DeviceType::unknownWithForce:
      return false;
  }
  return false;
}

bool isMouse(DeviceType type) {
  switch (type) {
    case DeviceType::magicMouse:
    case DeviceType::magicMouse2:
      return true;
    case DeviceType::magicTrackpad:
    case DeviceType::magicTrackpad2:
    case DeviceType::internalTrackpad:
    case DeviceType::internalTrackpad2:
    case DeviceType::unknown:
    case DeviceType::unknownWithForce:
      return false;
  }
  return false;
}

// Cuts across the other groups: it takes one external, one internal and one unrecognised kind, and
// no mouse.
bool isForce(DeviceType type) {
  switch (type) {
    case DeviceType::magicTrackpad2:
    case DeviceType::internalTrackpad2:
    case DeviceType::unknownWithForce:
      return true;
    case DeviceType::magicTrackpad:
    case DeviceType::internalTrackpad:
    case DeviceType::magicMouse:
    case DeviceType::magicMouse2:
    case DeviceType::unknown:
      return false;
  }
  return false;
}

DeviceType deviceTypeFromMultitouchDevice(std::int32_t familyId, bool isBuiltIn,
                                          bool supportsForce) {
  // The mouse family is tested first, so a mouse stays magicMouse whatever the other two arguments
  // say. For the rest, force support picks the generation and isBuiltIn the place: force without
  // built-in gives magicTrackpad2.
  if (familyId == platform::kMTFamilyMultiTouchMouse) return DeviceType::magicMouse;
  if (supportsForce) return isBuiltIn ? DeviceType::internalTrackpad2 : DeviceType::magicTrackpad2;
  return isBuiltIn ? DeviceType::internalTrackpad : DeviceType::magicTrackpad;
}

std::optional<DeviceType> deviceTypeFromHidIds(std::int64_t vendorId, std::int64_t productId) {
  constexpr std::int64_t kAppleVendor = 0x05AC;
  constexpr std::int64_t kAppleBluetoothVendor = 0x004C;
  struct Row {
    std::int64_t vendorId;
    std::int64_t productId;
    DeviceType type;
  };
  // Tested in order; the first match wins.
  static constexpr Row kRows[] = {
      {kAppleVendor, 0x030D, DeviceType::magicMouse},
      {kAppleBluetoothVendor, 0x0269, DeviceType::magicMouse2},
      {kAppleVendor, 0x030E, DeviceType::magicTrackpad},
      {kAppleBluetoothVendor, 0x0265, DeviceType::magicTrackpad2},
      {kAppleVendor, 0x0236, DeviceType::internalTrackpad},
      {kAppleVendor, 0x0246, DeviceType::internalTrackpad},
      {kAppleVendor, 0x0273, DeviceType::internalTrackpad2},
      {kAppleVendor, 0x0278, DeviceType::internalTrackpad2},
      {kAppleVendor, 0x027B, DeviceType::internalTrackpad2},
  };
  for (const Row& row : kRows) {
    // Both ids must match the same row: product 0x030D is found under vendor 0x05AC but gives
    // nothing under 0x004C. No pair occurs twice at present, so the order matters only if a
    // duplicate is added.
    if (row.vendorId == vendorId && row.productId == productId) return row.type;
  }
  return std::nullopt;
}

DeviceType deviceTypeFromHidProduct(std::string_view productName, bool forceSupported) {
  // The name must match exactly. Any other name, an empty one included, ends in one of the two
  // unrecognised kinds, so this function never yields an external trackpad or a mouse.
  if (productName == "Apple Internal Keyboard / Trackpad") {
    return forceSupported ? DeviceType::internalTrackpad2 : DeviceType::internalTrackpad;
  }
  return forceSupported ? DeviceType::unknownWithForce : DeviceType::unknown;
}

}  // namespace tavrin
