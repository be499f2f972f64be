/*
 * Several SingleInstance objects claim one name in a temporary directory, where a lock file and a
 * local socket decide who is first. A later claim sends the holder a reopen request, which reaches
 * its handler through the event loop, so the tests wait for the count instead of reading it at
 * once.
 */
#include "Platform/qt/SingleInstance.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <QFile>
#include <QLocalSocket>
#include <QLockFile>
#include <QTemporaryDir>
#include <QTest>

namespace tavrin::qt_ui {
namespace {

TEST(SingleInstanceTest, ALaterStartAsksTheRunningOneToReopen) {
  QTemporaryDir dir;
  SingleInstance first("tavrin-test", dir.path());
  int reopens = 0;
  // Set before claim(), so that no request can come in without a handler.
  first.setReopenHandler([&] { ++reopens; });
  ASSERT_EQ(first.claim(), SingleInstance::Claim::first);

  for (int start = 1; start <= 2; ++start) {
    SingleInstance later("tavrin-test", dir.path());
    EXPECT_EQ(later.claim(), SingleInstance::Claim::reopenSent);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == start; }, 5000));
  }
  EXPECT_EQ(QFile::permissions(first.socketPath()) & (QFile::ReadOther | QFile::WriteOther), 0)
      << "only the user may connect";
}

TEST(SingleInstanceTest, ASocketAndLockLeftByADeadProcessAreTakenOver) {
  QTemporaryDir dir;
  // A process that held the lock and died without letting it go.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    QLockFile lock(dir.path() + "/tavrin-test.lock");
    // _exit() skips destructors, and QLockFile's would remove the file. The exit code tells the
    // parent whether the lock was obtained.
    _exit(lock.tryLock(0) ? 0 : 1);  // no unlock: the lock file stays
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_TRUE(QFile::exists(dir.path() + "/tavrin-test.lock"));
  QFile socket(dir.path() + "/tavrin-test.socket");
  // An ordinary empty file takes the place of the leftover socket; claiming must not fail because
  // the path is occupied.
  ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
  socket.close();
  SingleInstance instance("tavrin-test", dir.path());
  EXPECT_EQ(instance.claim(), SingleInstance::Claim::first);
}

TEST(SingleInstanceTest, OtherWordsOnTheSocketAreIgnored) {
  QTemporaryDir dir;
  SingleInstance first("tavrin-test", dir.path());
  int reopens = 0;
  first.setReopenHandler([&] { ++reopens; });
  ASSERT_EQ(first.claim(), SingleInstance::Claim::first);
  QLocalSocket stranger;
  stranger.connectToServer(first.socketPath());
  ASSERT_TRUE(stranger.waitForConnected(2000));
  // The second line starts with "reopen" but goes on, so matching only the beginning would count
  // it.
  stranger.write("quit\nreopen now\n");
  stranger.waitForBytesWritten(2000);
  QTest::qWait(0);
  SingleInstance later("tavrin-test", dir.path());
  EXPECT_EQ(later.claim(), SingleInstance::Claim::reopenSent);
  EXPECT_TRUE(QTest::qWaitFor([&] { return reopens == 1; }, 5000));
  // Exactly one: the proper request counted and the stranger's lines added nothing.
  EXPECT_EQ(reopens, 1);
}

}  // namespace
}  // namespace tavrin::qt_ui
