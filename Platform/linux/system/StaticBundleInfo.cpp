/*
 * Looks up entries of the bundle's information dictionary by string_view; an absent key gives
 * none.
 */
#include "Platform/linux/system/StaticBundleInfo.h"

namespace tavrin::linux_os {

std::optional<std::string> StaticBundleInfo::infoValue(std::string_view key) const {
  const auto found = info_.find(key);
  if (found == info_.end()) return std::nullopt;
  return found->second;
}

}  // namespace tavrin::linux_os
