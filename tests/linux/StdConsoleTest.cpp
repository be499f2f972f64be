/*
 * Checks the console writer under contention, the mapping from log levels to syslog priorities,
 * and a bundle description built from fixed values. The console test gives the writer two ordinary
 * files in place of the process streams, so the output can be read back once the threads are
 * joined and the files closed.
 */
#include "Platform/linux/system/StdConsole.h"

#include <syslog.h>

#include <gtest/gtest.h>

#include <sstream>
#include <thread>
#include <vector>

#include "Platform/linux/system/StaticBundleInfo.h"
#include "Platform/linux/system/SyslogSystemLog.h"
#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os {
namespace {

using testing::readFile;
using testing::TempDirectory;

TEST(StdConsole, LinesFromManyThreadsArriveWholeOnTheirOwnStreams) {
  TempDirectory dir;
  std::FILE* output = std::fopen((dir / "out").c_str(), "w");
  std::FILE* console = std::fopen((dir / "err").c_str(), "w");
  ASSERT_TRUE(output && console);
  constexpr int kThreads = 4;
  constexpr int kLines = 200;
  {
    // The inner scope destroys stdConsole before the files it was given are closed below.
    StdConsole stdConsole(output, console);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&stdConsole, t] {
        // Each thread repeats one letter of its own, so a line mixing letters or of another length
        // betrays interleaved writes.
        const std::string body(300, static_cast<char>('a' + t));
        for (int i = 0; i < kLines; ++i) {
          stdConsole.printLine(body);
          // Odd rounds pass a text that already ends in a newline. A second newline would be read
          // back as an empty line and fail the size check.
          stdConsole.consoleLine(i % 2 == 0 ? body : body + "\n");
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  std::fclose(output);
  std::fclose(console);
  for (const std::string name : {"out", "err"}) {
    SCOPED_TRACE(name);
    std::istringstream lines(*readFile(dir / name));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
      ++count;
      ASSERT_EQ(line.size(), 300u);
      EXPECT_EQ(line.find_first_not_of(line[0]), std::string::npos);
    }
    EXPECT_EQ(count, kThreads * kLines);
  }
}

TEST(SyslogSystemLog, LevelsMapToSyslogPriorities) {
  EXPECT_EQ(SyslogSystemLog::priority(platform::SystemLogLevel::debug), LOG_DEBUG);
  EXPECT_EQ(SyslogSystemLog::priority(platform::SystemLogLevel::info), LOG_INFO);
  EXPECT_EQ(SyslogSystemLog::priority(platform::SystemLogLevel::error), LOG_ERR);
  SyslogSystemLog log("tavrin-linux-tests");
  // As a printf format this text would make %s and %n use arguments that do not exist.
  log.write(platform::SystemLogLevel::debug, "com-brackwell-Tavrin 100% of a test %s%n");
}

TEST(StaticBundleInfo, AnswersFromWhatItWasGiven) {
  const StaticBundleInfo bundle({{"CFBundleVersion", "412"}}, "com.brackwell.Tavrin",
                                "/opt/tavrin");
  EXPECT_EQ(bundle.infoValue("CFBundleVersion"), "412");
  EXPECT_EQ(bundle.infoValue("NSHumanReadableCopyright"), std::nullopt);
  EXPECT_EQ(bundle.bundleIdentifier(), "com.brackwell.Tavrin");
  EXPECT_EQ(bundle.bundlePath(), "/opt/tavrin");
  EXPECT_EQ(StaticBundleInfo({}, std::nullopt, "").bundleIdentifier(), std::nullopt);
}

}  // namespace
}  // namespace tavrin::linux_os
