#pragma once

#include <string>

#include "Platform/SystemLog.h"

namespace tavrin::linux_os {

// The unified log on syslog(3): debug, info and error entries at LOG_DEBUG, LOG_INFO and LOG_ERR,
// tagged with the ident and the process id. syslog's ident is process-wide, so a process makes
// one of these. Any thread may write.
class SyslogSystemLog : public platform::SystemLog {
 public:
  explicit SyslogSystemLog(std::string ident);
  ~SyslogSystemLog() override;
  SyslogSystemLog(const SyslogSystemLog&) = delete;
  SyslogSystemLog& operator=(const SyslogSystemLog&) = delete;

  void write(platform::SystemLogLevel level, std::string_view text) override;

  static int priority(platform::SystemLogLevel level);

 private:
  std::string ident_;  // openlog keeps the pointer, so the text lives as long as the log
};

}  // namespace tavrin::linux_os
