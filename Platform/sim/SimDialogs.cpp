/*
 * Records alerts and matches them with scripted answers. A modal alert returns at once, so its
 * answer must be given beforehand and waits in a single slot; a sheet is kept on a stack until an
 * answer comes. An answer therefore goes to an open sheet if there is one, and into the slot
 * otherwise. The end-of-line check reports an answer that no alert took.
 */
#include "Platform/sim/SimDialogs.h"

#include <algorithm>
#include <stdexcept>

namespace tavrin::sim {
namespace {

std::string atLine(std::size_t lineNumber) {
  return lineNumber == 0 ? std::string() : "line " + std::to_string(lineNumber) + ": ";
}

}  // namespace

std::size_t SimDialogs::buttonIndex(const Answer& answer, const platform::Alert& alert) {
  const auto it = std::find(alert.buttons.begin(), alert.buttons.end(), answer.button);
  if (it == alert.buttons.end()) {
    // Answering with the first button instead could confirm what the user meant to refuse.
    std::string buttons;
    for (const std::string& button : alert.buttons) {
      buttons += (buttons.empty() ? "\"" : ", \"") + button + "\"";
    }
    throw std::invalid_argument(atLine(answer.lineNumber) + "the `alert` answer \"" +
                                answer.button + "\" names no button of the alert \"" +
                                alert.messageText + "\" (" + buttons + ")");
  }
  return static_cast<std::size_t>(it - alert.buttons.begin());
}

platform::ModalResponse SimDialogs::runModal(const platform::Alert& alert) {
  record(alert, false);
  // Without a scripted answer the first button counts as pressed.
  if (!waiting_) return platform::kAlertFirstButtonReturn;
  const Answer answer = std::move(*waiting_);
  // Emptied before the button is looked up, which can throw, so a wrong answer is not used again.
  waiting_.reset();
  // Buttons count from 0: the second one returns the first button's code plus 1.
  return platform::kAlertFirstButtonReturn +
         static_cast<platform::ModalResponse>(buttonIndex(answer, alert));
}

void SimDialogs::beginSheetModal(const platform::Alert& alert, platform::Window&) {
  record(alert, true);
  sheets_.push_back(alert);
}

void SimDialogs::answerAlert(std::string button) {
  const std::size_t lineNumber = currentLine_;
  Answer answer{std::move(button), lineNumber};
  if (!sheets_.empty()) {
    // Called only for its check: an unknown button throws before the sheet is removed. The newest
    // sheet is answered first.
    buttonIndex(answer, sheets_.back());
    sheets_.pop_back();
    return;
  }
  if (waiting_) {
    throw std::invalid_argument(atLine(lineNumber) + "the `alert` answer \"" + answer.button +
                                "\" comes while the answer of line " +
                                std::to_string(waiting_->lineNumber) + " waits for its alert");
  }
  waiting_ = std::move(answer);
}

void SimDialogs::lineDone() {
  if (!waiting_ || currentLine_ == waiting_->lineNumber) return;
  throw std::invalid_argument(atLine(waiting_->lineNumber) + "the `alert` answer \"" +
                              waiting_->button + "\" reached no alert: none was showing");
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
