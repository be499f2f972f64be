#include "Tavrin/shell/AccessibilityWindowController.h"

#include "Logging/Logging.h"

namespace tavrin {

AccessibilityWindowController::AccessibilityWindowController(platform::WindowController& controller,
                                                             platform::Platform& platform,
                                                             std::function<void()> checkAgain)
    : controller_(controller),
      application_(platform.application()),
      contentViewController_(controller, platform, std::move(checkAgain)) {
  platform::Window& window = controller_.window();
  window.setTitlebarAppearsTransparent(true);
  window.setCloseButtonAction([this] { quit(); });
}

AccessibilityWindowController::~AccessibilityWindowController() {
  // The window may outlive this controller; its close button must not reach it then.
  controller_.window().setCloseButtonAction(nullptr);
}

void AccessibilityWindowController::quit() {
  // Comes first because `terminate` does not return, as `[[noreturn]]` on this method requires.
  Logging::flush();
  application_.terminate(kQuitStatus);
}

}  // namespace tavrin
