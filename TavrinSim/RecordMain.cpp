// tavrin-record: turns a touch device's contacts into a trace for tavrin-sim, so that a user can
// attach their own device's behaviour to a bug report and anyone can replay it.
//
//   tavrin-record [--setting KEY]... [--seconds N] /dev/input/eventN   (live, until Ctrl-C)
//   tavrin-record [--setting KEY]... RECORDING                         (evemu or libinput record)
//
// The trace goes to standard output. `--setting trackpadThreeTap` (and the like) switches the
// gesture on in the trace's prologue. Exit status: 0 done, 1 the device or file cannot be read,
// 2 bad arguments.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/linux/input/ContactTraceWriter.h"
#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevRecording.h"

namespace {

using namespace tavrin::linux_os;

constexpr const char* kUsage =
    "usage: tavrin-record [--setting KEY]... [--seconds N] DEVICE-NODE|RECORDING\n";

constexpr const char* kHelp =
    "\n"
    "Turns a touch device's contacts, live from its event node (until Ctrl-C or N seconds) or\n"
    "from an evemu or libinput record file, into a trace for tavrin-sim on standard output.\n"
    "\n"
    "      --setting KEY  switch that gesture on in the trace (trackpadThreeTap, ...)\n"
    "      --seconds N    stop recording a live device after N seconds\n"
    "  -h, --help         print this help and exit\n"
    "      --version      print the version and exit\n"
    "\n"
    "See tavrin-record(1).\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

int usageError(const std::string& problem) {
  std::cerr << "tavrin-record: " << problem << '\n';
  return usage();
}

int fromRecording(const std::string& path, const std::vector<std::string>& settings) {
  std::string error;
  const std::optional<EvdevRecording> recording = readRecordingFile(path, error);
  if (!recording) {
    // The reader words its messages "line N: …" (0: the file as a whole); a program names the
    // file too. Its other messages name the file themselves.
    std::string where;
    if (error.rfind("line ", 0) == 0) {
      const std::size_t colon = error.find(": ");
      const std::string number = error.substr(5, colon - 5);
      where = number == "0" ? path + ": " : path + ":" + number + ": ";
      if (colon != std::string::npos) error = error.substr(colon + 2);
    }
    std::cerr << "tavrin-record: " << where << error << "\n";
    return 1;
  }
  const TouchDeviceTraits traits = traitsOf(recording->info, "", std::nullopt);
  ContactTraceWriter writer(std::cout, recording->info, traits, settings,
                            "Recorded from \"" + recording->info.name + "\" (" + path + ")");
  EvdevContactAssembler assembler(recording->info, 1 << 17);
  std::vector<input_event> batch;
  double last = 0;
  for (const input_event& event : recording->events) {
    last = eventSeconds(event);
    batch.push_back(event);
    const bool frame = assembler.process(event);
    if (event.type != EV_SYN || event.code != SYN_REPORT) continue;
    if (frame) writer.frame(assembler.frame(), assembler.frameTimestamp());
    writer.batch(batch);
    batch.clear();
  }
  if (assembler.endAll(last)) writer.frame(assembler.frame(), assembler.frameTimestamp());
  return 0;
}

// Writes the live device's frames and buttons from the reader thread. A batch comes before its
// frame; its button lines are held until the frame is written, so that a trace shows the fingers
// before the click they make.
class LiveTrace : public EvdevFrameObserver, public EvdevBatchObserver {
 public:
  explicit LiveTrace(ContactTraceWriter& writer) : writer_(writer) {}
  void onFrame(EvdevDevice&, std::span<const tavrin::platform::MTTouch> contacts, double timestamp,
               std::int32_t) override {
    writer_.frame(contacts, timestamp);
    flush();
  }
  void onBatch(EvdevDevice&, std::span<const input_event> events) override {
    flush();  // the previous batch made no frame
    pending_.assign(events.begin(), events.end());
  }
  void flush() {
    writer_.batch(pending_);
    pending_.clear();
  }

 private:
  ContactTraceWriter& writer_;
  std::vector<input_event> pending_;
};

int fromDevice(const std::string& node, const std::vector<std::string>& settings, int seconds) {
  // Ctrl-C (or the time limit) ends the recording; the signals wait here, not in a handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  EvdevReader reader;
  const std::shared_ptr<EvdevDevice> device = reader.open(node);
  if (!device) {
    // The reader keeps no errno of its own; whether the node can be read at all says most.
    const bool readable = ::access(node.c_str(), R_OK) == 0;
    std::cerr << "tavrin-record: cannot open " << node << ": "
              << (readable ? "it is no input device" : std::strerror(errno)) << "\n";
    return 1;
  }
  ContactTraceWriter writer(std::cout, device->info(), device->traits(), settings,
                            "Recorded from \"" + device->info().name + "\" (" + node + ")");
  LiveTrace trace(writer);
  reader.addFrameObserver(&trace);
  reader.addBatchObserver(&trace);
  std::cerr << "tavrin-record: recording " << device->info().name << "; Ctrl-C ends\n";
  if (seconds > 0) {
    const timespec limit{seconds, 0};
    sigtimedwait(&stop, nullptr, &limit);
  } else {
    int signal = 0;
    sigwait(&stop, &signal);
  }
  reader.close(device);  // contacts still down end in the trace
  reader.removeFrameObserver(&trace);
  reader.removeBatchObserver(&trace);
  trace.flush();
  std::cout.flush();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> settings;
  int seconds = 0;
  std::string source;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (argc == 2 && (arg == "--help" || arg == "-h")) {
      std::cout << kUsage << kHelp;
      return 0;
    }
    if (argc == 2 && arg == "--version") {
      std::cout << "tavrin-record " << TAVRIN_VERSION << '\n';
      return 0;
    }
    if (arg == "--setting" && i + 1 < argc) {
      settings.push_back(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      const std::string value = argv[++i];
      char* end = nullptr;
      const long parsed = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || parsed < 1 || parsed > 86400)
        return usageError("--seconds needs a whole number of seconds (1 to 86400), not '" + value +
                          "'");
      seconds = static_cast<int>(parsed);
    } else if (!arg.empty() && arg[0] != '-' && source.empty()) {
      source = arg;
    } else if (!arg.empty() && arg[0] == '-') {
      return usageError("unknown option " + arg);
    } else {
      return usageError("more than one device or recording (" + source + ", " + arg + ")");
    }
  }
  if (source.empty()) return usage();
  return source.rfind("/dev/input/", 0) == 0 ? fromDevice(source, settings, seconds)
                                             : fromRecording(source, settings);
}
