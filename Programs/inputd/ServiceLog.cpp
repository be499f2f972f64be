#include "Programs/inputd/ServiceLog.h"

#include <unistd.h>

namespace tavrin::inputd {

void ServiceLog::write(Level level, const std::string& text) {
  std::string line = "<" + std::to_string(static_cast<int>(level)) + ">" + text;
  // One line per message: a request's text never breaks the journal's records.
  for (char& c : line) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  line += '\n';
  [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
}

}  // namespace tavrin::inputd
