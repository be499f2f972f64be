/*
 * Turns text recordings of an evdev device into its description plus a list of input events, and
 * plays such a list through a contact assembler. `readRecordingFile` picks the parser from the
 * first meaningful line, or joins the description of one evemu text with the events of another.
 * Both parsers pull their text through `readLine` and store events through `addEvent`, which bound
 * what a file can make them hold. A failure is an empty optional with the reason in `error`; the
 * parsers clear `error` first, because after their loop it alone tells the end of the text from a
 * refused line.
 */
#include "Platform/linux/input/EvdevRecording.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

#include "Platform/linux/input/EvdevContactAssembler.h"

namespace tavrin::linux_os {

namespace {

// Text of nothing but blanks returns early, since `substr` would throw on a start of npos. For " a
// b " first is 1 and last is 3, giving the three characters "a b".
std::string trimmed(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const std::size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// The whole token must be a number: "1g" stops after one of two characters and fails. `stoul`
// throws on a token without digits or out of range, which becomes false here. `value` may have
// been written even when the result is false.
bool parseHex(const std::string& token, unsigned long& value) {
  try {
    std::size_t used = 0;
    value = std::stoul(token, &used, 16);
    return used == token.size();
  } catch (...) {
    return false;
  }
}

// As `parseHex`, for signed decimal numbers. The result has the range of `long`; callers narrow it
// to the field they fill.
bool parseInt(const std::string& token, long& value) {
  try {
    std::size_t used = 0;
    value = std::stol(token, &used, 10);
    return used == token.size();
  } catch (...) {
    return false;
  }
}

// Sets bit `offset + i` of `bits` for every set bit i of the hex bytes.
template <std::size_t N>
bool setBitsFromBytes(std::istringstream& bytes, std::size_t& offset, std::bitset<N>& bits) {
  // The lowest bit of a byte comes first: with offset 8, the byte 05 sets bits 8 and 10 and moves
  // the offset to 16. The offset belongs to the caller, so a mask can go on over several lines.
  std::string token;
  while (bytes >> token) {
    unsigned long byte = 0;
    if (!parseHex(token, byte) || byte > 0xFF) return false;
    for (unsigned bit = 0; bit < 8; ++bit) {
      // Bits past the end of the set are dropped rather than refused, because `bitset::set` throws
      // for them.
      if ((byte >> bit & 1) != 0 && offset + bit < N) bits.set(offset + bit);
    }
    offset += 8;
  }
  return true;
}

// One line of at most kLongestRecordingLine characters. False at the end of the text, or with
// `error` set when the line is longer or holds a NUL (binary data: no recording is).
bool readLine(std::istream& in, std::string& line, int number, std::string& error) {
  line.clear();
  // Tells the end of the text from an empty line: after "a\n" there is no further line, while a
  // blank line gives true with `line` empty. A last line without a newline still counts.
  if (in.peek() == std::char_traits<char>::eof()) return false;
  for (int c; (c = in.get()) != std::char_traits<char>::eof() && c != '\n';) {
    if (c == '\0') {
      error = "line " + std::to_string(number) + ": binary data, not a recording";
      return false;
    }
    // Tested before the character is stored, so a line of exactly the limit passes and `line`
    // never grows beyond it.
    if (line.size() >= kLongestRecordingLine) {
      error = "line " + std::to_string(number) + ": longer than " +
              std::to_string(kLongestRecordingLine) + " characters, not a recording";
      return false;
    }
    line.push_back(static_cast<char>(c));
  }
  return true;
}

// Shared by both parsers. On false `error` is already complete, so they return the empty optional
// directly instead of going through `fail`.
bool addEvent(EvdevRecording& recording, const input_event& event, int number, std::string& error) {
  if (recording.events.size() >= kMostRecordedEvents) {
    error = "line " + std::to_string(number) + ": more than " +
            std::to_string(kMostRecordedEvents) + " events; split the recording";
    return false;
  }
  recording.events.push_back(event);
  return true;
}

std::optional<EvdevRecording> fail(std::string& error, int line, const std::string& what) {
  error = "line " + std::to_string(line) + ": " + what;
  return std::nullopt;
}

// The comma-separated integers between '[' and ']'.
bool parseList(const std::string& text, std::vector<long>& values) {
  const std::size_t open = text.find('[');
  // The search starts at the '[', so a ']' before it is not taken for the end. Without a '[' it
  // starts at 0 only to have a valid position; the next line refuses the text.
  const std::size_t close = text.find(']', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return false;
  std::string item;
  std::istringstream items(text.substr(open + 1, close - open - 1));
  values.clear();
  while (std::getline(items, item, ',')) {
    const std::string number = trimmed(item);
    // Empty items are skipped: "[]" is a valid empty list, and "[1, 2,]" holds two values.
    if (number.empty()) continue;
    long value = 0;
    if (!parseInt(number, value)) return false;
    values.push_back(value);
  }
  return true;
}

}  // namespace

namespace {

// `describedElsewhere`: the events of a recording whose description is another file; the text
// needs no "N:" line.
std::optional<EvdevRecording> readEvemuText(std::istream& in, std::string& error,
                                            bool describedElsewhere) {
  EvdevRecording recording;
  EvdevDeviceInfo& info = recording.info;
  std::map<unsigned, std::int32_t> headerValues;  // ABS code → current value
  // The type and code last named by the header's comment lines, which a following "# Value" line
  // refers to; -1 until one was seen.
  long headerType = -1;
  long headerCode = -1;
  // Bit masks are spread over several "P:" or "B:" lines, so the next free bit is kept between
  // lines, for "B:" by event type. After a first line of eight bytes, the second starts at bit 64.
  std::size_t propertyOffset = 0;
  std::map<unsigned long, std::size_t> bitOffsets;
  bool sawDevice = false;
  std::string line;
  int number = 0;
  error.clear();
  while (readLine(in, line, ++number, error)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    if (line[0] == '#') {
      if (line.starts_with("# device:")) {
        // The older dump header (ChromiumOS's evdev logs): name, bitmasks, then axes.
        info.name = trimmed(line.substr(9));
        // Counts as the device description, so such a log needs no "N:" line.
        sawDevice = true;
        continue;
      }
      std::istringstream words(line.substr(1));
      std::string a, b;
      words >> a;
      // New for each line, unlike the offsets of "P:" and "B:": a mask in this older header stands
      // on one line and starts at bit 0.
      std::size_t offset = 0;
      bool ok = true;
      if (a == "bit:") {
        ok = setBitsFromBytes(words, offset, info.types);
      } else if (a == "key:") {
        ok = setBitsFromBytes(words, offset, info.keys);
      } else if (a == "rel:") {
        ok = setBitsFromBytes(words, offset, info.relative);
      } else if (a == "prp:") {
        ok = setBitsFromBytes(words, offset, info.properties);
      } else if (a == "absinfo:") {
        long values[6] = {};
        std::string token;
        for (long& v : values) {
          if (!(words >> token) || !parseInt(token, v)) ok = false;
        }
        // The code is checked before it indexes `axes`. A missing or bad number leaves `ok` false
        // however the later ones parse.
        if (!ok || values[0] < 0 || values[0] >= ABS_CNT) {
          return fail(error, number, "bad absinfo (code min max fuzz flat resolution)");
        }
        EvdevAxis& axis = info.axes[values[0]];
        axis.present = true;
        axis.minimum = static_cast<std::int32_t>(values[1]);
        axis.maximum = static_cast<std::int32_t>(values[2]);
        axis.resolution = static_cast<std::int32_t>(values[5]);
        continue;
      }
      // `ok` can be false here only after one of the bit lines, so `a` ends in a colon, which is
      // cut off: "key:" gives "bad key bit bytes".
      if (!ok) return fail(error, number, "bad " + a.substr(0, a.size() - 1) + " bit bytes");
      words >> b;
      long value = 0;
      if (a == "Event" && b == "type" && (words >> value)) {
        headerType = value;
      } else if (a == "Event" && b == "code" && (words >> value)) {
        // "# Event type 3", "# Event code 53" and "# Value 100" on three lines together record 100
        // as the current value of axis 53. Values under other event types are passed over.
        headerCode = value;
      } else if (a == "Value" && parseInt(b, value) && headerType == EV_ABS && headerCode >= 0 &&
                 headerCode < ABS_CNT) {
        headerValues[static_cast<unsigned>(headerCode)] = static_cast<std::int32_t>(value);
      }
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return fail(error, number, "no record kind");
    // Only the first colon separates, so a device name may contain colons itself.
    const std::string kind = line.substr(0, colon);
    const std::string rest = line.substr(colon + 1);
    std::istringstream fields(rest);
    if (kind == "N") {
      info.name = trimmed(rest);
      sawDevice = true;
    } else if (kind == "I") {
      unsigned long ids[4] = {};
      std::string token;
      for (unsigned long& id : ids) {
        if (!(fields >> token) || !parseHex(token, id)) return fail(error, number, "bad ids");
      }
      info.bustype = static_cast<std::uint16_t>(ids[0]);
      info.vendor = static_cast<std::uint16_t>(ids[1]);
      info.product = static_cast<std::uint16_t>(ids[2]);
      info.version = static_cast<std::uint16_t>(ids[3]);
    } else if (kind == "P") {
      if (!setBitsFromBytes(fields, propertyOffset, info.properties)) {
        return fail(error, number, "bad property bytes");
      }
    } else if (kind == "B") {
      std::string token;
      unsigned long type = 0;
      if (!(fields >> token) || !parseHex(token, type)) return fail(error, number, "bad bits");
      // The first line of a type creates its entry with offset 0.
      std::size_t& offset = bitOffsets[type];
      bool ok = true;
      switch (type) {
        case 0:
          ok = setBitsFromBytes(fields, offset, info.types);
          break;
        case EV_KEY:
          ok = setBitsFromBytes(fields, offset, info.keys);
          break;
        case EV_REL:
          ok = setBitsFromBytes(fields, offset, info.relative);
          break;
        default:
          break;  // absolute axes come with their "A:" lines; the rest is not read
      }
      if (!ok) return fail(error, number, "bad bit bytes");
    } else if (kind == "A") {
      std::string token;
      unsigned long code = 0;
      // The code is hex but the values are decimal: "A: 35 0 1000 0 0" describes axis 53 from 0 to
      // 1000. The fifth value, the resolution, may be missing and then stays 0, which means
      // unknown.
      long values[5] = {0, 0, 0, 0, 0};
      if (!(fields >> token) || !parseHex(token, code) || code >= ABS_CNT) {
        return fail(error, number, "bad axis");
      }
      int count = 0;
      while (count < 5 && (fields >> token)) {
        if (!parseInt(token, values[count])) return fail(error, number, "bad axis value");
        ++count;
      }
      if (count < 4) return fail(error, number, "short axis");
      EvdevAxis& axis = info.axes[code];
      axis.present = true;
      axis.minimum = static_cast<std::int32_t>(values[0]);
      axis.maximum = static_cast<std::int32_t>(values[1]);
      axis.resolution = static_cast<std::int32_t>(values[4]);
    } else if (kind == "E") {
      // Type and code are hex, the value decimal: "E: 0.012000 0003 0035 512" is type 3, code 53,
      // value 512 at 0 s and 12000 µs. The digits after the dot are taken as a count of
      // microseconds, so six are expected. Words after the value are ignored.
      std::string time, type, code, value;
      if (!(fields >> time >> type >> code >> value)) return fail(error, number, "short event");
      const std::size_t dot = time.find('.');
      long seconds = 0;
      long micros = 0;
      unsigned long typeNumber = 0;
      unsigned long codeNumber = 0;
      long valueNumber = 0;
      if (dot == std::string::npos || !parseInt(time.substr(0, dot), seconds) ||
          !parseInt(time.substr(dot + 1), micros) || !parseHex(type, typeNumber) ||
          !parseHex(code, codeNumber) || !parseInt(value, valueNumber)) {
        return fail(error, number, "bad event");
      }
      input_event event{};
      event.input_event_sec = seconds;
      event.input_event_usec = micros;
      event.type = static_cast<std::uint16_t>(typeNumber);
      event.code = static_cast<std::uint16_t>(codeNumber);
      event.value = static_cast<std::int32_t>(valueNumber);
      if (!addEvent(recording, event, number, error)) return std::nullopt;
    }
    // Other kinds (LEDs, switches, ...) do not matter for contacts.
  }
  if (!error.empty()) return std::nullopt;
  // Said of the file as a whole (line 0): no line of it is at fault.
  if (!sawDevice && !describedElsewhere) {
    if (!recording.events.empty()) {
      return fail(error, 0,
                  "evemu events without a device description (no \"N:\" line); give the "
                  "description (evemu-describe's .desc file) with --description");
    }
    return fail(error, 0, "not an evemu recording (no \"N:\" line)");
  }
  // Done last because the line that describes an axis may come after the comment with its value.
  // Values of axes that no line described are dropped.
  for (const auto& [code, value] : headerValues) {
    if (info.axes[code].present) info.axes[code].value = value;
  }
  return recording;
}

}  // namespace

std::optional<EvdevRecording> readEvemu(std::istream& in, std::string& error) {
  return readEvemuText(in, error, false);
}

// Reads the YAML line by line, without a YAML parser: indentation is trimmed away, and headings
// set the section that decides how the following lines are read. A list must therefore open and
// close on one line.
std::optional<EvdevRecording> readLibinputRecord(std::istream& in, std::string& error) {
  EvdevRecording recording;
  EvdevDeviceInfo& info = recording.info;
  enum class Section { none, codes, absinfo, events, other };
  Section section = Section::none;
  int devices = 0;
  bool sawEvdev = false;
  std::string line;
  int number = 0;
  std::vector<long> values;
  error.clear();
  while (readLine(in, line, ++number, error)) {
    const std::size_t hash = line.find('#');
    const std::string text = trimmed(hash == std::string::npos ? line : line.substr(0, hash));
    if (text.empty()) continue;
    if (text.starts_with("- node:")) {
      if (++devices > 1) break;  // the first device only
      section = Section::other;
      continue;
    }
    // What stands before the first device describes the recording, not a device.
    if (devices == 0) continue;
    if (text == "codes:") {
      section = Section::codes;
      continue;
    }
    if (text == "absinfo:") {
      section = Section::absinfo;
      continue;
    }
    if (text == "events:") {
      section = Section::events;
      continue;
    }
    if (text.starts_with("name:")) {
      std::string name = trimmed(text.substr(5));
      // The length test keeps a lone quote from matching as both ends, where `size() - 2` would
      // wrap around.
      if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
        name = name.substr(1, name.size() - 2);
      }
      info.name = name;
      sawEvdev = true;
      section = Section::other;
      continue;
    }
    if (text.starts_with("id:")) {
      // Decimal here, where the evemu "I:" line has hex.
      if (!parseList(text, values) || values.size() != 4) return fail(error, number, "bad id");
      info.bustype = static_cast<std::uint16_t>(values[0]);
      info.vendor = static_cast<std::uint16_t>(values[1]);
      info.product = static_cast<std::uint16_t>(values[2]);
      info.version = static_cast<std::uint16_t>(values[3]);
      continue;
    }
    if (text.starts_with("properties: [")) {
      if (!parseList(text, values)) return fail(error, number, "bad properties");
      for (const long property : values) {
        if (property >= 0 && property < INPUT_PROP_CNT) info.properties.set(property);
      }
      section = Section::other;
      continue;
    }
    switch (section) {
      case Section::codes:
      case Section::absinfo: {
        const std::size_t colon = text.find(':');
        long key = 0;
        if (colon == std::string::npos || !parseInt(text.substr(0, colon), key)) {
          // A section has no end mark; the first line without a numeric key closes it.
          section = Section::other;  // the next key of the device
          break;
        }
        if (!parseList(text, values)) return fail(error, number, "bad list");
        if (section == Section::codes) {
          // The key is the event type, so "1: [330]" marks type 1 as supported and sets key 330. A
          // type with an empty list is still marked.
          if (key >= 0 && key < EV_CNT) info.types.set(key);
          for (const long code : values) {
            if (key == EV_KEY && code >= 0 && code < KEY_CNT) info.keys.set(code);
            if (key == EV_REL && code >= 0 && code < REL_CNT) info.relative.set(code);
          }
        } else if (key >= 0 && key < ABS_CNT && values.size() >= 5) {
          EvdevAxis& axis = info.axes[key];
          axis.present = true;
          axis.minimum = static_cast<std::int32_t>(values[0]);
          axis.maximum = static_cast<std::int32_t>(values[1]);
          axis.resolution = static_cast<std::int32_t>(values[4]);
        }
        break;
      }
      case Section::events:
        // An event is seconds, microseconds, type, code and value, all decimal, as in "- [0,
        // 12000, 3, 53, 512]". Other lines among the events are skipped without leaving the
        // section.
        if (text.starts_with("- [")) {
          if (!parseList(text, values) || values.size() != 5) {
            return fail(error, number, "bad event");
          }
          input_event event{};
          event.input_event_sec = values[0];
          event.input_event_usec = values[1];
          event.type = static_cast<std::uint16_t>(values[2]);
          event.code = static_cast<std::uint16_t>(values[3]);
          event.value = static_cast<std::int32_t>(values[4]);
          if (!addEvent(recording, event, number, error)) return std::nullopt;
        }
        break;
      case Section::none:
      case Section::other:
        break;
    }
  }
  if (!error.empty()) return std::nullopt;
  if (!sawEvdev) return fail(error, number, "not a libinput recording (no device name)");
  return recording;
}

namespace {

// Opens a file for reading, or says why not as the system does.
bool openRecording(const std::string& path, std::ifstream& file, std::string& error) {
  // Directories are turned away first, because opening one for reading can succeed on Linux and
  // fail only at the first read.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status.st_mode)) {
    error = "cannot read " + path + ": it is a directory, not a recording";
    return false;
  }
  // Cleared so that an old error is not reported for this file; if the stream fails without
  // setting it, EIO stands in.
  errno = 0;
  file.open(path);
  if (!file) {
    error = "cannot read " + path + ": " + std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  return true;
}

}  // namespace

// With a description path both files are read as evemu text, and only the events of `path` are
// used, its own description being dropped. Without one, the format is told from the content, not
// from the file name.
std::optional<EvdevRecording> readRecordingFile(const std::string& path, std::string& error,
                                                const std::string& descriptionPath) {
  std::ifstream file;
  if (!openRecording(path, file, error)) return std::nullopt;
  if (!descriptionPath.empty()) {
    std::ifstream descriptionFile;
    if (!openRecording(descriptionPath, descriptionFile, error)) return std::nullopt;
    std::optional<EvdevRecording> description = readEvemuText(descriptionFile, error, false);
    if (!description) {
      // Names the file, since a bare line number would be taken to mean the recording itself.
      error = descriptionPath + ": " + error;
      return std::nullopt;
    }
    std::optional<EvdevRecording> events = readEvemuText(file, error, true);
    if (!events) return std::nullopt;
    description->events = std::move(events->events);
    return description;
  }
  std::string line;
  bool yaml = false;
  int number = 0;
  while (readLine(file, line, ++number, error)) {
    const std::string text = trimmed(line);
    // Comments can open either format, so they decide nothing. A file with nothing else goes to
    // `readEvemu`, which can still find a "# device:" header in them.
    if (text.empty() || text[0] == '#') continue;
    yaml = text.starts_with("version:") || text.starts_with("devices:") ||
           text.starts_with("ndevices:");
    break;
  }
  if (!error.empty()) return std::nullopt;
  file.clear();
  file.seekg(0);
  return yaml ? readLibinputRecord(file, error) : readEvemu(file, error);
}

// Runs through the events without waiting between them; the timing is only in the timestamps
// handed over. The assembler lives as long as this call, so the callback should copy the contacts
// it wants to keep.
void replay(const EvdevRecording& recording, std::int32_t pathIndexBase,
            const RecordingFrameCallback& frame) {
  EvdevContactAssembler assembler(recording.info, pathIndexBase);
  double last = 0;
  for (const input_event& event : recording.events) {
    last = eventSeconds(event);
    if (assembler.process(event)) {
      frame(assembler.frame(), assembler.frameTimestamp(), assembler.frameNumber());
    }
  }
  // A recording may stop with fingers still down. Their contacts end in one more frame, stamped
  // with the last event's time because the recording has its own clock.
  if (assembler.endAll(last)) {
    frame(assembler.frame(), assembler.frameTimestamp(), assembler.frameNumber());
  }
}

}  // namespace tavrin::linux_os
