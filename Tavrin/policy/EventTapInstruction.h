#pragma once

namespace tavrin {

// What other parts ask of the event tap; the object of "refreshEventTap".
enum class EventTapInstruction { pause, resume, start, stop };

constexpr const char* toString(EventTapInstruction instruction) {
  switch (instruction) {
    case EventTapInstruction::pause:
      return "pause";
    case EventTapInstruction::resume:
      return "resume";
    case EventTapInstruction::start:
      return "start";
    case EventTapInstruction::stop:
      return "stop";
  }
  return "unknown";
}

}  // namespace tavrin
