#pragma once

#include <deque>
#include <string>

#include "Platform/Dialogs.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Every alert prints an `alert` record. A modal alert is answered at once by the button that a
// `ui` action chose beforehand (one choice per modal alert, oldest first), else by its first
// button. A choice that names none of the alert's buttons ends the run (`std::invalid_argument`).
class SimDialogs : public platform::Dialogs {
 public:
  explicit SimDialogs(SimRecorder& recorder) : recorder_(recorder) {}

  platform::ModalResponse runModal(const platform::Alert& alert) override;
  void beginSheetModal(const platform::Alert& alert, platform::Window& window) override;

  // The `ui` action that picks the button of the next modal alert.
  void chooseAlertButton(std::string title) { chosen_.push_back(std::move(title)); }

 private:
  void record(const platform::Alert& alert, bool sheet);

  SimRecorder& recorder_;
  std::deque<std::string> chosen_;
};

}  // namespace tavrin::sim
