#pragma once

#include <memory>

#include "Platform/Platform.h"

namespace tavrin {

// The preferences toolbar's "Advanced" item: pops up a menu headed "Advanced Settings:" beside
// the item. Main thread only.
class AdvancedToolbarItem {
 public:
  static constexpr const char* kMenuIdentifier = "advancedToolbar";
  static constexpr const char* kHeader = "Advanced Settings:";

  explicit AdvancedToolbarItem(platform::Application& application) : application_(application) {}

  // The item's action; `sender` is the item's view. Returns once the menu has closed.
  void advanced(platform::View& sender);

 private:
  platform::Application& application_;
};

}  // namespace tavrin
