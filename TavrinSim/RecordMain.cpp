// tavrin-record: turns a touch device's contacts into a trace for tavrin-sim, so that a user can
// attach their own device's behaviour to a bug report and anyone can replay it.
//
//   tavrin-record [--setting KEY]... [--seconds N] /dev/input/eventN   (live, until Ctrl-C)
//   tavrin-record [--setting KEY]... RECORDING                         (evemu or libinput record)
//
// The trace goes to standard output. `--setting trackpadThreeTap` (and the like) switches the
// gesture on in the trace's prologue. Exit status: 0 done, 1 the device or file cannot be read,
// 2 bad arguments.
#include <csignal>
#include <cstdio>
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

int usage() {
  std::cerr << "usage: tavrin-record [--setting KEY]... [--seconds N] DEVICE-NODE|RECORDING\n";
  return 2;
}

int fromRecording(const std::string& path, const std::vector<std::string>& settings) {
  std::string error;
  const std::optional<EvdevRecording> recording = readRecordingFile(path, error);
  if (!recording) {
    std::cerr << "tavrin-record: " << error << "\n";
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
    std::cerr << "tavrin-record: cannot open " << node << ": " << std::strerror(errno) << "\n";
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
    if (arg == "--setting" && i + 1 < argc) {
      settings.push_back(argv[++i]);
    } else if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
    } else if (!arg.empty() && arg[0] != '-' && source.empty()) {
      source = arg;
    } else {
      return usage();
    }
  }
  if (source.empty()) return usage();
  return source.rfind("/dev/input/", 0) == 0 ? fromDevice(source, settings, seconds)
                                             : fromRecording(source, settings);
}
