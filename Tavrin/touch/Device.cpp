/*
 * Builds a multitouch device id from a HID location id and a kind code.
 */
#include "Tavrin/touch/Device.h"

namespace tavrin {

std::uint64_t multitouchIdForLocation(std::uint64_t locationId, DeviceType type) {
  std::uint64_t kind = 0x04;
  if (isInternalTrackpad(type)) kind = locationId == kBuiltInTrackpadLocationId ? 0x02 : 0x03;
  // Masking keeps a location's top byte out of the kind: an internal trackpad at 0x01000000 gives
  // 0x0200000001000000.
  return (kind << 56) | locationIdForMultitouchId(locationId);
}

}  // namespace tavrin
