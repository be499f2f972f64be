#include "Tavrin/shell/AccessibilityViewController.h"

#include "Tavrin/shell/SystemPrefsUtil.h"

namespace tavrin {

AccessibilityViewController::AccessibilityViewController(platform::WindowController& view,
                                                         platform::Platform& platform)
    : view_(view), platform_(platform) {
  viewDidLoad();
}

AccessibilityViewController::~AccessibilityViewController() {
  // The window may outlive this controller; its button must not reach it then.
  view_.setElementAction(openSysPrefsButton, nullptr);
}

void AccessibilityViewController::openSystemPrefs() {
  SystemPrefsUtil::openAccessibilityPane(platform_.workspace());
}

void AccessibilityViewController::viewDidLoad() {
  view_.setElementAction(openSysPrefsButton, [this] { openSystemPrefs(); });
  if (!platform_.systemVersion().isOperatingSystemAtLeast(platform::kVentura)) return;
  const platform::BundleInfo& bundle = platform_.bundleInfo();
  view_.setElementText(sysPrefsPathField,
                       bundle.localizedString(kSystemSettingsPath, kStringTable));
  view_.setElementText(openSysPrefsButton,
                       bundle.localizedString(kOpenSystemSettings, kStringTable));
  view_.setElementHidden(padlockField, true);
}

}  // namespace tavrin
