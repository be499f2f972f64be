/*
 * Turns each log entry into a `syslog` record holding the level's name and a copy of the text.
 */
#include "Platform/sim/SimSystemLog.h"

namespace tavrin::sim {

void SimSystemLog::write(platform::SystemLogLevel level, std::string_view text) {
  Json record;
  record["level"] = platform::toString(level);
  record["text"] = std::string(text);
  recorder_.emit("syslog", std::move(record));
}

}  // namespace tavrin::sim
