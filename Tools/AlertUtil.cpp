/*
 * Builds an alert from plain strings and hands it to the current platform's dialogs, either as a
 * modal alert that waits for an answer or as a sheet that does not.
 */
#include "Tools/AlertUtil.h"

#include "Platform/Platform.h"

namespace tavrin {
namespace {

// Looked up on each call, so a platform installed later is used without any reset here.
platform::Dialogs& dialogs() {
  return platform::currentPlatform().dialogs();
}

}  // namespace

void AlertUtil::showOneButtonAlert(const std::string& title, const std::string& message,
                                   const std::string& buttonTitle) {
  // The answer is dropped, since one button leaves nothing to choose.
  dialogs().runModal(platform::Alert{platform::AlertStyle::warning, title, message, {buttonTitle}});
}

platform::ModalResponse AlertUtil::showTwoButtonAlert(const std::string& title,
                                                      const std::string& message,
                                                      const std::string& firstButtonTitle,
                                                      const std::string& secondButtonTitle) {
  return dialogs().runModal(platform::Alert{
      platform::AlertStyle::warning, title, message, {firstButtonTitle, secondButtonTitle}});
}

void AlertUtil::showSheetAlert(platform::Window& window, const std::string& title,
                               const std::string& message,
                               const std::optional<std::string>& buttonTitle) {
  platform::Alert alert{platform::AlertStyle::informational, title, message, {}};
  // Without a title the list stays empty, and what to show is up to the dialogs.
  if (buttonTitle) alert.buttons.push_back(*buttonTitle);
  dialogs().beginSheetModal(alert, window);
}

}  // namespace tavrin
