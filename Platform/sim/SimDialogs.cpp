#include "Platform/sim/SimDialogs.h"

#include <algorithm>

namespace tavrin::sim {

platform::ModalResponse SimDialogs::runModal(const platform::Alert& alert) {
  record(alert, false);
  if (chosen_.empty()) return platform::kAlertFirstButtonReturn;
  const std::string choice = std::move(chosen_.front());
  chosen_.pop_front();
  const auto it = std::find(alert.buttons.begin(), alert.buttons.end(), choice);
  if (it == alert.buttons.end()) return platform::kAlertFirstButtonReturn;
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
