/*
 * Builds a new menu on each click, headed by a disabled title, and pops it up at the sender's full
 * width and half height.
 */
#include "Tavrin/shell/AdvancedToolbarItem.h"

namespace tavrin {

void AdvancedToolbarItem::advanced(platform::View& sender) {
  const std::unique_ptr<platform::Menu> menu = application_.makeMenu(kMenuIdentifier);
  // Automatic enabling could override the header's disabled state.
  menu->setAutoenablesItems(false);
  platform::MenuEntry& header = menu->addEntry(kHeader);
  header.setEnabled(false);
  header.setTitleFont(platform::MenuFont::smallSystem);
  menu->addSeparator();
  const platform::ViewSize size = sender.size();
  menu->popUp({size.width, size.height / 2}, sender);
}

}  // namespace tavrin
