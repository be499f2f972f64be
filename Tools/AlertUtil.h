#pragma once

#include <optional>
#include <string>

#include "Platform/Application.h"
#include "Platform/Dialogs.h"

namespace tavrin {

// The application's short messages to the user. No state; main thread only; every call goes to
// the installed platform's dialogs.
class AlertUtil {
 public:
  // A warning; returns when the user has pressed the button.
  static void showOneButtonAlert(const std::string& title, const std::string& message,
                                 const std::string& buttonTitle);
  // A warning with the two buttons in this order; returns `kAlertFirstButtonReturn` (1000) or
  // `kAlertSecondButtonReturn` (1001). Callers treat every answer but 1000 as a refusal.
  static platform::ModalResponse showTwoButtonAlert(const std::string& title,
                                                    const std::string& message,
                                                    const std::string& firstButtonTitle,
                                                    const std::string& secondButtonTitle);
  // Informational, as a sheet on the window; returns at once.
  static void showSheetAlert(platform::Window& window, const std::string& title,
                             const std::string& message,
                             const std::optional<std::string>& buttonTitle);
};

}  // namespace tavrin
