#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tavrin::platform {

class Window;

// Raw values are the platform's own style constants.
enum class AlertStyle : int { warning = 0, informational = 1 };

inline const char* toString(AlertStyle style) {
  switch (style) {
    case AlertStyle::warning:
      return "warning";
    case AlertStyle::informational:
      return "informational";
  }
  return "?";
}

// What a modal alert answers: the code of the button pressed. Buttons are numbered in the order
// they were added, from `kAlertFirstButtonReturn` on.
using ModalResponse = std::int64_t;
inline constexpr ModalResponse kAlertFirstButtonReturn = 1000;
inline constexpr ModalResponse kAlertSecondButtonReturn = 1001;

struct Alert {
  AlertStyle style = AlertStyle::warning;
  std::string messageText;      // the bold first line
  std::string informativeText;  // the text below it
  std::vector<std::string> buttons;
};

// The window system's alerts. Main thread only.
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  // Shows the alert application-modal and returns once the user has pressed a button. An alert
  // without buttons gets the platform's single default button.
  virtual ModalResponse runModal(const Alert& alert) = 0;
  // Shows the alert as a sheet on the window and returns at once; the sheet stays until the
  // user dismisses it.
  virtual void beginSheetModal(const Alert& alert, Window& window) = 0;
};

}  // namespace tavrin::platform
