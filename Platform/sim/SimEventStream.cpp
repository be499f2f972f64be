#include "Platform/sim/SimEventStream.h"

namespace tavrin::sim {
namespace {

using platform::EventType;

bool isMouseEvent(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::mouseMoved:
    case EventType::leftMouseDragged:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
    case EventType::otherMouseDragged:
      return true;
    case EventType::null:
    case EventType::gesture:
    case EventType::pressure:
    case EventType::tapDisabledByTimeout:
    case EventType::tapDisabledByUserInput:
      return false;
  }
  return false;
}

bool isPressOrRelease(EventType type) {
  switch (type) {
    case EventType::leftMouseDown:
    case EventType::leftMouseUp:
    case EventType::rightMouseDown:
    case EventType::rightMouseUp:
    case EventType::otherMouseDown:
    case EventType::otherMouseUp:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::optional<platform::EventLocation> SimEventStream::currentPointerLocation(
    const platform::EventSource&) {
  return pointer_;
}

std::optional<platform::EventRecord> SimEventStream::CGEventCreateMouseEvent(
    const platform::EventSource&, EventType type, platform::EventLocation location,
    platform::MouseButton button) {
  if (creationFails_) return std::nullopt;
  platform::EventRecord event;
  event.type = type;
  event.location = location;
  event.buttonNumber = static_cast<std::int64_t>(button);
  event.clickState = isPressOrRelease(type) ? 1 : 0;
  return event;
}

void SimEventStream::CGEventPost(platform::EventTapLocation, const platform::EventRecord& event) {
  platform::EventRecord posted = event;
  posted.timestamp = nanosToSeconds(scheduler_.now());
  posted.deviceId = 0;
  if (handling_) {
    posted_.push_back(posted);
    return;
  }
  enter(posted, true);
}

void SimEventStream::enterHardwareEvent(platform::EventRecord event) {
  enter(event, false);
}

void SimEventStream::setPointer(std::optional<platform::EventLocation> pointer) {
  pointer_ = pointer;
  if (pointer) lastPointer_ = *pointer;
}

void SimEventStream::enter(platform::EventRecord event, bool synthetic) {
  handling_ = true;
  pass(event, synthetic);
  while (!posted_.empty()) {
    platform::EventRecord next = posted_.front();
    posted_.pop_front();
    pass(next, true);
  }
  handling_ = false;
}

void SimEventStream::pass(platform::EventRecord& event, bool synthetic) {
  if (isMouseEvent(event.type)) {
    lastPointer_ = event.location;
    pointer_ = event.location;
  }
  deliver(event, synthetic);
}

void SimEventStream::deliver(const platform::EventRecord& event, bool synthetic) {
  Json record;
  record["type"] = static_cast<std::uint32_t>(event.type);
  record["button"] = event.buttonNumber;
  record["x"] = jsonNumber(event.location.x);
  record["y"] = jsonNumber(event.location.y);
  record["flags"] = event.flags.bits();
  record["clickState"] = event.clickState;
  record["device"] = event.deviceId;
  record["synthetic"] = synthetic;
  recorder_.emit("deliver", std::move(record));
}

}  // namespace tavrin::sim
