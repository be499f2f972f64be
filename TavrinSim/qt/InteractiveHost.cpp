/*
 * Owns the application delegate and passes launch, viewer and reopen requests to it. Until launch
 * has built the delegate, the other requests do nothing.
 */
#include "TavrinSim/qt/InteractiveHost.h"

#include "Tavrin/AppDelegate.h"

namespace tavrin {

InteractiveHost::InteractiveHost(sim::SimMachine& machine) : machine_(machine) {}

// Defined here because deleting the delegate needs its full type, which the header only declares.
InteractiveHost::~InteractiveHost() = default;

void InteractiveHost::launch(const std::vector<std::string>& args) {
  // The first argument is the program's own path, as in argv.
  std::vector<std::string> arguments = {machine_.bundleInfo().bundlePath() +
                                        "/Contents/MacOS/Tavrin"};
  arguments.insert(arguments.end(), args.begin(), args.end());
  machine_.simProcesses().setArguments(std::move(arguments));
  appDelegate_ = std::make_unique<AppDelegate>(machine_);
  appDelegate_->applicationDidFinishLaunching();
}

void InteractiveHost::describeUiActions(sim::TraceReader& reader) {
  reader.allowUiAction("showViewer", {});
  reader.allowUiAction("reopen", {});
}

void InteractiveHost::ui(const sim::Json& action) {
  if (!appDelegate_) return;
  if (action["do"] == "showViewer") {
    appDelegate_->showViewer();
  } else {
    // Just two actions are allowed above, so whatever is not showViewer is a reopen.
    reopen();
  }
}

void InteractiveHost::reopen() {
  if (appDelegate_) appDelegate_->applicationShouldHandleReopen();
}

}  // namespace tavrin
