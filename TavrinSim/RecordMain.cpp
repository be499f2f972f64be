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
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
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
  // There is no default case, so a compiler that checks enum switches can point out a gesture
  // added without a name here.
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
  // The list comes from the enum's own cases, so it stays in step with what isGestureKey accepts.
  // Each key is padded to 20 characters to line up the descriptions; resize would also cut a
  // longer key.
  for (const tavrin::Gesture gesture : tavrin::allCases(tavrin::Gesture{})) {
    std::string key = tavrin::toString(gesture);
    key.resize(20, ' ');
    std::cout << "                        " << key << userName(gesture) << "\n";
  }
  std::cout << "  --explain           for a recording: replay it and tell, per contact, its sizes\n"
               "                      in mm, its pressure and what became of it (a touch, or why\n"
               "                      it was withdrawn), instead of writing the trace\n"
               "  --description FILE  the device's description (evemu-describe) for a recording\n"
               "                      of events alone\n"
               "  --devices FILE      device size overrides (default "
            << userContactScaleFile()
            << ")\n"
               "  --seconds N         stop a live recording after N seconds\n"
               "  -h, --help          this text\n"
               "      --version       the version\n"
               "\n"
               "See tavrin-record(1).\n";
}

// Prints the problem and returns exit status 2, so that main can end with `return usage(...)`.
int usage(const std::string& problem) {
  std::cerr << "tavrin-record: " << problem << "\n"
            << "usage: tavrin-record [--setting GESTURE]... [--explain] [--description FILE]"
               " [--devices FILE] [--seconds N] DEVICE-NODE|RECORDING (--help lists the "
               "gestures)\n";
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
  // An empty reason means that the device is accepted.
  const std::string why = whyNotTouchDevice(info);
  if (why.empty()) return true;
  std::cerr << "tavrin-record: " << source << ": \"" << info.name
            << "\" is not a touch device: " << why << "\n";
  return false;
}

// Writes the recording's trace to `out`; false (said why) when it cannot be read or is no touch
// device.
bool writeRecordingTrace(const std::string& path, const std::string& descriptionPath,
                         const ContactScaleTable& table, const std::vector<std::string>& settings,
                         std::ostream& out, std::string& describedAs) {
  std::string error;
  const std::optional<EvdevRecording> recording = readRecordingFile(path, error, descriptionPath);
  if (!recording) {
    // The reader words its messages "line N: …" (0: the file as a whole); a program names the
    // file too, and the line where there is one. Its "cannot …" messages name the file themselves.
    std::string where = error.starts_with("cannot") ? "" : path + ": ";
    if (error.starts_with("line ")) {
      const std::size_t colon = error.find(": ");
      const std::string number = error.substr(5, colon - 5);
      where = number == "0" ? path + ": " : path + ":" + number + ": ";
      if (colon != std::string::npos) error = error.substr(colon + 2);
    }
    std::cerr << "tavrin-record: " << where << error << "\n";
    return false;
  }
  // Checked before the writer is made, so a refused device has nothing handed to `out`.
  if (!acceptTouchDevice(recording->info, path)) return false;
  const TouchDeviceTraits traits = traitsOf(recording->info, "", std::nullopt);
  ContactTraceWriter writer(out, recording->info, traits, settings,
                            "Recorded from \"" + recording->info.name + "\" (" + path + ")");
  const ContactScale scale = table.scaleFor(recording->info);
  EvdevContactAssembler assembler(recording->info, 1 << 17, scale);
  char ids[64];
  std::snprintf(ids, sizeof ids, "bus 0x%02x, %04x:%04x", recording->info.bustype,
                recording->info.vendor, recording->info.product);
  char scaleText[160];
  // The general wording stands unless the table gives a positive scale, which then replaces it.
  // The pressure text below works in the same way.
  std::snprintf(scaleText, sizeof scaleText, "%s", "sizes in the kernel's surface units");
  if (scale.sizeUnitsPerMm > 0) {
    std::snprintf(scaleText, sizeof scaleText, "%.1f size units per mm",
                  static_cast<double>(scale.sizeUnitsPerMm));
  }
  char lightText[80];
  std::snprintf(lightText, sizeof lightText, "light below 10%% of the pressure range");
  if (scale.lightPressure > 0) {
    std::snprintf(lightText, sizeof lightText, "light below pressure %.1f",
                  static_cast<double>(scale.lightPressure));
  }
  describedAs = "\"" + recording->info.name + "\" (" + ids + "): device table entry \"" +
                scale.family + "\", " + scaleText + ", " + lightText;
  std::vector<input_event> batch;
  double last = 0;
  for (const input_event& event : recording->events) {
    // Keeps the time of the latest event, which stamps the closing frame after the loop.
    last = eventSeconds(event);
    batch.push_back(event);
    const bool frame = assembler.process(event);
    // The assembler sees each event, but its result is used only at SYN_REPORT, the evdev mark for
    // the end of one group of simultaneous events. Until then the events gather in `batch`.
    if (event.type != EV_SYN || event.code != SYN_REPORT) continue;
    // The frame goes out before the batch, so the contacts stand in the trace ahead of any button
    // lines from the same report. A report that makes no frame still has its batch written.
    if (frame) writer.frame(assembler.frame(), assembler.frameTimestamp());
    writer.batch(batch);
    batch.clear();
  }
  // A recording can stop with fingers still down. They are ended here in one more frame, at the
  // time of the last event, so that no contact stays open in the trace.
  if (assembler.endAll(last)) writer.frame(assembler.frame(), assembler.frameTimestamp());
  return true;
}

int fromRecording(const std::string& path, const std::string& descriptionPath,
                  const ContactScaleTable& table, const std::vector<std::string>& settings) {
  std::string describedAs;
  // The description of the device is needed only by explainRecording and is dropped here.
  return writeRecordingTrace(path, descriptionPath, table, settings, std::cout, describedAs) ? 0
                                                                                             : 1;
}

// What became of one contact over its life.
struct ContactStory {
  // The minima start far above any expected reading and the maxima at 0, so the first sample sets
  // both ends of each range: a first major axis of 6.5 gives 6.5 to 6.5.
  double first = 0, last = 0;
  int frames = 0;
  float majorMin = 1e9f, majorMax = 0, minorMin = 1e9f, minorMax = 0;
  float zMin = 1e9f, zMax = 0;
  std::vector<std::string> became;  // each change of the verdict
};

// tavrin-sim beside this program, else the one on the PATH.
std::string simulatorPath() {
  char self[4096];
  // readlink adds no terminating zero, so the string is built from the returned length. From
  // /usr/bin/tavrin-record the path becomes /usr/bin/tavrin-sim: rfind finds the last slash, and
  // the +1 keeps it. If that file is not executable, the bare name is returned and left to the
  // shell's PATH search.
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (length > 0) {
    std::string path(self, static_cast<std::size_t>(length));
    path = path.substr(0, path.rfind('/') + 1) + "tavrin-sim";
    if (::access(path.c_str(), X_OK) == 0) return path;
  }
  return "tavrin-sim";
}

// Replays the recording's trace on the simulated machine and tells, per contact, its sizes in
// millimetres, its pressure and what the trackers made of it, and the clicks the front
// application received.
int explainRecording(const std::string& path, const std::string& descriptionPath,
                     const ContactScaleTable& table, const std::vector<std::string>& settings) {
  // A writable array and not a pointer to a literal, because mkstemp replaces the six X characters
  // in place. The resulting name is used for writing, replaying and deleting.
  char tracePath[] = "/tmp/tavrin-explain-XXXXXX";
  const int fd = ::mkstemp(tracePath);
  if (fd < 0) {
    std::cerr << "tavrin-record: cannot make a file in /tmp: " << std::strerror(errno) << "\n";
    return 1;
  }
  ::close(fd);
  std::string describedAs;
  {
    // The inner scope closes the stream, and so flushes it, before the simulator is started;
    // otherwise the simulator could read a trace whose end is still in the buffer.
    std::ofstream trace(tracePath);
    if (!writeRecordingTrace(path, descriptionPath, table, settings, trace, describedAs)) {
      ::unlink(tracePath);
      return 1;
    }
  }
  // popen hands this to a shell, and the quotes keep a program path that contains spaces as one
  // word.
  const std::string command = "'" + simulatorPath() + "' --touch-events '" + tracePath + "'";
  FILE* simulator = ::popen(command.c_str(), "r");
  if (simulator == nullptr) {
    ::unlink(tracePath);
    std::cerr << "tavrin-record: cannot run tavrin-sim: " << std::strerror(errno) << "\n";
    return 1;
  }
  std::map<std::int64_t, ContactStory> stories;
  // The map sorts by contact id, so this list keeps the order in which contacts first appeared,
  // for the table below.
  std::vector<std::int64_t> order;
  int middlePresses = 0, leftPresses = 0;
  std::string line;
  char buffer[8192];
  while (std::fgets(buffer, sizeof buffer, simulator) != nullptr) {
    // fgets returns at most 8191 characters at a time, so a longer line arrives in pieces. They
    // are joined here until the newline comes, and only then parsed.
    line += buffer;
    if (line.empty() || line.back() != '\n') continue;
    // With exceptions switched off, a line that is not JSON gives a discarded value and is
    // skipped, so other output from the simulator does not end the run.
    const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    line.clear();
    if (record.is_discarded() || !record.is_object()) continue;
    if (record.contains("deliver")) {
      // Type 25 counts as a middle press and type 1 as a left press. Other deliveries, and those
      // without a type, change neither count.
      const int type = record["deliver"].value("type", 0);
      middlePresses += type == 25 ? 1 : 0;
      leftPresses += type == 1 ? 1 : 0;
      continue;
    }
    // Withdrawn touches carry contacts in the same form, so both kinds of record feed the same
    // stories. A record with neither key is skipped on the next line.
    const char* key = record.contains("touchEvent") ? "touchEvent" : "touchesWithdrawn";
    if (!record.contains(key) || !record[key].contains("contacts")) continue;
    const double t = record.value("t", 0.0);
    for (const auto& contact : record[key]["contacts"]) {
      const std::int64_t id = contact.value("id", std::int64_t{0});
      // try_emplace leaves an existing story untouched and reports whether the id is new; only a
      // new one sets the start time and joins `order`.
      auto [entry, isNew] = stories.try_emplace(id);
      ContactStory& story = entry->second;
      if (isNew) {
        order.push_back(id);
        story.first = t;
      }
      story.last = t;
      // Counts the records that list this contact, withdrawals included.
      ++story.frames;
      const float major = contact.value("majorAxis", 0.0f);
      const float minor = contact.value("minorAxis", 0.0f);
      const float z = contact.value("zTotal", 0.0f);
      story.majorMin = std::min(story.majorMin, major);
      story.majorMax = std::max(story.majorMax, major);
      story.minorMin = std::min(story.minorMin, minor);
      story.minorMax = std::max(story.minorMax, minor);
      story.zMin = std::min(story.zMin, z);
      story.zMax = std::max(story.zMax, z);
      const std::string became = contact.value("became", std::string("?"));
      // Adds a verdict only when it differs from the last one: A, A, B, A is kept as A, B, A. A
      // contact without a verdict is noted as "?".
      if (story.became.empty() || story.became.back() != became) story.became.push_back(became);
    }
  }
  // pclose waits for the simulator to end, so the trace file is removed only after its reader has
  // gone. The value is a wait status and not the plain exit code: on Linux an exit with 1 shows as
  // 256. The table is printed only when it is 0, so a failed replay leaves no partial result on
  // standard output.
  const int status = ::pclose(simulator);
  ::unlink(tracePath);
  if (status != 0) {
    std::cerr << "tavrin-record: tavrin-sim could not replay the trace (status " << status << ")\n";
    return 1;
  }
  std::cout << path << ": " << describedAs << "\n";
  std::cout << "contact   from (s)  to (s)  frames  major mm     minor mm     pressure     "
               "became\n";
  for (const std::int64_t id : order) {
    const ContactStory& s = stories[id];
    char row[256];
    std::snprintf(row, sizeof row,
                  "%-9lld %8.3f %7.3f %7d  %5.1f-%-5.1f  %5.1f-%-5.1f  %4.2f-%-4.2f  ",
                  static_cast<long long>(id), s.first, s.last, s.frames, s.majorMin, s.majorMax,
                  s.minorMin, s.minorMax, s.zMin, s.zMax);
    std::string became;
    // Joins the verdicts in order, as in "A, then B". They are printed after the fixed-size row
    // and not inside it, because their number has no limit.
    for (const std::string& step : s.became) became += (became.empty() ? "" : ", then ") + step;
    std::cout << row << became << "\n";
  }
  std::cout << "the front application received " << middlePresses << " middle and " << leftPresses
            << " left presses\n";
  return 0;
}

// Why the node cannot be read as an evdev device, in the system's words; empty when it can.
std::string whyNotReadable(const std::string& node) {
  // A trial open whose descriptor is closed again before returning; the actual reading opens the
  // node anew. The error text is taken at once, before another call can change errno.
  const int fd = ::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::strerror(errno);
  libevdev* evdev = nullptr;
  const int status = libevdev_new_from_fd(fd, &evdev);
  ::close(fd);
  // libevdev reports failure as a negative errno value, hence the minus sign. On success the
  // object is freed separately, since libevdev does not own the descriptor closed above.
  if (status != 0) return std::string("not an input device: ") + std::strerror(-status);
  libevdev_free(evdev);
  return {};
}

// Writes the live device's frames and buttons from the reader thread. A batch comes before its
// frame; its button lines are held until the frame is written, so that a trace shows the fingers
// before the click they make.
class LiveTrace : public EvdevFrameObserver, public EvdevBatchObserver {
 public:
  // Keeps a reference, so the writer must outlive this observer.
  explicit LiveTrace(ContactTraceWriter& writer) : writer_(writer) {}
  void onFrame(EvdevDevice&, std::span<const tavrin::platform::MTTouch> contacts, double timestamp,
               std::int32_t) override {
    // Writes the contacts first and then the batch held since onBatch. For a report that sets a
    // finger down and presses a button, the calls are onBatch, onFrame, and the trace reads frame,
    // then button.
    writer_.frame(contacts, timestamp);
    flush();
  }
  void onBatch(EvdevDevice&, std::span<const input_event> events) override {
    flush();  // the previous batch made no frame
    // Copied, because the span only refers to the caller's events and they are needed until the
    // next call.
    pending_.assign(events.begin(), events.end());
  }
  // Clearing after the write keeps a batch from being written twice, once by its frame and again
  // when the next batch arrives.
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
  // Blocked before the reader is made, since new threads inherit the mask of the thread that
  // creates them. A SIGINT or SIGTERM then stays pending until the wait below takes it, instead of
  // ending the process before the trace is finished.
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  EvdevReader reader;
  const std::shared_ptr<EvdevDevice> device = reader.open(node);
  if (!device) {
    std::cerr << "tavrin-record: cannot open " << node << " for reading\n";
    return 1;
  }
  // Checked before the writer is made, so a refused device puts no trace on standard output.
  if (!acceptTouchDevice(device->info(), node)) return 1;
  ContactTraceWriter writer(std::cout, device->info(), device->traits(), settings,
                            "Recorded from \"" + device->info().name + "\" (" + node + ")");
  LiveTrace trace(writer);
  reader.addFrameObserver(&trace);
  reader.addBatchObserver(&trace);
  std::cerr << "tavrin-record: recording " << device->info().name << "; Ctrl-C ends\n";
  if (seconds > 0) {
    const timespec limit{seconds, 0};
    // Returns at a signal or once the limit has passed. The result is not needed, as both end the
    // recording.
    sigtimedwait(&stop, nullptr, &limit);
  } else {
    int signal = 0;
    sigwait(&stop, &signal);
  }
  // Closed while the observers are still registered, so that the frame ending those contacts
  // reaches the trace. Removing them first would leave the contacts open.
  reader.close(device);  // contacts still down end in the trace
  reader.removeFrameObserver(&trace);
  reader.removeBatchObserver(&trace);
  // Writes the last batch if no frame came after it; onFrame or the next onBatch would otherwise
  // have done so.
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
  bool explain = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    // Help and version must be the only argument. Since argc counts the program name, that means
    // exactly 2.
    if ((arg == "--help" || arg == "-h" || arg == "--version") && argc != 2)
      return usage(arg + " stands alone");
    if (arg == "--help" || arg == "-h") {
      printHelp();
      return 0;
    }
    if (arg == "--version") {
      std::cout << "tavrin-record " << TAVRIN_VERSION << '\n';
      return 0;
    }
    if (arg == "--explain") {
      explain = true;
      continue;
    }
    if (arg == "--setting" || arg == "--description" || arg == "--devices" || arg == "--seconds") {
      if (!hasValue) return usage(arg + " needs a value");
      // Takes the next word whatever it looks like, even one that begins with a dash, and moves
      // `i` past it so that it is not read again as an option.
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
        // strtol stops at the first character it cannot use, so "12s" leaves `end` on the "s" and
        // is refused. A number too large for long comes back as the largest long and fails the
        // upper limit. Zero is refused because fromDevice takes 0 as no time limit.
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
  // The size table is read before the source is opened, so an unusable override file ends the
  // program with status 1 and no trace begun.
  const std::optional<ContactScaleTable> table =
      ContactScaleTable::withOverrideFile(devicesPath, error);
  if (!table) {
    std::cerr << "tavrin-record: " << error << "\n";
    return 1;
  }
  // rfind with position 0 can match only at the start, which makes it a prefix test:
  // /dev/input/event3 is read live, while a path such as ./event3.txt is taken as a recording.
  const bool live = source.rfind("/dev/input/", 0) == 0;
  if (live && !descriptionPath.empty()) return usage("--description is for recordings");
  if (live && explain) return usage("--explain is for recordings");
  if (explain) return explainRecording(source, descriptionPath, *table, settings);
  return live ? fromDevice(source, settings, seconds)
              : fromRecording(source, descriptionPath, *table, settings);
}
