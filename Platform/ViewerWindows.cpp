/*
 * Resolves a device id to a device, sorts it by family and built-in flag, and looks the resulting
 * English key up in the string table.
 */
#include "Platform/ViewerWindows.h"

namespace tavrin::platform {

std::optional<std::string> viewerDeviceKindName(MultitouchFramework& framework,
                                                const BundleInfo& words, std::uint64_t deviceId) {
  const MTDeviceRef device = framework.MTDeviceCreateFromDeviceID(deviceId);
  if (device == nullptr) return std::nullopt;
  std::int32_t family = 0;
  framework.MTDeviceGetFamilyID(device, family);
  // Any family but the mouse's counts as a trackpad, so an unfamiliar one still gets a name.
  const char* kind = family == kMTFamilyMultiTouchMouse    ? "Mouse"
                     : framework.MTDeviceIsBuiltIn(device) ? "Built-in Trackpad"
                                                           : "Trackpad";
  return words.localizedString(kind, "Main");
}

}  // namespace tavrin::platform
