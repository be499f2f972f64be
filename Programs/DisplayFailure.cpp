/*
 * Turns Qt's failure to open a display into one readable line and exit status 1. After
 * failWithoutDisplay, Qt's messages are held in file-level state instead of printed, and a fatal
 * one ends the process. interfaceStarted, called once the interface runs, puts the earlier handler
 * back and prints what was held.
 */
#include "Programs/DisplayFailure.h"

#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Programs/CommandLine.h"

namespace tavrin::programs {

namespace {

const char* displayFailureProgram = nullptr;
QtMessageHandler handlerBeforeDisplay = nullptr;
// What Qt said while it looked for a display: shown as it was once the interface runs, or as
// the reason when none could be opened.
std::vector<QString> messagesBeforeDisplay;

void endOnFatalMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtFatalMsg) {
    messagesBeforeDisplay.push_back(message);
    return;
  }
  // The earliest held message tends to name the cause, the fatal one only the outcome: with "A"
  // then "B" held and "C" fatal, "A" is printed.
  const QString reason = messagesBeforeDisplay.empty() ? message : messagesBeforeDisplay.front();
  std::fprintf(stderr,
               "%s: cannot show its interface: %s (DISPLAY=%s, WAYLAND_DISPLAY=%s); start it "
               "from a desktop session\n",
               displayFailureProgram, reason.toLocal8Bit().constData(),
               std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "",
               std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "");
  endProcess(1);
}

}  // namespace

bool displayExpected() {
  const auto set = [](const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset.
    return value != nullptr && *value != '\0';
  };
  return set("WAYLAND_DISPLAY") || set("DISPLAY") || set("QT_QPA_PLATFORM");
}

void failWithoutDisplay(const char* program) {
  displayFailureProgram = program;
  handlerBeforeDisplay = qInstallMessageHandler(endOnFatalMessage);
}

void interfaceStarted() {
  qInstallMessageHandler(handlerBeforeDisplay);
  for (const QString& message : messagesBeforeDisplay)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  // Emptied so that a second call prints nothing twice.
  messagesBeforeDisplay.clear();
}

}  // namespace tavrin::programs
