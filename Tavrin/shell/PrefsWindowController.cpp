/*
 * Joins the preferences window to its two receivers: an action the window reports goes by name
 * either to the toolbar item or to the content controller.
 */
#include "Tavrin/shell/PrefsWindowController.h"

#include <utility>

namespace tavrin {

PrefsWindowController::PrefsWindowController(platform::WindowController& controller,
                                             platform::Platform& platform,
                                             SettingsCatalogue& settings, StatusItem& statusItem,
                                             PrefsViewController::Hooks hooks)
    : controller_(controller),
      contentViewController_(controller, platform, settings, statusItem, std::move(hooks)),
      advancedItem_(platform.application()) {
  // The handler captures this and is installed in the constructor body, once both receivers exist,
  // so an action cannot reach an unbuilt member.
  controller_.setActionHandler([this](std::string_view action, platform::View& sender) {
    if (action == "advanced") {
      advancedItem_.advanced(sender);
    } else {
      contentViewController_.perform(action, sender);
    }
  });
}

PrefsWindowController::~PrefsWindowController() {
  // The window may outlive this controller; its controls must not reach it then.
  controller_.setActionHandler(nullptr);
}

}  // namespace tavrin
