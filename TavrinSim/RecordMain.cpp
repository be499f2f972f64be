// tavrin-record: turns a touch device's contacts into a trace for tavrin-sim, so that a user can
// attach their own device's behaviour to a bug report and anyone can replay it.
//
//   tavrin-record [OPTION]... /dev/input/eventN   (live, until Ctrl-C or --seconds)
//   tavrin-record [OPTION]... RECORDING           (evemu or libinput record)
//
// The trace goes to standard output. Exit status: 0 done, 1 the device or file cannot be read or
// is no touch device, 2 bad arguments.
#include <fcntl.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/linux/input/ContactScaleTable.h"
#include "Platform/linux/input/ContactTraceWriter.h"
#include "Platform/linux/input/EvdevContactAssembler.h"
#include "Platform/linux/input/EvdevReader.h"
#include "Platform/linux/input/EvdevRecording.h"
#include "Tavrin/settings/Gesture.h"

namespace {

using namespace tavrin::linux_os;

// The gestures by the names the preferences give them.
const char* userName(tavrin::Gesture gesture) {
  using tavrin::Gesture;
  switch (gesture) {
    case Gesture::trackpadThreeClick:
      return "trackpad: three-finger click";
    case Gesture::trackpadThreeTap:
      return "trackpad: three-finger tap";
    case Gesture::trackpadFourTap:
      return "trackpad: four-finger tap";
    case Gesture::trackpadOneForce:
      return "trackpad: force click";
    case Gesture::mouseThreeClick:
      return "mouse: three-finger click";
    case Gesture::mouseThreeTap:
      return "mouse: three-finger tap";
    case Gesture::mouseOneCenter:
      return "mouse: click in the centre";
    case Gesture::mouseTwoClick:
      return "mouse: two-finger click";
  }
  return "";
}

void printHelp() {
  std::cout
      << "usage: tavrin-record [OPTION]... DEVICE-NODE|RECORDING\n"
         "Writes a touch device's contacts as a trace for tavrin-sim (to standard output):\n"
         "live from /dev/input/eventN until Ctrl-C, or from an evemu or libinput recording.\n"
         "\n"
         "  --setting GESTURE   switch a gesture on in the trace (repeatable); GESTURE is one of\n";
  for (const tavrin::Gesture gesture : tavrin::allCases(tavrin::Gesture{})) {
    std::string key = tavrin::toString(gesture);
    key.resize(20, ' ');
    std::cout << "                        " << key << userName(gesture) << "\n";
  }
  std::cout << "  --description FILE  the device's description (evemu-describe) for a recording\n"
               "                      of events alone\n"
               "  --devices FILE      device size overrides (default "
            << userContactScaleFile()
            << ")\n"
               "  --seconds N         stop a live recording after N seconds\n"
               "  --help              this text\n";
}

int usage(const std::string& problem) {
  std::cerr << "tavrin-record: " << problem << "\n"
            << "usage: tavrin-record [--setting GESTURE]... [--description FILE] [--devices FILE]"
               " [--seconds N] DEVICE-NODE|RECORDING (--help lists the gestures)\n";
  return 2;
}

bool isGestureKey(const std::string& key) {
  for (const tavrin::Gesture gesture : tavrin::allCases(tavrin::Gesture{})) {
    if (key == tavrin::toString(gesture)) return true;
  }
  return false;
}

// The device is one the engine reads, or the reason it is not (printed).
bool acceptTouchDevice(const EvdevDeviceInfo& info, const std::string& source) {
  const std::string why = whyNotTouchDevice(info);
  if (why.empty()) return true;
  std::cerr << "tavrin-record: " << source << ": \"" << info.name
            << "\" is not a touch device: " << why << "\n";
  return false;
}

int fromRecording(const std::string& path, const std::string& descriptionPath,
                  const ContactScaleTable& table, const std::vector<std::string>& settings) {
  std::string error;
  const std::optional<EvdevRecording> recording = readRecordingFile(path, error, descriptionPath);
  if (!recording) {
    std::cerr << "tavrin-record: " << (error.starts_with("cannot") ? "" : path + ": ") << error
              << "\n";
    return 1;
  }
  if (!acceptTouchDevice(recording->info, path)) return 1;
  const TouchDeviceTraits traits = traitsOf(recording->info, "", std::nullopt);
  ContactTraceWriter writer(std::cout, recording->info, traits, settings,
                            "Recorded from \"" + recording->info.name + "\" (" + path + ")");
  EvdevContactAssembler assembler(recording->info, 1 << 17, table.scaleFor(recording->info));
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

// Why the node cannot be read as an evdev device, in the system's words; empty when it can.
std::string whyNotReadable(const std::string& node) {
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  libevdev* evdev = nullptr;
  const int status = libevdev_new_from_fd(fd, &evdev);
  ::close(fd);
  if (status != 0) return std::string("not an input device: ") + std::strerror(-status);
  libevdev_free(evdev);
  return {};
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
  // Opened here first: the reader opens on its own thread, whose errno says nothing here.
  const std::string unreadable = whyNotReadable(node);
  if (!unreadable.empty()) {
    std::cerr << "tavrin-record: cannot open " << node << ": " << unreadable << "\n";
    return 1;
  }
  // Ctrl-C (or the time limit) ends the recording; the signals wait here, not in a handler.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  EvdevReader reader;
  const std::shared_ptr<EvdevDevice> device = reader.open(node);
  if (!device) {
    std::cerr << "tavrin-record: cannot open " << node << " for reading\n";
    return 1;
  }
  if (!acceptTouchDevice(device->info(), node)) return 1;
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
  std::string descriptionPath;
  std::string devicesPath = userContactScaleFile();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    }
    if (arg == "--setting" || arg == "--description" || arg == "--devices" || arg == "--seconds") {
      if (!hasValue) return usage(arg + " needs a value");
      const std::string value = argv[++i];
      if (arg == "--setting") {
        if (!isGestureKey(value)) {
          return usage("unknown gesture setting \"" + value + "\" (--help lists them)");
        }
        settings.push_back(value);
      } else if (arg == "--description") {
        descriptionPath = value;
      } else if (arg == "--devices") {
        devicesPath = value;
      } else {
        char* end = nullptr;
        const long number = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || number <= 0 || number > 86400) {
          return usage("--seconds needs a whole number of seconds from 1 to 86400");
        }
        seconds = static_cast<int>(number);
      }
    } else if (!arg.empty() && arg[0] == '-') {
      return usage("unknown option " + arg);
    } else if (arg.empty()) {
      return usage("the device or recording path is empty");
    } else if (!source.empty()) {
      return usage("more than one device or recording (" + source + ", " + arg + ")");
    } else {
      source = arg;
    }
  }
  if (source.empty()) return usage("no device or recording given");
  std::string error;
  const std::optional<ContactScaleTable> table =
      ContactScaleTable::withOverrideFile(devicesPath, error);
  if (!table) {
    std::cerr << "tavrin-record: " << error << "\n";
    return 1;
  }
  const bool live = source.rfind("/dev/input/", 0) == 0;
  if (live && !descriptionPath.empty()) return usage("--description is for recordings");
  return live ? fromDevice(source, settings, seconds)
              : fromRecording(source, descriptionPath, *table, settings);
}
