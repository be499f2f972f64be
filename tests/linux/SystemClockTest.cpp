/*
 * Checks the clock readings and the search for a time zone name: TZ first, then the text of a
 * timezone file, then the target of a localtime link, and UTC as the last answer. Both paths go to
 * the constructor, so a temporary directory stands in for the system's files.
 */
#include "Platform/linux/system/SystemClock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>

#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os {
namespace {

using testing::ScopedEnvironment;
using testing::TempDirectory;
using testing::writeFile;

TEST(SystemClock, MonotonicTimeNeverGoesBackAndWallTimeIsNow) {
  const SystemClock clock;
  double previous = clock.monotonicSeconds();
  EXPECT_GT(previous, 0.0);
  for (int i = 0; i < 10000; ++i) {
    const double now = clock.monotonicSeconds();
    ASSERT_GE(now, previous);
    previous = now;
  }
  // std::time gives whole seconds, so a correct reading can already differ by almost one.
  EXPECT_LT(std::fabs(clock.wallSeconds() - static_cast<double>(std::time(nullptr))), 2.0);
}

TEST(SystemClock, TimeZoneComesFromTzFirst) {
  struct Case {
    std::string tz;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Europe/Berlin", "Europe/Berlin"},
      {":America/New_York", "America/New_York"},
      {":/usr/share/zoneinfo/Asia/Tokyo", "Asia/Tokyo"},
      {"/usr/share/zoneinfo/posix/Australia/Sydney", "Australia/Sydney"},
      {"", "UTC"},
      {":", "UTC"},
  };
  TempDirectory dir;
  // This file names Paris, so the UTC expected for an empty TZ or a lone colon shows that a set
  // but empty TZ ends the search.
  writeFile(dir / "timezone", "Europe/Paris\n");
  const SystemClock clock(dir / "timezone", dir / "localtime");
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("TZ", c.tz);
    EXPECT_EQ(clock.timeZoneId(), c.expected) << "TZ=" << c.tz;
  }
}

TEST(SystemClock, WithoutTzTheSystemFilesDecideAndUtcIsTheLastResort) {
  TempDirectory dir;
  ScopedEnvironment environment;
  environment.set("TZ", std::nullopt);
  const SystemClock clock(dir / "timezone", dir / "localtime");
  EXPECT_EQ(clock.timeZoneId(), "UTC");

  // The link need not resolve: only its text counts.
  std::filesystem::create_symlink("../usr/share/zoneinfo/right/America/Sao_Paulo",
                                  dir / "localtime");
  EXPECT_EQ(clock.timeZoneId(), "America/Sao_Paulo");

  // A file of only white space counts as no answer, and the link still decides.
  writeFile(dir / "timezone", "  \n");
  EXPECT_EQ(clock.timeZoneId(), "America/Sao_Paulo");
  writeFile(dir / "timezone", " Europe/Paris \n");
  EXPECT_EQ(clock.timeZoneId(), "Europe/Paris");
}

}  // namespace
}  // namespace tavrin::linux_os
