#include "Platform/linux/system/SyslogSystemLog.h"

#include <syslog.h>

#include <climits>

namespace tavrin::linux_os {

SyslogSystemLog::SyslogSystemLog(std::string ident) : ident_(std::move(ident)) {
  ::openlog(ident_.c_str(), LOG_PID, LOG_USER);
}

SyslogSystemLog::~SyslogSystemLog() {
  ::closelog();
}

int SyslogSystemLog::priority(platform::SystemLogLevel level) {
  switch (level) {
    case platform::SystemLogLevel::debug:
      return LOG_DEBUG;
    case platform::SystemLogLevel::info:
      return LOG_INFO;
    case platform::SystemLogLevel::error:
      return LOG_ERR;
  }
  return LOG_ERR;
}

void SyslogSystemLog::write(platform::SystemLogLevel level, std::string_view text) {
  // The text goes through "%.*s", never as the format, so '%' in it is printed as it stands.
  const int length =
      text.size() > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(text.size());
  ::syslog(priority(level), "%.*s", length, text.data());
}

}  // namespace tavrin::linux_os
