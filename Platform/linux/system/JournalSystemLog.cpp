/*
 * Sends log texts to the systemd journal and picks the logger for this machine. `makeSystemLog`
 * tests for the journal's socket once, when the logger is made, and falls back to syslog without
 * it. Each `write` builds its fields afresh and sends them in one call, with the priority number
 * taken from the syslog logger so that both agree.
 */
#include "Platform/linux/system/JournalSystemLog.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <systemd/sd-journal.h>

#include "Platform/linux/system/SyslogSystemLog.h"

namespace tavrin::linux_os {

std::vector<std::string> JournalSystemLog::fields(std::string_view identifier,
                                                  platform::SystemLogLevel level,
                                                  std::string_view text) {
  std::vector<std::string> result;
  result.reserve(3);
  result.push_back("MESSAGE=" + std::string(text));
  result.push_back("PRIORITY=" + std::to_string(SyslogSystemLog::priority(level)));
  result.push_back("SYSLOG_IDENTIFIER=" + std::string(identifier));
  return result;
}

void JournalSystemLog::write(platform::SystemLogLevel level, std::string_view text) {
  const std::vector<std::string> entry = fields(identifier_, level, text);
  // One slot for each string `fields` returns: a field added there needs a larger array here.
  iovec vectors[3];
  for (std::size_t i = 0; i < entry.size(); ++i) {
    // The vectors borrow the strings' bytes, so `entry` must live until the send returns.
    vectors[i].iov_base = const_cast<char*>(entry[i].data());
    vectors[i].iov_len = entry[i].size();
  }
  ::sd_journal_sendv(vectors, static_cast<int>(entry.size()));
}

bool JournalSystemLog::journalAvailable() {
  struct stat info {};
  return ::stat("/run/systemd/journal/socket", &info) == 0 && S_ISSOCK(info.st_mode);
}

std::unique_ptr<platform::SystemLog> makeSystemLog(const std::string& identifier) {
  if (JournalSystemLog::journalAvailable()) return std::make_unique<JournalSystemLog>(identifier);
  return std::make_unique<SyslogSystemLog>(identifier);
}

}  // namespace tavrin::linux_os
