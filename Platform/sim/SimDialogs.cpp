/*
 * Turns each alert into a record and, for a modal one, works out the response at once. Both entry
 * points record before anything else, so an alert is recorded even when answering it then throws.
 * Sheets take nothing from the queued choices, which stay for the next modal alert.
 */
#include "Platform/sim/SimDialogs.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::sim {

platform::ModalResponse SimDialogs::runModal(const platform::Alert& alert) {
  record(alert, false);
  if (chosen_.empty()) return platform::kAlertFirstButtonReturn;
  // The choice leaves the queue before it is looked up, so it is used up even when it matches no
  // button.
  const std::string choice = std::move(chosen_.front());
  chosen_.pop_front();
  const auto it = std::find(alert.buttons.begin(), alert.buttons.end(), choice);
  if (it == alert.buttons.end()) {
    // Answering with the first button instead could confirm what the user meant to refuse.
    std::string buttons;
    for (const std::string& button : alert.buttons) {
      buttons += (buttons.empty() ? "\"" : ", \"") + button + "\"";
    }
    throw std::invalid_argument("the `alert` answer \"" + choice +
                                "\" names no button of the alert \"" + alert.messageText + "\" (" +
                                buttons + ")");
  }
  // The response counts up from the first button: index 2 gives kAlertFirstButtonReturn + 2. Of
  // two equal titles the earlier one wins.
  return platform::kAlertFirstButtonReturn + (it - alert.buttons.begin());
}

void SimDialogs::beginSheetModal(const platform::Alert& alert, platform::Window&) {
  record(alert, true);
}

void SimDialogs::record(const platform::Alert& alert, bool sheet) {
  Json value;
  value["style"] = toString(alert.style);
  value["title"] = alert.messageText;
  value["message"] = alert.informativeText;
  value["buttons"] = alert.buttons;
  value["sheet"] = sheet;
  recorder_.emit("alert", std::move(value));
}

}  // namespace tavrin::sim
