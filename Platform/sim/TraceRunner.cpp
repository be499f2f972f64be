/*
 * Plays a trace on the simulated machine, turning checked lines into launches, settings, events
 * and device frames. A table maps an action word to a function; the constructor fills it, a host
 * can add to it, and the loop in `run` looks up the word of each line there. The machine is
 * brought to the line's time before that function is called, so events are stamped from a clock
 * that has already moved. `Terminated`, thrown while tasks or an input run, stops the running,
 * while the reader still checks the rest of the trace.
 */
#include "Platform/sim/TraceRunner.h"

#include <cstdlib>

#include "Platform/sim/SimApplication.h"

namespace tavrin::sim {
namespace {

using platform::EventLocation;
using platform::EventRecord;
using platform::EventType;

// A missing field and an explicit null both give the fallback. `T` is deduced from the fallback,
// so its literal decides how the number is read: `0.0f` reads a float. Callers name `T` where a
// bare `0` would make it an int.
template <class T>
T field(const Json& object, const char* name, T fallback) {
  const auto found = object.find(name);
  if (found == object.end() || found->is_null()) return fallback;
  return found->get<T>();
}

EventType mouseType(const std::string& name) {
  static const std::map<std::string, EventType, std::less<>> types = {
      {"leftDown", EventType::leftMouseDown},
      {"leftUp", EventType::leftMouseUp},
      {"rightDown", EventType::rightMouseDown},
      {"rightUp", EventType::rightMouseUp},
      {"moved", EventType::mouseMoved},
      {"leftDragged", EventType::leftMouseDragged},
      {"otherDown", EventType::otherMouseDown},
      {"otherUp", EventType::otherMouseUp},
      {"otherDragged", EventType::otherMouseDragged},
  };
  // `at` throws for a name outside the table, so the names accepted by the reader and those listed
  // here must agree.
  return types.at(name);
}

// The button a line means when it names none: `rightDown` gives 1, `otherDragged` gives 2,
// `leftDown` and `moved` give 0.
std::int64_t defaultButton(EventType type) {
  switch (type) {
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
      return 1;
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
      return 2;
    default:
      return 0;
  }
}

// A number is taken as the phase value itself; a word goes through the table, so `"ended"` and 8
// mean the same.
std::int64_t touchPhase(const Json& phase) {
  if (phase.is_number_integer()) return phase.get<std::int64_t>();
  static const std::map<std::string, std::int64_t, std::less<>> phases = {
      {"began", 1}, {"moved", 2}, {"stationary", 4}, {"ended", 8}, {"cancelled", 16}};
  return phases.at(phase.get<std::string>());
}

}  // namespace

std::uint64_t traceDeviceId(const Json& value) {
  // The unsigned test comes first because JSON integers of both kinds pass `is_number_integer`;
  // values above the signed range would otherwise be read as signed. A negative id wraps, so -1
  // becomes the largest 64-bit value.
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_integer()) return static_cast<std::uint64_t>(value.get<std::int64_t>());
  // Base 16 makes the `0x` prefix optional: `"0x10"` and `"10"` are both device 16, while the JSON
  // number 10 is device 10.
  return std::strtoull(value.get<std::string>().c_str(), nullptr, 16);
}

std::optional<platform::SettingsValue> traceSettingsValue(const Json& value) {
  if (value.is_null()) return std::nullopt;
  if (value.is_boolean()) return platform::SettingsValue(value.get<bool>());
  // Integers must be tested before numbers in general, since `is_number` holds for both: 3 stays
  // an integer and 3.0 becomes a double.
  if (value.is_number_integer()) return platform::SettingsValue(value.get<std::int64_t>());
  if (value.is_number()) return platform::SettingsValue(value.get<double>());
  return platform::SettingsValue(value.get<std::string>());
}

// The functions stored here capture `this`, so a copy of the runner would still act on the one it
// was copied from.
TraceRunner::TraceRunner(SimMachine& machine, SimDeliverable& deliverable)
    : machine_(machine),
      deliverable_(deliverable),
      advance_([this](double seconds) { machine_.runUntil(seconds); }) {
  handle("machine", [this](const TraceLine& line) { machineLine(line.value); });
  handle("defaults", [this](const TraceLine& line) {
    for (const auto& [key, value] : line.value.items()) {
      // A null is passed on as an empty optional under its key, unlike in `domain`, where a null
      // entry is left out of the dictionary.
      machine_.simSettings().seed(key, traceSettingsValue(value));
    }
  });
  handle("domain", [this](const TraceLine& line) {
    platform::SettingsDictionary contents;
    for (const auto& [key, value] : line.value["values"].items()) {
      if (auto converted = traceSettingsValue(value)) contents.emplace(key, *converted);
    }
    machine_.simSettings().seedDomain(line.value["name"].get<std::string>(), std::move(contents));
  });
  handle("launch", [this](const TraceLine& line) {
    deliverable_.launch(field(line.value, "args", std::vector<std::string>{}));
  });
  handle("ui", [this](const TraceLine& line) { deliverable_.ui(line.value); });
  handle("mouse", [this](const TraceLine& line) { mouse(line.value); });
  handle("gesture", [this](const TraceLine& line) { gesture(line.value); });
  handle("pressure", [this](const TraceLine& line) { pressure(line.value); });
  handle("keys", [this](const TraceLine& line) {
    machine_.simEvents().setKeys(platform::EventFlags(line.value["flags"].get<std::uint64_t>()));
  });
  handle("pointer", [this](const TraceLine& line) {
    if (line.value.is_null()) {
      machine_.simEvents().setPointer(std::nullopt);
    } else {
      machine_.simEvents().setPointer(
          EventLocation{line.value["x"].get<double>(), line.value["y"].get<double>()});
    }
  });
  handle("cursor", [this](const TraceLine& line) {
    if (line.value.is_null()) {
      machine_.simCursors().setCurrent(std::nullopt);
    } else {
      // The JSON value is compared with the text directly; anything other than `pointingHand`
      // gives the arrow.
      machine_.simCursors().setCurrent(line.value == "pointingHand" ? SimCursors::kPointingHand
                                                                    : SimCursors::kArrow);
    }
  });
  handle("mtDevice", [this](const TraceLine& line) { mtDevice(line.value); });
  handle("mtRemove", [this](const TraceLine& line) {
    machine_.simMultitouch().removeDevice(traceDeviceId(line.value["id"]));
  });
  handle("frame", [this](const TraceLine& line) { frame(line.value); });
  handle("distributed", [this](const TraceLine& line) {
    // `contains` has to come first, as reading a missing key of a const object is undefined. The
    // conditional yields a temporary, which the reference keeps alive to the end of the block. A
    // missing `object` and a null one both post without an object.
    const Json& object = line.value.contains("object") ? line.value["object"] : Json(nullptr);
    machine_.simDistributed().postFromOtherProcess(
        line.value["name"].get<std::string>(),
        object.is_null() ? std::nullopt : std::optional<std::string>(object.get<std::string>()));
  });
}

// A later registration replaces an earlier one, so a host can also override an input set up by the
// constructor.
void TraceRunner::handle(std::string action, Input input) {
  inputs_[std::move(action)] = std::move(input);
}

void TraceRunner::nameSource(std::string program, std::string traceName) {
  program_ = std::move(program);
  traceName_ = std::move(traceName);
}

std::string TraceRunner::located(int lineNumber, const std::string& text) const {
  // A message that names a line of its own (an alert answer that no alert took, say) is told at
  // that line rather than at the line that found it out.
  std::string message = text;
  std::string number = std::to_string(lineNumber);
  if (message.rfind("line ", 0) == 0) {
    const std::size_t colon = message.find(": ");
    const std::string own = message.substr(5, colon == std::string::npos ? 0 : colon - 5);
    // Only digits count as a line number; a message such as "line up: x" keeps its wording and
    // gets the number passed in.
    if (!own.empty() && own.find_first_not_of("0123456789") == std::string::npos) {
      number = own;
      message.erase(0, colon + 2);
    }
  }
  if (program_.empty()) return "line " + number + ": " + message;
  return program_ + ": " + traceName_ + ":" + number + ": " + message;
}

int TraceRunner::run(std::istream& trace, std::ostream& errors) {
  TraceReader reader(trace);
  // Must precede the first `next`, because the reader checks `ui` lines against the fields
  // registered here.
  deliverable_.describeUiActions(reader);
  std::optional<TraceError> error;
  double lastT = 0.0;
  // Once the deliverable has ended, nothing runs any more; the rest of the trace is only read.
  bool terminated = false;
  bool launched = false;
  while (auto line = reader.next(error)) {
    currentLineNumber_ = line->lineNumber;
    ++actionLinesRead_;
    // The lookup stands before the `terminated` test, so an action without an input ends the run
    // with 1 even after the deliverable has ended. Earlier lines have taken effect by then.
    const auto input = inputs_.find(line->action);
    if (input == inputs_.end()) {
      errors << located(line->lineNumber,
                        "`" + line->action + "` is not supported by this deliverable")
             << '\n';
      return 1;
    }
    if (line->action == "launch") launched = true;
    if (line->action == "defaults") warnAboutDefaults(*line, launched, errors);
    if (terminated) continue;
    try {
      // Opened before the clock moves, so that tasks falling due on the way to this line are
      // counted to it as well as its own input. When `Terminated` is thrown, `lineDone` is not
      // called.
      machine_.simDialogs().lineStarts(line->lineNumber);
      advance_(line->t);
      input->second(*line);
      machine_.simDialogs().lineDone();
    } catch (const Terminated&) {
      terminated = true;
    }
    lastT = line->t;
  }
  // Tested before `readFailed`, which has a meaning only when `next` stopped without an error.
  // Both exits skip the settling time below.
  if (error) {
    // The reader words its messages "line N: …".
    const std::string prefix = "line " + std::to_string(error->lineNumber) + ": ";
    const bool prefixed = error->message.compare(0, prefix.size(), prefix) == 0;
    errors << located(error->lineNumber,
                      prefixed ? error->message.substr(prefix.size()) : error->message)
           << '\n';
    return 2;
  }
  if (reader.readFailed()) {
    errors << located(reader.lineNumber(), "cannot read the trace past this line") << '\n';
    return 1;
  }
  if (!terminated) {
    try {
      machine_.simDialogs().lineStarts(0);
      // With a last line at 3 s and a `settle` of 2 s, tasks run until 5 s. The setting is read
      // only now, so a `machine` line anywhere in the trace can change it. Ending during this time
      // still returns 0.
      advance_(lastT + machine_.config().settleSeconds);
      machine_.simDialogs().lineDone();
    } catch (const Terminated&) {
    }
  }
  return 0;
}

// Warnings leave the exit status alone. One line can draw the `launch` warning once and the other
// once for each unknown key.
void TraceRunner::warnAboutDefaults(const TraceLine& line, bool launched,
                                    std::ostream& errors) const {
  if (launched) {
    errors << located(line.lineNumber,
                      "warning: `defaults` after `launch`: settings read at "
                      "start keep the values they read")
           << '\n';
  }
  for (const auto& item : line.value.items()) {
    if (!deliverable_.hasSettingKey(item.key())) {
      errors << located(line.lineNumber,
                        "warning: `defaults." + item.key() + "` is no setting of this deliverable")
             << '\n';
    }
  }
}

void TraceRunner::machineLine(const Json& value) {
  // Starting from the current configuration lets several `machine` lines add up: a field left out
  // keeps its earlier value.
  SimMachineConfig config = machine_.config();
  config.model = field(value, "model", config.model);
  config.osVersion = field(value, "osVersion", config.osVersion);
  // These three are tested with `contains` rather than read through `field`, so an explicit null
  // reaches the assignment instead of being skipped.
  if (value.contains("bundleVersion")) config.bundleVersion = value["bundleVersion"];
  if (value.contains("shortVersion")) config.shortVersion = value["shortVersion"];
  if (value.contains("copyright")) config.copyright = value["copyright"];
  config.bundlePath = field(value, "bundlePath", config.bundlePath);
  config.pid = field(value, "pid", config.pid);
  // Three cases: left out keeps the directory, null clears it, text replaces it.
  if (value.contains("supportDir")) {
    config.supportDir = value["supportDir"].is_null()
                            ? std::nullopt
                            : std::optional<std::string>(value["supportDir"].get<std::string>());
  }
  config.timeZone = field(value, "timeZone", config.timeZone);
  config.settleSeconds = field(value, "settle", config.settleSeconds);
  config.automaticUpdateChecks =
      field(value, "automaticUpdateChecks", config.automaticUpdateChecks);
  machine_.reconfigure(config);
}

void TraceRunner::mouse(const Json& value) {
  EventRecord event;
  event.type = mouseType(value["type"].get<std::string>());
  const EventLocation pointer = machine_.simEvents().lastKnownPointer();
  // Each coordinate falls back on its own, so a line with only `x` keeps the pointer's last `y`.
  event.location = EventLocation{field(value, "x", pointer.x), field(value, "y", pointer.y)};
  event.flags = platform::EventFlags(field<std::uint64_t>(value, "flags", 0));
  event.deviceId = field<std::int64_t>(value, "device", 1);
  // Needs `event.type` to be set already, since the default button and the click count below both
  // follow from it.
  event.buttonNumber = field(value, "button", defaultButton(event.type));
  event.clickState =
      field<std::int64_t>(value, "clickState", platform::isMousePressOrRelease(event.type) ? 1 : 0);
  event.timestamp = machine_.clock().monotonicSeconds();
  machine_.simEvents().enterHardwareEvent(event);
}

void TraceRunner::gesture(const Json& value) {
  EventRecord event;
  event.type = EventType::gesture;
  event.location = machine_.simEvents().lastKnownPointer();
  event.flags = platform::EventFlags(field<std::uint64_t>(value, "flags", 0));
  event.deviceId = value["device"].get<std::int64_t>();
  event.subtype = field<std::int16_t>(value, "subtype", 0);
  event.timestamp = machine_.clock().monotonicSeconds();
  // `touches`, like `device`, is read without a fallback; the reader must have made sure that it
  // is there.
  for (const Json& touch : value["touches"]) {
    platform::PlatformTouch platformTouch;
    platformTouch.normalizedPosition = {touch["x"].get<double>(), touch["y"].get<double>()};
    platformTouch.phase = touchPhase(touch["phase"]);
    // Width and height fall back separately, to 460 and 330.
    platformTouch.deviceSize = {field(touch, "width", 460.0), field(touch, "height", 330.0)};
    platformTouch.identity.hash = touch["id"].get<std::int64_t>();
    event.touches.push_back(platformTouch);
  }
  machine_.simEvents().enterHardwareEvent(event);
}

void TraceRunner::pressure(const Json& value) {
  EventRecord event;
  event.type = EventType::pressure;
  const EventLocation pointer = machine_.simEvents().lastKnownPointer();
  event.location = EventLocation{field(value, "x", pointer.x), field(value, "y", pointer.y)};
  event.flags = platform::EventFlags(field<std::uint64_t>(value, "flags", 0));
  // Defaults to device 0, whereas a mouse line defaults to 1.
  event.deviceId = field<std::int64_t>(value, "device", 0);
  event.pressureStage = value["stage"].get<std::int64_t>();
  event.pressure = field(value, "pressure", 0.0);
  event.timestamp = machine_.clock().monotonicSeconds();
  machine_.simEvents().enterHardwareEvent(event);
}

void TraceRunner::mtDevice(const Json& value) {
  SimMTDeviceInfo info;
  // Converted the same way as in `frame` and `mtRemove`, so a device added as `"0x10"` can be
  // addressed later as 16.
  info.id = traceDeviceId(value["id"]);
  info.family = field<std::int32_t>(value, "family", 0);
  info.builtIn = field(value, "builtIn", false);
  info.force = field(value, "force", false);
  info.width = field<std::int32_t>(value, "width", 0);
  info.height = field<std::int32_t>(value, "height", 0);
  info.idStatus = field<std::int32_t>(value, "idStatus", 0);
  info.sizeStatus = field<std::int32_t>(value, "sizeStatus", 0);
  info.startStatus = field<std::int32_t>(value, "startStatus", 0);
  machine_.simMultitouch().addDevice(info);
}

void TraceRunner::frame(const Json& value) {
  std::vector<SimContact> contacts;
  for (const Json& c : value["contacts"]) {
    SimContact contact;
    contact.pathIndex = field<std::int32_t>(c, "pathIndex", 0);
    contact.stage = field<std::uint32_t>(c, "stage", 0);
    contact.x = field(c, "x", 0.0f);
    contact.y = field(c, "y", 0.0f);
    contact.vx = field(c, "vx", 0.0f);
    contact.vy = field(c, "vy", 0.0f);
    contact.absX = field(c, "absX", 0.0f);
    contact.absY = field(c, "absY", 0.0f);
    contact.zTotal = field(c, "zTotal", 0.0f);
    contact.majorAxis = field(c, "majorAxis", 0.0f);
    contact.minorAxis = field(c, "minorAxis", 0.0f);
    // Set only when given, so that a contact without a time keeps the initial value of
    // `SimContact` rather than a made-up 0.
    if (c.contains("timestamp")) contact.timestamp = c["timestamp"].get<double>();
    contacts.push_back(contact);
  }
  // An empty contact list is delivered too, as a frame without contacts.
  machine_.simMultitouch().deliverFrame(traceDeviceId(value["device"]), contacts);
}

}  // namespace tavrin::sim
