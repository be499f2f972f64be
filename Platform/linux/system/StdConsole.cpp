/*
 * Writes text by its length, so it needs no terminating null, to one of two streams.
 */
#include "Platform/linux/system/StdConsole.h"

namespace tavrin::linux_os {

void StdConsole::printLine(std::string_view text) {
  writeLine(output_, text, true);
}

void StdConsole::consoleLine(std::string_view text) {
  // The empty test comes first because back() on empty text is undefined.
  writeLine(console_, text, text.empty() || text.back() != '\n');
}

void StdConsole::writeLine(std::FILE* stream, std::string_view text, bool addBreak) {
  std::lock_guard lock(mutex_);
  std::fwrite(text.data(), 1, text.size(), stream);
  if (addBreak) std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace tavrin::linux_os
