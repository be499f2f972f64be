/*
 * Turns a message into one line of text by cutting the format string at each '$' and expanding the
 * pieces by their token letter. deliver passes the destination's own format to formatLine, which
 * hands each piece to appendPiece; that picks the token's text, pads it and copies the literal
 * text behind it. The date tokens share one formatter, whose pattern and time zone change while a
 * line is built, so two calls must not overlap. Running them on the serial queue made by the
 * constructor keeps them apart.
 */
#include "Logging/BaseDestination.h"

#include <unicode/timezone.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <uuid/uuid.h>

#include <cmath>
#include <cstdio>

namespace tavrin {
namespace {

// A log line holds one line: a control character in a logged value (a line break in an argument
// from outside) is written as an escape, so nothing can forge a line of its own.
std::string escapedControls(const std::string& text) {
  // Takes an unsigned char because the bytes of non-ASCII UTF-8 text, from 0x80 up, are negative
  // in a signed char and would count as below 0x20.
  const auto isControl = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
  bool any = false;
  for (const char c : text) any = any || isControl(static_cast<unsigned char>(c));
  if (!any) return text;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 8);
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (!isControl(byte)) {
      out += c;
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      // What is left is below 0x80, so two zeros and two hex digits always suffice: byte 0x1B ends
      // in 001b.
      out += "\\u00";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    }
  }
  return out;
}

// Widths beyond this are taken as this; the formats in use stay far below it.
constexpr int kMaxWidth = 10000;

std::string newQueueLabel() {
  uuid_t uuid;
  uuid_generate(uuid);
  // 36 characters of UUID text and the terminating null.
  char text[37];
  uuid_unparse_upper(uuid, text);
  return std::string("Logging-queue-") + text;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 only continuation bytes
// have, so a two-byte letter counts as one column.
std::size_t codePointCount(std::string_view text) {
  std::size_t count = 0;
  for (const char byte : text) {
    if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++count;
  }
  return count;
}

// A positive width puts the spaces in front, a negative one behind, and a longer text is never
// cut: "INFO" with 7 gets three leading spaces, with -7 three trailing ones.
std::string padded(std::string text, int width) {
  const std::size_t length = codePointCount(text);
  const std::size_t wanted = static_cast<std::size_t>(width < 0 ? -width : width);
  if (width == 0 || length >= wanted) return text;
  if (width > 0) return std::string(wanted - length, ' ') + text;
  text.append(wanted - length, ' ');
  return text;
}

// A path ending in a slash gives an empty name.
std::string_view lastPathComponent(std::string_view path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The regular expression class \s: tab, line feed, form feed, carriage return and the Unicode
// separators (space, line and paragraph separators).
bool isRegexSpace(UChar32 c) {
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r') return true;
  // The four characters above are controls by category, not separators, so this test alone would
  // miss them.
  const auto type = u_charType(c);
  return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Cuts every code point at the end of `text` for which `isSpace` holds.
template <class Predicate>
void trimEnd(std::string& text, Predicate isSpace) {
  int32_t end = static_cast<int32_t>(text.size());
  while (end > 0) {
    int32_t before = end;
    UChar32 c;
    U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, before, c);
    // U8_PREV yields a negative value for malformed UTF-8; the cut stops there and keeps those
    // bytes.
    if (c < 0 || !isSpace(c)) break;
    end = before;
  }
  text.resize(static_cast<std::size_t>(end));
}

// A missing context and one of white space alone both give an empty text. The Unicode White_Space
// property used here is wider than isRegexSpace: it also covers the vertical tab, for one.
std::string trimmedContext(const std::optional<std::string>& context) {
  if (!context) return {};
  std::string text = *context;
  const auto isSpace = [](UChar32 c) { return u_isUWhiteSpace(c) != 0; };
  // With the end cut first, a text of nothing but white space is already empty and the loop below
  // does not run.
  trimEnd(text, isSpace);
  int32_t start = 0;
  const auto length = static_cast<int32_t>(text.size());
  while (start < length) {
    int32_t next = start;
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), next, length, c);
    if (c < 0 || !isSpace(c)) break;
    start = next;
  }
  return text.substr(static_cast<std::size_t>(start));
}

// The pattern starts empty because formattedNow sets one before each use. The fixed locale keeps
// digits and names independent of the user's settings.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(const std::string& timeZoneId) {
  UErrorCode status = U_ZERO_ERROR;
  auto formatter = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString(),
                                                           icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return nullptr;
  // The formatter takes ownership of the zone. ICU answers an unknown id with a zone that behaves
  // like GMT, not with null.
  formatter->adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZoneId)));
  return formatter;
}

}  // namespace

const std::string& LevelTexts::at(Level level) const {
  switch (level) {
    case Level::verbose:
      return verbose;
    case Level::debug:
      return debug;
    case Level::info:
      return info;
    case Level::warning:
      return warning;
    case Level::error:
      return error;
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return info;
}

std::string& LevelTexts::at(Level level) {
  // The cast only takes away the const added on this line; the object itself is not const here.
  return const_cast<std::string&>(static_cast<const LevelTexts&>(*this).at(level));
}

// Members are initialised in declaration order, which puts formatter and startDate before
// platform_, so their initialisers must read the parameter. The platform is held by reference and
// has to outlive the destination.
BaseDestination::BaseDestination(platform::Platform& platform)
    : formatter(makeFormatter(platform.clock().timeZoneId())),
      startDate(platform.clock().wallSeconds()),
      platform_(platform),
      queue_(platform.dispatch().makeSerialQueue(newQueueLabel(),
                                                 platform::QueuePriority::standard)) {}

BaseDestination::~BaseDestination() = default;

// This version always returns a text, even if an empty one. An override calling it treats an empty
// optional as nothing to write.
std::optional<std::string> BaseDestination::deliver(Level level, const std::string& message,
                                                    const std::string& thread,
                                                    const std::string& file,
                                                    const std::string& function, int line,
                                                    const std::optional<std::string>& context) {
  return formatLine(format, level, message, thread, file, function, line, context);
}

std::string BaseDestination::formatLine(const std::string& format, Level level,
                                        const std::string& message, const std::string& thread,
                                        const std::string& file, const std::string& function,
                                        int line, const std::optional<std::string>& context) {
  const std::string whole = "$I" + format;
  const std::string_view view(whole);
  std::string out;
  std::size_t start = 0;
  while (start < view.size()) {
    std::size_t end = view.find('$', start);
    if (end == std::string_view::npos) end = view.size();
    // appendPiece reads the first character, so a piece must not be empty. A doubled '$' therefore
    // writes nothing.
    if (end > start) {
      appendPiece(out, view.substr(start, end - start), level, message, thread, file, function,
                  line, context);
    }
    start = end + 1;
  }
  // Removes what an empty last token leaves behind, such as the space before a missing context. A
  // line break ending the message is already an escape by now and stays.
  trimEnd(out, isRegexSpace);
  return out;
}

// A piece is an optional minus and digits, one token character, then literal text. "-7L: " at
// level info has width -7, token L and the rest ": ", and writes "INFO", three spaces and ": ".
void BaseDestination::appendPiece(std::string& out, std::string_view piece, Level level,
                                  const std::string& message, const std::string& thread,
                                  const std::string& file, const std::string& function, int line,
                                  const std::optional<std::string>& context) {
  const std::size_t digitsStart = piece.front() == '-' ? 1 : 0;
  std::size_t position = digitsStart;
  int width = 0;
  while (position < piece.size() && piece[position] >= '0' && piece[position] <= '9') {
    // Capped at each digit, so the product stays near 100000 and cannot overflow however many
    // digits follow.
    width = std::min(kMaxWidth, width * 10 + (piece[position] - '0'));
    ++position;
  }
  if (position == digitsStart) {
    position = 0;  // no digits: no width, and a lone "-" is the token
  } else if (digitsStart == 1) {
    width = -width;
  }
  if (position >= piece.size()) {  // a width without a token stays as written
    out.append(piece);
    return;
  }
  const char token = piece[position];
  const std::string_view tail = piece.substr(position + 1);
  switch (token) {
    // These write no text of their own. After a date, d ends the pattern, so that what follows it
    // is literal again.
    case 'I':
    case 'd':
    case 'z':
      out.append(tail);
      return;
    case 'L':
      out += padded(levelString.at(level), width);
      break;
    case 'M':
      // Escaped before padding, so the width counts the characters really written.
      out += padded(escapedControls(message), width);
      break;
    case 'T':
      out += padded(thread, width);
      break;
    case 'N': {
      const std::string_view name = lastPathComponent(file);
      // Cut at the first dot: "View.test.cpp" gives "View", where token n keeps the whole name.
      out += padded(std::string(name.substr(0, name.find('.'))), width);
      break;
    }
    case 'n':
      out += padded(std::string(lastPathComponent(file)), width);
      break;
    case 'F':
      out += padded(function, width);
      break;
    case 'l':
      out += padded(std::to_string(line), width);
      break;
    case 'D':
      // For D and Z the rest of the piece is the date pattern, not literal text, hence the return
      // that skips the append at the end.
      out += padded(formattedNow(tail), width);
      return;
    case 'Z':
      // Nothing here switches back, so a later D, in this line or the next ones, writes UTC as
      // well.
      if (formatter) formatter->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
      out += padded(formattedNow(tail), width);
      return;
    case 'U':
      out += padded(elapsedText(), width);
      break;
    // Colour texts ignore the width and are not padded.
    case 'C':
      out += escape;
      out += levelColor.at(level);
      break;
    case 'c':
      out += reset;
      break;
    case 'X':
      out += padded(escapedControls(trimmedContext(context)), width);
      break;
    default:
      // An unknown token is written as it stands, width included but without its '$': "$5q" gives
      // "5q".
      out.append(piece);
      return;
  }
  out.append(tail);
}

// The clock is read while the line is formatted, so the time shown is that of formatting on the
// queue, not of the log call.
std::string BaseDestination::formattedNow(std::string_view pattern) {
  if (!formatter) return {};
  // Whole milliseconds; the nudge keeps a wall time like ...56.789 from reading as ...56.788
  // after the double arithmetic of adding seconds to a 1.7e9 epoch value.
  const double millis = std::floor(platform_.clock().wallSeconds() * 1000.0 + 1e-3);
  // The view is not null-terminated, so its length has to be passed along.
  formatter->applyPattern(
      icu::UnicodeString::fromUTF8(icu::StringPiece(pattern.data(), pattern.size())));
  icu::UnicodeString text;
  formatter->format(static_cast<UDate>(millis), text);
  std::string result;
  text.toUTF8String(result);
  return result;
}

std::string BaseDestination::elapsedText() const {
  // Counted in whole milliseconds, rounded from microseconds so that a difference of two large
  // wall-clock values does not lose a millisecond.
  const double seconds = platform_.clock().wallSeconds() - startDate;
  // A difference that comes out as 1.9999998 s rounds to 2000000 microseconds and gives 2000 ms;
  // cutting it to milliseconds directly would give 1999.
  const long long total = std::llround(seconds * 1e6) / 1000;
  // A total of 3723004 ms gives 1 hour, 62 - 60 = 2 minutes, 3723 - 3720 = 3 seconds and 4 ms,
  // written "01:02:03.004". Hours do not wrap at 24.
  const long long hours = total / 3600000;
  const long long minutes = total / 60000 - 60 * hours;
  const long long wholeSeconds = total / 1000 - 60 * (total / 60000);
  const long long millis = total % 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", hours, minutes, wholeSeconds,
                millis);
  return text;
}

}  // namespace tavrin
