#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/SystemLog.h"

namespace tavrin::linux_os {

// The unified log on the systemd journal: each entry carries MESSAGE, PRIORITY (7 debug, 6 info,
// 3 error, as syslog numbers them) and SYSLOG_IDENTIFIER, sent with sd_journal_sendv, so texts
// holding line breaks or '%' stay one entry as they are. Any thread.
class JournalSystemLog : public platform::SystemLog {
 public:
  explicit JournalSystemLog(std::string identifier) : identifier_(std::move(identifier)) {}

  void write(platform::SystemLogLevel level, std::string_view text) override;

  // The entry's fields, each "NAME=value".
  static std::vector<std::string> fields(std::string_view identifier,
                                         platform::SystemLogLevel level, std::string_view text);
  // Whether this machine's journal takes entries (its socket exists).
  static bool journalAvailable();

 private:
  std::string identifier_;
};

// The journal where there is one, else syslog, under the program's identifier.
std::unique_ptr<platform::SystemLog> makeSystemLog(const std::string& identifier);

}  // namespace tavrin::linux_os
