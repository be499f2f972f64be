#include "Tavrin/shell/AccessibilityViewController.h"

#include "Tavrin/shell/SystemPrefsUtil.h"

namespace tavrin {

AccessibilityViewController::AccessibilityViewController(platform::WindowController& view,
                                                         platform::Platform& platform,
                                                         std::function<void()> checkAgain)
    : view_(view), platform_(platform), checkAgain_(std::move(checkAgain)) {
  viewDidLoad();
}

AccessibilityViewController::~AccessibilityViewController() {
  // The window may outlive this controller; its button must not reach it then.
  view_.setActionHandler(nullptr);
}

void AccessibilityViewController::openSystemPrefs() {
  SystemPrefsUtil::openAccessibilityPane(platform_.workspace());
}

void AccessibilityViewController::copyGrantCommand() {
  if (const auto command = platform_.accessibility().grantCommand()) {
    platform_.application().copyToPasteboard(*command);
  }
}

void AccessibilityViewController::viewDidLoad() {
  view_.setActionHandler([this](std::string_view action, platform::View&) {
    if (action == "openSystemPrefs") {
      openSystemPrefs();
    } else if (action == "copyGrantCommand") {
      copyGrantCommand();
    } else if (action == "checkAgain" && checkAgain_) {
      // The check may close this window and end this controller: a copy is called.
      const std::function<void()> check = checkAgain_;
      check();
    }
  });
  if (const auto instructions = platform_.accessibility().grantInstructions()) {
    showGrantInstructions(*instructions);
    return;
  }
  if (!platform_.systemVersion().isOperatingSystemAtLeast(platform::kVentura)) return;
  const platform::BundleInfo& bundle = platform_.bundleInfo();
  if (platform::TextField* path = view_.textField(sysPrefsPathField)) {
    path->setText(bundle.localizedString(kSystemSettingsPath, kStringTable));
  }
  if (platform::Button* button = view_.button(openSysPrefsButton)) {
    button->setTitle(bundle.localizedString(kOpenSystemSettings, kStringTable));
  }
  if (platform::View* padlock = view_.view(padlockField)) padlock->setHidden(true);
}

void AccessibilityViewController::showGrantInstructions(const std::string& instructions) {
  if (platform::TextField* path = view_.textField(sysPrefsPathField)) path->setText(instructions);
  // No pane to open, unlock or find the application in.
  for (std::string_view paneOnly : {padlockField, enableAppField, openSysPrefsButton}) {
    if (platform::View* view = view_.view(paneOnly)) view->setHidden(true);
  }
  const std::optional<std::string> command = platform_.accessibility().grantCommand();
  if (platform::TextField* field = view_.textField(grantCommandField); field && command) {
    field->setText(*command);
  }
  for (std::string_view commandOnly : {grantCommandField, copyCommandButton}) {
    if (platform::View* view = view_.view(commandOnly)) view->setHidden(!command);
  }
  if (platform::View* check = view_.view(checkAgainButton)) check->setHidden(false);
}

}  // namespace tavrin
