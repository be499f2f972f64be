#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Dialogs.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Every alert prints an `alert` record. An `alert` answer goes to the sheet that is showing (the
// newest, which it dismisses); with none showing, it waits for the modal alert that the next
// trace line (or the tasks due before it) brings up, since a modal alert is answered the moment
// it shows. A modal alert without an answer takes its first button. Ending the run
// (`std::invalid_argument`, naming the answer's line): an answer that names none of the alert's
// buttons, a second answer while one waits, and an answer that no alert took.
class SimDialogs : public platform::Dialogs {
 public:
  explicit SimDialogs(SimRecorder& recorder) : recorder_(recorder) {}

  platform::ModalResponse runModal(const platform::Alert& alert) override;
  void beginSheetModal(const platform::Alert& alert, platform::Window& window) override;

  // The trace line about to run, before its due tasks.
  void lineStarts(std::size_t lineNumber) { currentLine_ = lineNumber; }
  // The `ui` action that answers an alert, from the current line.
  void answerAlert(std::string button);
  // Called after a trace line has run, and after the run's last tasks: an answer from an earlier
  // line that no alert took ends the run.
  void lineDone();

 private:
  struct Answer {
    std::string button;
    std::size_t lineNumber = 0;
  };
  void record(const platform::Alert& alert, bool sheet);
  // The answer's button's index among the alert's buttons.
  static std::size_t buttonIndex(const Answer& answer, const platform::Alert& alert);

  SimRecorder& recorder_;
  std::size_t currentLine_ = 0;  // 0 once the trace has ended
  std::optional<Answer> waiting_;
  std::vector<platform::Alert> sheets_;  // showing, oldest first
};

}  // namespace tavrin::sim
