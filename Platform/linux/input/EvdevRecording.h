#pragma once

#include <linux/input.h>

#include <cstdint>
#include <functional>
#include <istream>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Platform/MTTouch.h"
#include "Platform/linux/input/EvdevDeviceInfo.h"

namespace tavrin::linux_os {

inline constexpr std::size_t kLongestRecordingLine = 4096;
inline constexpr std::size_t kMostRecordedEvents = 1 << 19;  // 12 MiB of events

// A recorded evdev device: its description and its events in order.
struct EvdevRecording {
  EvdevDeviceInfo info;
  std::vector<input_event> events;
};

// Reads the two common recording formats:
// - evemu (`evemu-record`): "N:" name, "I:" ids, "P:" property bytes, "B:" event bits, "A:" axes,
//   "E: sec.usec type code value" events (hex type and code); the "#" header's "Value" lines give
//   the axes' current values (the current slot).
// - `libinput record` (YAML): the first device's "evdev:" name, id, codes, absinfo and
//   properties, and its "- [sec, usec, type, code, value]" events.
// None, with a message naming the line, when the text is neither or is malformed, when a line is
// longer than kLongestRecordingLine or holds binary data, or when there are more than
// kMostRecordedEvents events (so that endless or huge input is refused in bounded memory).
std::optional<EvdevRecording> readEvemu(std::istream& in, std::string& error);
std::optional<EvdevRecording> readLibinputRecord(std::istream& in, std::string& error);
// By content: YAML when the first meaningful line is "version:" or "devices:", evemu otherwise.
// With `descriptionPath`, the device is described there (evemu-describe's output) and `path`
// holds the events (evemu-record's events alone). A file that cannot be read is named with the
// system's reason; a directory is named as such.
std::optional<EvdevRecording> readRecordingFile(const std::string& path, std::string& error,
                                                const std::string& descriptionPath = {});

// Plays the recording through a contact assembler, as the reader would (a SYN_DROPPED in the
// file discards up to the next report: there is no kernel to ask); `frame` is called for every
// frame with its contacts, time and number, and once more with the ends when the recording
// stops with contacts still down (the device is gone with the recording).
using RecordingFrameCallback = std::function<void(std::span<const platform::MTTouch> contacts,
                                                  double timestamp, std::int32_t frameNumber)>;
void replay(const EvdevRecording& recording, std::int32_t pathIndexBase,
            const RecordingFrameCallback& frame);

}  // namespace tavrin::linux_os
