/*
 * Runs PosixFileSystem against real temporary directories: where application data belongs, how
 * folders and files are made, opened and removed, and how writers take turns. Failures come back
 * as false, nullptr or an error string, and several tests then read the disk to confirm that a
 * refused call changed nothing. The rules checked one at a time come together in appendLine, which
 * two forked processes call at once in the last test.
 */
#include "Platform/linux/system/PosixFileSystem.h"

#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <sstream>

#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os {
namespace {

using testing::readFile;
using testing::ScopedEnvironment;
using testing::TempDirectory;
using testing::writeFile;

TEST(PosixFileSystem, ApplicationSupportDirectoryFollowsTheXdgDataHome) {
  struct Case {
    std::optional<std::string> dataHome;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  // A relative XDG_DATA_HOME counts as unset, as the XDG rules demand, so "relative" with home
  // /home/u gives /home/u/.local/share. An absolute one needs no HOME, and with neither variable
  // there is no directory to name.
  const std::vector<Case> cases = {
      {"/data", "/home/u", "/data"},
      {std::nullopt, "/home/u", "/home/u/.local/share"},
      {"relative", "/home/u", "/home/u/.local/share"},
      {"/data", std::nullopt, "/data"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  PosixFileSystem fileSystem;
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("XDG_DATA_HOME", c.dataHome);
    environment.set("HOME", c.home);
    EXPECT_EQ(fileSystem.applicationSupportDirectory(), c.expected)
        << c.dataHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(PosixFileSystem, DirectoriesAreMadeWithIntermediatesOnlyWhenAskedAndExistingOnesCount) {
  TempDirectory dir;
  PosixFileSystem fileSystem;
  // Here a and b are both missing, so the call must fail without leaving a half-made a behind.
  EXPECT_FALSE(fileSystem.createDirectory(dir / "a/b/c", false));
  EXPECT_FALSE(fileSystem.fileExists(dir / "a"));
  EXPECT_TRUE(fileSystem.createDirectory(dir / "a/b/c", true));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
  // Repeating a creation succeeds, so callers need not check first. An existing folder passes in
  // either mode, and a/b/d needs no intermediates because a/b is already there.
  EXPECT_TRUE(fileSystem.createDirectory(dir / "a/b/c", true));
  EXPECT_TRUE(fileSystem.createDirectory(dir / "a/b", false));
  EXPECT_TRUE(fileSystem.createDirectory(dir / "a/b/d", false));
}

TEST(PosixFileSystem, ARegularFileOnThePathMakesEveryCreationAndOpeningFail) {
  TempDirectory dir;
  PosixFileSystem fileSystem;
  writeFile(dir / "plain", "contents");
  // Both paths run through a regular file. The second also has an intermediate folder, "deeper",
  // that would have to be made first, so the recursive route must fail too.
  for (const std::string below : {"plain/Tavrin", "plain/deeper/Tavrin"}) {
    SCOPED_TRACE(below);
    EXPECT_FALSE(fileSystem.createDirectory(dir / below, true));
    EXPECT_FALSE(fileSystem.createDirectory(dir / below, false));
    EXPECT_FALSE(fileSystem.createEmptyFile(dir / below + "/tavrin.log"));
    EXPECT_EQ(fileSystem.openForWriting(dir / below + "/tavrin.log"), nullptr);
  }
  // An existing directory counts as success, but an existing file of that name must not, and the
  // failed attempts must leave its contents alone.
  EXPECT_FALSE(fileSystem.createDirectory(dir / "plain", true));
  EXPECT_EQ(readFile(dir / "plain"), "contents");
}

TEST(PosixFileSystem, FilesAreCreatedEmptyOpenedOnlyWhenPresentAndAppendedAtTheEnd) {
  TempDirectory dir;
  PosixFileSystem fileSystem;
  const std::string path = dir / "tavrin.log";
  EXPECT_EQ(fileSystem.openForWriting(path), nullptr);
  EXPECT_FALSE(fileSystem.fileExists(path));
  writeFile(path, "old run\n");
  // Creating over an existing file empties it. That is why appendLine below creates the file only
  // after finding it missing.
  ASSERT_TRUE(fileSystem.createEmptyFile(path));
  EXPECT_EQ(readFile(path), "");

  auto first = fileSystem.openForWriting(path);
  auto second = fileSystem.openForWriting(path);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // The two handles alternate on purpose. After "one\n" the first handle stands at offset 4; if it
  // kept that position, "three\n" would overwrite "two\n". Each append has to find the current
  // end.
  EXPECT_TRUE(first->appendAtEnd("one\n"));
  EXPECT_TRUE(second->appendAtEnd("two\n"));
  EXPECT_TRUE(first->appendAtEnd("three\n"));
  EXPECT_EQ(readFile(path), "one\ntwo\nthree\n");
  EXPECT_EQ(fileSystem.openForWriting(dir.path()), nullptr);
  EXPECT_FALSE(fileSystem.createEmptyFile(dir.path()));
}

// Removal is for the log of an earlier run: a directory in its place (with whatever the user
// keeps in it) is never deleted.
TEST(PosixFileSystem, RemovalTakesFilesAndLinksButNeverDirectoriesNorLinkTargets) {
  TempDirectory dir;
  PosixFileSystem fileSystem;
  ASSERT_TRUE(fileSystem.createDirectory(dir / "tree/a/b", true));
  writeFile(dir / "tree/a/b/file", "x");
  writeFile(dir / "tree/top", "y");
  ASSERT_TRUE(fileSystem.createDirectory(dir / "kept", false));
  writeFile(dir / "kept/inside", "z");
  // The link points to a directory, so a check that followed it would take it for one and refuse.
  // Removal must judge the link itself.
  std::filesystem::create_directory_symlink(dir / "kept", dir / "tree/link");

  EXPECT_TRUE(fileSystem.removeItem(dir / "tree/top"));
  EXPECT_FALSE(fileSystem.fileExists(dir / "tree/top"));
  EXPECT_FALSE(fileSystem.removeItem(dir / "tree"));
  EXPECT_FALSE(fileSystem.removeItem(dir / "tree/a/b"));
  EXPECT_EQ(readFile(dir / "tree/a/b/file"), "x");
  EXPECT_TRUE(fileSystem.removeItem(dir / "tree/link"));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "tree/link"));
  EXPECT_EQ(readFile(dir / "kept/inside"), "z");
  EXPECT_FALSE(fileSystem.removeItem(dir / "missing"));
}

// Under umask 000 the folders and files made for logs are still the user's alone, and a link
// planted where the log goes is not followed.
TEST(PosixFileSystem, MadeFoldersAndFilesArePrivateWhateverTheUmaskAndLinksAreNotFollowed) {
  TempDirectory dir;
  PosixFileSystem fileSystem;
  // A umask of 0 masks nothing, so the modes checked below are exactly those the file system asked
  // for. The umask belongs to the whole process, so it is put back before the assertions, which
  // may leave the test early.
  const mode_t previous = ::umask(0);
  const bool made = fileSystem.createDirectory(dir / "data/Tavrin", true);
  const bool created = fileSystem.createEmptyFile(dir / "data/Tavrin/tavrin.log");
  ::umask(previous);
  ASSERT_TRUE(made);
  ASSERT_TRUE(created);
  const auto mode = [](const std::string& path) {
    // lstat describes the path itself even if it is a link. The mask 07777 drops the file type and
    // keeps the permission bits along with setuid, setgid and sticky.
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
  };
  EXPECT_EQ(mode(dir / "data"), 0700u);
  EXPECT_EQ(mode(dir / "data/Tavrin"), 0700u);
  EXPECT_EQ(mode(dir / "data/Tavrin/tavrin.log"), 0600u);

  writeFile(dir / "elsewhere", "theirs");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "data/Tavrin/planted.log");
  EXPECT_FALSE(fileSystem.createEmptyFile(dir / "data/Tavrin/planted.log"));
  EXPECT_EQ(fileSystem.openForWriting(dir / "data/Tavrin/planted.log"), nullptr);
  EXPECT_EQ(readFile(dir / "elsewhere"), "theirs");
}

TEST(PosixFileSystem, TheLockFileDependsOnThePathAloneNotOnHowItIsSpelt) {
  TempDirectory dir;
  PosixFileSystem fileSystem(dir.path());
  // Writers exclude each other only if they agree on the lock file, however each spells the path.
  // Here "logs/./other/../Tavrin//tavrin.log" reduces to "logs/Tavrin/tavrin.log". The test
  // creates none of these folders, so the answer cannot depend on their existing.
  EXPECT_EQ(fileSystem.lockFileFor(dir / "logs/Tavrin/tavrin.log"),
            fileSystem.lockFileFor(dir / "logs/./other/../Tavrin//tavrin.log"));
  EXPECT_NE(fileSystem.lockFileFor(dir / "logs/Tavrin/tavrin.log"),
            fileSystem.lockFileFor(dir / "logs/Tavrin/tavrinHelper.log"));
  // A search backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(fileSystem.lockFileFor("/x/y").rfind(dir.path() + "/tavrin-", 0), 0u);
}

TEST(PosixFileSystem, CoordinationThatCannotBeHadReportsTheErrorAndSkipsTheAccessor) {
  TempDirectory dir;
  writeFile(dir / "plain", "");
  // The lock file cannot be opened in a directory that is missing or is really a file. Without the
  // lock the accessor must not run, since its writes would be unprotected.
  for (const std::string& lockDirectory : {dir / "missing", dir / "plain"}) {
    SCOPED_TRACE(lockDirectory);
    PosixFileSystem fileSystem(lockDirectory);
    bool ran = false;
    const auto error = fileSystem.coordinateWriting(dir / "f.log", [&] { ran = true; });
    ASSERT_TRUE(error);
    EXPECT_NE(error->find("could not be opened"), std::string::npos) << *error;
    EXPECT_FALSE(ran);
  }
  PosixFileSystem fileSystem(dir.path());
  bool ran = false;
  EXPECT_EQ(fileSystem.coordinateWriting(dir / "f.log", [&] { ran = true; }), std::nullopt);
  EXPECT_TRUE(ran);
}

// One log line appended the way the file destination does it: create the folders and the file
// when missing (creation empties the file), open, append. Each line goes in two writes, so an
// unserialised writer would split lines as well as lose them.
bool appendLine(PosixFileSystem& fileSystem, const std::string& path, const std::string& line) {
  // The path must contain a slash; without one, rfind gives npos and the parent would be the whole
  // path.
  const std::string parent = path.substr(0, path.rfind('/'));
  bool written = false;
  const auto error = fileSystem.coordinateWriting(path, [&] {
    // The check has to happen inside the coordinated section. Outside it, both processes could
    // find the file missing, and the later createEmptyFile would wipe the line the other had just
    // written.
    if (!fileSystem.fileExists(path)) {
      if (!fileSystem.fileExists(parent) && !fileSystem.createDirectory(parent, true)) return;
      fileSystem.createEmptyFile(path);
    }
    auto file = fileSystem.openForWriting(path);
    if (!file) return;
    const auto half = line.size() / 2;
    written = file->appendAtEnd(line.substr(0, half));
    // Yielding between the halves invites the other process to cut in, so a lock that does not
    // hold shows up as a broken line.
    sched_yield();
    written = file->appendAtEnd(line.substr(half)) && written;
  });
  return !error && written;
}

TEST(PosixFileSystem, CoordinatedAppendsFromTwoProcessesKeepEveryLineWholeFromAMissingFolder) {
  TempDirectory dir;
  // The lock folder must exist before the writers start, or coordination reports an error. The
  // log's own folders stay missing so that the writers compete to make them.
  ASSERT_TRUE(std::filesystem::create_directory(dir / "locks"));
  const std::string path = dir / "support/Tavrin/tavrin.log";
  constexpr int kLines = 400;
  constexpr int kWriters = 2;

  // The pipe serves as a starting gate: each child blocks in read until no write end is left open.
  // A child must therefore close its own copy of gate[1], or it would wait for itself forever.
  int gate[2];
  ASSERT_EQ(::pipe(gate), 0);
  std::vector<pid_t> children;
  for (int writer = 0; writer < kWriters; ++writer) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(gate[1]);
      char byte;
      (void)!::read(gate[0], &byte, 1);  // returns at EOF, when the parent opens the gate
      PosixFileSystem fileSystem(dir / "locks");
      const std::string filler(180, static_cast<char>('a' + writer));
      for (int i = 0; i < kLines; ++i) {
        // A failed append ends the child with status 2. Children leave through _exit, so the
        // destructors and exit handlers copied from the parent do not run in them.
        if (!appendLine(fileSystem, path,
                        std::to_string(writer) + " " + std::to_string(i) + " " + filler + "\n"))
          ::_exit(2);
      }
      ::_exit(0);
    }
    children.push_back(child);
  }
  ::close(gate[0]);
  ::close(gate[1]);
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }

  const auto text = readFile(path);
  ASSERT_TRUE(text);
  std::istringstream lines(*text);
  // next[w] is the index due from writer w. The writers may interleave in any order, but each
  // one's own lines must run 0, 1, 2 up to 399; a lost or repeated line breaks the sequence.
  std::vector<int> next(kWriters, 0);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    std::istringstream fields(line);
    int writer = -1;
    int index = -1;
    std::string filler;
    fields >> writer >> index >> filler;
    ASSERT_TRUE(writer >= 0 && writer < kWriters) << line;
    EXPECT_EQ(index, next[writer]) << line;
    // Each writer fills its lines with its own letter, 180 times, so a line cut short or mixed
    // with the other's text fails here.
    EXPECT_EQ(filler, std::string(180, static_cast<char>('a' + writer))) << line;
    next[writer] = index + 1;
  }
  EXPECT_EQ(count, kLines * kWriters);
  EXPECT_EQ(text->back(), '\n');
}

}  // namespace
}  // namespace tavrin::linux_os
