/*
 * Runs FileSettingsStore against real files in temporary directories. The usual pattern is to
 * write through one store and read through a second one on the same directory, so that the value
 * must have come from the file and not from memory. Damaged input, links, permissions, failing
 * writes and leftovers are set up on disk by hand, and warnings are caught from stderr, which has
 * to be captured before the call that may warn. The last test forks a child that keeps writing,
 * kills it, and checks that the file is still whole.
 */
#include "Platform/linux/system/FileSettingsStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "tests/linux/LinuxTestSupport.h"

namespace tavrin::linux_os {
namespace {

using platform::SettingsDictionary;
using platform::SettingsValue;
using testing::entriesStartingWith;
using testing::readFile;
using testing::ScopedEnvironment;
using testing::TempDirectory;
using testing::writeFile;
using Json = nlohmann::json;

// Files put aside and files still being written lie in the store's directory under the settings
// name plus one of these endings. The tests find them by prefix because the rest of the name
// varies.
const std::string kCorruptPrefix = std::string(FileSettingsStore::kFileName) + ".corrupt-";
const std::string kTemporaryPrefix = std::string(FileSettingsStore::kFileName) + ".tmp-";

TEST(FileSettingsStore, EveryKindSurvivesARoundTripThroughTheFile) {
  struct Case {
    std::string key;
    SettingsValue value;
  };
  // The values sit at the edges of their kinds. The two extreme integers would be at risk on a
  // detour through double, 5e-324 is the smallest positive double, 1.0 must not turn into an
  // integer, and the text "42" must not turn into a number.
  const std::vector<Case> cases = {
      {"boolTrue", true},
      {"boolFalse", false},
      {"zero", std::int64_t{0}},
      {"intMax", std::numeric_limits<std::int64_t>::max()},
      {"intMin", std::numeric_limits<std::int64_t>::min()},
      {"floatWhole", 1.0},
      {"floatTenth", static_cast<double>(0.1f)},
      {"floatHuge", -2.5e300},
      {"floatTiny", 5e-324},
      {"text", std::string("three-finger \"tap\"\n\tüñí ✓")},
      {"emptyText", std::string()},
      {"numericText", std::string("42")},
  };
  TempDirectory dir;
  {
    FileSettingsStore store(dir.path());
    for (const auto& c : cases) store.setObject(c.key, c.value);
    store.setBool("flag", true);
    store.setInteger("count", -7);
    store.setFloat("delay", 1.5f);
    store.setObject("gone", std::string("soon"));
    // Setting nothing removes the key, so "gone" must be absent from the file and from the count
    // below.
    store.setObject("gone", std::nullopt);
  }
  FileSettingsStore reread(dir.path());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(reread.rawValue(c.key), std::optional<SettingsValue>(c.value));
  }
  EXPECT_EQ(reread.rawValue("flag"), std::optional<SettingsValue>(true));
  EXPECT_EQ(reread.rawValue("count"), std::optional<SettingsValue>(std::int64_t{-7}));
  EXPECT_EQ(reread.rawValue("delay"), std::optional<SettingsValue>(1.5));
  // The double stored is exactly the widened 0.1f, so narrowing it again gives back the same
  // float.
  EXPECT_EQ(reread.floatForKey("floatTenth"), 0.1f);
  EXPECT_EQ(reread.rawValue("gone"), std::nullopt);
  // The three extra keys are flag, count and delay.
  EXPECT_EQ(reread.snapshot().size(), cases.size() + 3);

  // Human-readable and typed as JSON itself: two-space indentation, 1.0 stays a float.
  const auto text = readFile(reread.filePath());
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\n  \"boolTrue\": true"), std::string::npos) << *text;
  const Json json = Json::parse(*text);
  EXPECT_TRUE(json["floatWhole"].is_number_float());
  EXPECT_TRUE(json["zero"].is_number_integer());
  EXPECT_TRUE(json["numericText"].is_string());
  // A finished write leaves no temporary file behind.
  EXPECT_TRUE(entriesStartingWith(dir.path(), kTemporaryPrefix).empty());
}

// A delay the user switched off is stored as -0.0 (a stored 0.0 means "the default"): the sign
// must survive the file.
TEST(FileSettingsStore, ANegativeZeroReadsBackWithItsSign) {
  TempDirectory dir;
  // Each store here is a temporary that is gone at the end of its statement, so the sign can reach
  // the next one only through the file.
  FileSettingsStore(dir.path()).setFloat("restartOnWakeDelay", -0.0f);
  const float reread = FileSettingsStore(dir.path()).floatForKey("restartOnWakeDelay");
  // -0.0 and 0.0 compare equal, so this line alone would pass with the sign lost; signbit()
  // decides.
  EXPECT_EQ(reread, 0.0f);
  EXPECT_TRUE(std::signbit(reread));
}

TEST(FileSettingsStore, NonFiniteFloatsAreWrittenAsTextsThatReadBackAsTheSameNumbers) {
  TempDirectory dir;
  {
    FileSettingsStore store(dir.path());
    store.setFloat("nan", std::numeric_limits<float>::quiet_NaN());
    store.setFloat("inf", std::numeric_limits<float>::infinity());
    store.setObject("negInf", -std::numeric_limits<double>::infinity());
  }
  const auto text = readFile(dir / FileSettingsStore::kFileName);
  ASSERT_TRUE(text);
  const Json json = Json::parse(*text);  // throws on invalid JSON
  // JSON has no literal for NaN or the infinities, which is why they appear as strings.
  EXPECT_EQ(json, (Json{{"inf", "inf"}, {"nan", "nan"}, {"negInf", "-inf"}}));
  FileSettingsStore reread(dir.path());
  // NaN is unequal even to itself, so it cannot be checked with EXPECT_EQ.
  EXPECT_TRUE(std::isnan(reread.floatForKey("nan")));
  EXPECT_EQ(reread.floatForKey("inf"), std::numeric_limits<float>::infinity());
  EXPECT_EQ(reread.floatForKey("negInf"), -std::numeric_limits<float>::infinity());
  // Read as a boolean, the stored NaN counts as true.
  EXPECT_TRUE(reread.boolForKey("nan"));
}

TEST(FileSettingsStore, AMissingFileIsAnEmptyStoreAndTheFirstWriteMakesTheDirectories) {
  TempDirectory dir;
  // Neither of the two folders exists yet.
  const std::string nested = dir / "config/tavrin";
  ::testing::internal::CaptureStderr();
  FileSettingsStore store(nested);
  EXPECT_TRUE(store.snapshot().empty());
  // Opening a store must not create anything on disk; that waits for the first change.
  EXPECT_FALSE(std::filesystem::exists(nested));
  store.setInteger("restartOnDisplayChange", 3);
  // Neither the missing file nor the making of the folders is worth a warning.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(FileSettingsStore(nested).integerForKey("restartOnDisplayChange"), 3);
}

TEST(FileSettingsStore, AnUnusableFileIsKeptAsideAndTheStoreStartsEmptyWithOneWarning) {
  struct Case {
    std::string name;
    std::string contents;
  };
  // The last case is valid JSON and is refused for its size alone: the run of x already fills the
  // limit, and the nine characters around it go beyond.
  const std::vector<Case> cases = {
      {"not JSON", "{\"flag\": tru"},
      {"empty file", ""},
      {"array at the top", "[1, 2]"},
      {"invalid UTF-8", "{\"text\": \"\xff\xfe\"}"},
      {"larger than the limit",
       "{\"k\": \"" + std::string(FileSettingsStore::kMaxFileBytes, 'x') + "\"}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::string path = dir / FileSettingsStore::kFileName;
    writeFile(path, c.contents);
    ::testing::internal::CaptureStderr();
    FileSettingsStore store(dir.path());
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.snapshot().empty());
    // One newline means one line of warning, whatever the reason was.
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    EXPECT_NE(warning.find(path), std::string::npos) << warning;
    const auto aside = entriesStartingWith(dir.path(), kCorruptPrefix);
    ASSERT_EQ(aside.size(), 1u);
    // The part after the prefix must contain a digit.
    EXPECT_NE(aside[0].find_first_of("0123456789", kCorruptPrefix.size()), std::string::npos);
    EXPECT_EQ(readFile(dir / aside[0]), c.contents);
    // The bad file is moved rather than copied, so its name is free for the next write.
    EXPECT_FALSE(std::filesystem::exists(path));
    // The message for the user is the warning without its frame: "Tavrin: " takes 8 characters and
    // the closing newline one more, hence the 9.
    EXPECT_EQ(store.unreadableAtStart(),
              warning.substr(std::string("Tavrin: ").size(), warning.size() - 9));

    // A later change starts a new settings file and leaves the one put aside as it was.
    store.setBool("flag", true);
    EXPECT_TRUE(FileSettingsStore(dir.path()).boolForKey("flag"));
    EXPECT_EQ(readFile(dir / aside[0]), c.contents);
  }
}

// One bad value costs only its own key: the rest is kept, and so is the file as it was (the next
// change rewrites it without the bad key), and the user is told what happened.
TEST(FileSettingsStore, AnUnreadableValueResetsOnlyItsOwnKey) {
  struct Case {
    std::string name;
    std::string value;
  };
  for (const Case& c : {Case{"null", "null"}, Case{"list", "[1]"}, Case{"object", "{\"a\": 1}"}}) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    const std::string path = dir / FileSettingsStore::kFileName;
    // The bad value stands between two good ones, so the reader must carry on after it as well as
    // keep what came before.
    const std::string contents =
        "{\"trackpadThreeTap\": true, \"bad\": " + c.value + ", \"modifierMiddle\": 8388608}";
    writeFile(path, contents);
    ::testing::internal::CaptureStderr();
    FileSettingsStore store(dir.path());
    const std::string warning = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(store.boolForKey("trackpadThreeTap"));
    EXPECT_EQ(store.integerForKey("modifierMiddle"), 8388608);
    EXPECT_EQ(store.rawValue("bad"), std::nullopt);
    EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
    const auto aside = entriesStartingWith(dir.path(), kCorruptPrefix);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readFile(dir / aside[0]), contents);
    ASSERT_TRUE(store.unreadableAtStart().has_value());
    // The message has to name both the lost key and the file where the old contents can be found.
    EXPECT_NE(store.unreadableAtStart()->find("\"bad\""), std::string::npos);
    EXPECT_NE(store.unreadableAtStart()->find(aside[0]), std::string::npos);

    store.setBool("flag", true);
    FileSettingsStore reread(dir.path());
    // The rewritten file no longer holds the bad key, so the next start has nothing to report.
    EXPECT_EQ(reread.unreadableAtStart(), std::nullopt);
    // The two good keys and the new flag.
    EXPECT_EQ(reread.snapshot().size(), 3u);
    EXPECT_EQ(readFile(dir / aside[0]), contents);
  }
}

// A dotfile manager keeps the real file elsewhere and links it in: writes go to that file,
// replaced atomically, and the link stays a link.
TEST(FileSettingsStore, ALinkedSettingsFileIsWrittenThroughToItsTarget) {
  struct Case {
    const char* name;
    bool relative;
    bool targetExists;
  };
  for (const Case& c : {Case{"relative link", true, true}, Case{"absolute link", false, true},
                        Case{"link to a file not made yet", true, false}}) {
    SCOPED_TRACE(c.name);
    TempDirectory dir;
    std::filesystem::create_directories(dir / "dotfiles");
    std::filesystem::create_directories(dir / "config");
    const std::string target = dir / "dotfiles/tavrin.json";
    // In the third case the link dangles: reading gives an empty store, and the first write has to
    // make the target.
    if (c.targetExists) writeFile(target, "{\"count\": 1}");
    const std::string link = dir / ("config/" + std::string(FileSettingsStore::kFileName));
    // A relative link is resolved from the folder that holds the link, here config, not from the
    // working directory of the process.
    std::filesystem::create_symlink(c.relative ? std::filesystem::path("../dotfiles/tavrin.json")
                                               : std::filesystem::path(target),
                                    link);
    FileSettingsStore store(dir / "config");
    EXPECT_EQ(store.integerForKey("count"), c.targetExists ? 1 : 0);
    store.setInteger("count", 2);
    // Renaming a new file over the link itself would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(Json::parse(readFile(target).value_or(""))["count"], 2);
    EXPECT_EQ(FileSettingsStore(dir / "config").integerForKey("count"), 2);
    // Looks beside the target, because a rename replaces a file atomically only within one file
    // system.
    EXPECT_TRUE(entriesStartingWith(dir / "dotfiles", "tavrin.json.tmp-").empty());
  }
}

// Under umask 000 the store's folders and file are still the user's alone: a folder others can
// write lets them plant files the programs then read.
TEST(FileSettingsStore, ItsFoldersAndFileArePrivateWhateverTheUmask) {
  TempDirectory dir;
  // A umask of 0 takes no bits away, so the modes seen below are the ones the store asked for. It
  // applies to the whole process and is put back before anything is checked.
  const mode_t previous = ::umask(0);
  {
    FileSettingsStore store(dir / "config/tavrin");
    store.setBool("flag", true);
  }
  ::umask(previous);
  const auto mode = [](const std::string& path) {
    struct stat info {};
    // EXPECT rather than ASSERT, since an ASSERT returns without a value and this lambda returns a
    // mode.
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // Drops the file type bits and keeps the permissions together with the setuid, setgid and
    // sticky bits.
    return info.st_mode & 07777;
  };
  // The folder in between is made by the store too, so it has to be as private as the last one.
  EXPECT_EQ(mode(dir / "config"), 0700u);
  EXPECT_EQ(mode(dir / "config/tavrin"), 0700u);
  EXPECT_EQ(mode(dir / ("config/tavrin/" + std::string(FileSettingsStore::kFileName))), 0600u);
}

TEST(FileSettingsStore, AnUnreadablePathIsKeptAsideToo) {
  TempDirectory dir;
  const std::string path = dir / FileSettingsStore::kFileName;
  std::filesystem::create_directory(path);  // read() fails with EISDIR, even for root
  ::testing::internal::CaptureStderr();
  FileSettingsStore store(dir.path());
  const std::string warning = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(warning.find("unusable"), std::string::npos) << warning;
  // The directory itself is moved aside, which clears the name so that the write below can put a
  // regular file there.
  EXPECT_EQ(entriesStartingWith(dir.path(), kCorruptPrefix).size(), 1u);
  store.setInteger("count", 1);
  EXPECT_EQ(FileSettingsStore(dir.path()).integerForKey("count"), 1);
}

TEST(FileSettingsStore, AFailingWriteWarnsOnceAndKeepsTheValueInMemory) {
  TempDirectory dir;
  writeFile(dir / "file", "x");
  // No folder can be made below a regular file, so every save of this store fails. The capture
  // starts after the constructor and sees just the two setters.
  FileSettingsStore store(dir / "file/tavrin");  // a regular file where a folder must go
  ::testing::internal::CaptureStderr();
  store.setBool("flag", true);
  store.setInteger("count", 2);
  const std::string warning = ::testing::internal::GetCapturedStderr();
  // Two saves fail, but the second one stays silent.
  EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
  EXPECT_TRUE(store.boolForKey("flag"));
  EXPECT_EQ(store.integerForKey("count"), 2);
}

TEST(FileSettingsStore, OtherDomainsAreReadFreshFromTheirFilesAndOnlyByPlainNames) {
  TempDirectory dir;
  std::filesystem::create_directory(dir / "tavrin");
  FileSettingsStore store(dir / "tavrin");
  // A domain is read from a file with its name plus ".json" in the store's own folder.
  const std::string trackpad = dir / "tavrin/com.apple.trackpad.json";

  EXPECT_EQ(store.domain("com.apple.trackpad"), std::nullopt);
  writeFile(trackpad, R"({"threeFingerDrag": 1, "list": [1, 2], "mode": "OneButton"})");
  // The list is left out, and the values the store can hold are kept.
  EXPECT_EQ(store.domain("com.apple.trackpad"),
            (SettingsDictionary{{"threeFingerDrag", std::int64_t{1}}, {"mode", "OneButton"}}));
  // The file changes between two calls on the same store, so an answer kept from the first call
  // would fail here.
  writeFile(trackpad, R"({"threeFingerDrag": 0})");
  EXPECT_EQ(store.domain("com.apple.trackpad"),
            (SettingsDictionary{{"threeFingerDrag", std::int64_t{0}}}));
  writeFile(trackpad, "{broken");
  EXPECT_EQ(store.domain("com.apple.trackpad"), std::nullopt);

  // This file really exists where "../outside" would lead from the store's folder. The empty
  // answer therefore comes from refusing the name, not from finding no file.
  writeFile(dir / "outside.json", R"({"secret": 1})");
  for (const std::string name : {"../outside", "", ".", "..", "a/b"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(store.domain(name), std::nullopt);
  }
}

TEST(FileSettingsStore, DefaultDirectoryFollowsTheXdgConfigHome) {
  struct Case {
    std::optional<std::string> configHome;
    std::optional<std::string> home;
    std::optional<std::string> expected;
  };
  // An empty or relative XDG_CONFIG_HOME counts as unset, and HOME is then used. An absolute one
  // does not need HOME, and with neither there is no default directory at all.
  const std::vector<Case> cases = {
      {"/cfg", "/home/u", "/cfg/tavrin"},
      {std::nullopt, "/home/u", "/home/u/.config/tavrin"},
      {"", "/home/u", "/home/u/.config/tavrin"},
      {"relative/cfg", "/home/u", "/home/u/.config/tavrin"},
      {"/cfg", std::nullopt, "/cfg/tavrin"},
      {std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("XDG_CONFIG_HOME", c.configHome);
    environment.set("HOME", c.home);
    EXPECT_EQ(FileSettingsStore::defaultDirectory(), c.expected)
        << c.configHome.value_or("(unset)") << " " << c.home.value_or("(unset)");
  }
}

TEST(FileSettingsStore, LeftoverTemporaryFilesOfDeadWritersAreRemovedAndNeverRead) {
  TempDirectory dir;
  { FileSettingsStore(dir.path()).setInteger("count", 5); }
  // Cut off in mid-object and with another count: had the store taken it for the settings, the 5
  // below would not come back.
  writeFile(dir / (kTemporaryPrefix + "dead01"), "{\"count\": 99");
  // One still held by a live writer stays.
  const std::string live = dir / (kTemporaryPrefix + "live01");
  writeFile(live, "{}");
  const int fd = ::open(live.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  // The held lock is what sets this file apart from dead01. A flock() lock belongs to the open
  // file description, so it also stands against a second open() in this same process.
  ASSERT_EQ(::flock(fd, LOCK_EX), 0);

  FileSettingsStore store(dir.path());
  EXPECT_EQ(store.integerForKey("count"), 5);
  EXPECT_EQ(entriesStartingWith(dir.path(), kTemporaryPrefix),
            std::vector<std::string>{kTemporaryPrefix + "live01"});
  ::close(fd);
}

// The payload of one generation: its number, then a run of one letter whose length varies, so a
// file mixing two generations cannot pass for either.
std::string payloadFor(int generation) {
  // The length runs from 40000 to 52000 letters. Generation 8, for example, is "8:" followed by
  // 42000 times the letter i, because 8 % 7 is 1 and i is eight letters after a.
  return std::to_string(generation) + ":" +
         std::string(40000 + (generation % 7) * 2000, static_cast<char>('a' + generation % 26));
}

// Builds the whole payload again from the number in front and compares, so one wrong letter or a
// wrong length gives no generation.
std::optional<int> generationOf(const std::string& payload) {
  const auto colon = payload.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const int generation = std::stoi(payload.substr(0, colon));
  if (payload != payloadFor(generation)) return std::nullopt;
  return generation;
}

TEST(FileSettingsStore, AWriterKilledAtAnyMomentLeavesTheOldOrTheNewFileWhole) {
  TempDirectory dir;
  const std::string path = dir / FileSettingsStore::kFileName;
  {
    // A complete file must exist before the first round, so that there is an old version to fall
    // back on. The keys flag and count never change afterwards and show whether the rest of the
    // file survives.
    FileSettingsStore store(dir.path());
    store.setBool("flag", true);
    store.setInteger("count", 42);
    store.setObject("payload", payloadFor(0));
  }
  // The fixed seed repeats the same delays on each run, though where the kill lands still depends
  // on scheduling.
  std::mt19937 random(424242);
  std::uniform_int_distribution<int> delayMicros(0, 12000);
  int generation = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Numbers go on from the generation last found in the file, so a payload left from an earlier
    // round cannot pass for a new one.
    const int start = generation + 1;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      FileSettingsStore store(dir.path());
      // The loop has no end of its own: the child leaves through SIGKILL, or through _exit() when
      // the pipe fails, and so never runs on into the parent's test code.
      for (int g = start;; ++g) {
        store.setObject("payload", payloadFor(g));
        const char done = 'w';
        // The byte is sent after setObject() has returned, so each byte in the pipe stands for one
        // finished write.
        if (::write(pipeFds[1], &done, 1) != 1) ::_exit(1);
      }
    }
    ::close(pipeFds[1]);
    // Wait for one finished write, then kill somewhere in the following ones.
    char byte = 0;
    // The parent has closed its own writing end above. If the child dies early, the read therefore
    // returns 0 and the test fails instead of waiting for ever.
    ASSERT_EQ(::read(pipeFds[0], &byte, 1), 1);
    std::this_thread::sleep_for(std::chrono::microseconds(delayMicros(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Makes sure that the signal ended the child, not its own _exit(1).
    ASSERT_TRUE(WIFSIGNALED(status));
    // Starts at 1 for the byte already read. The loop collects those still in the pipe and stops
    // at end of file, since no writer is left.
    int finished = 1;
    while (::read(pipeFds[0], &byte, 1) == 1) ++finished;
    ::close(pipeFds[0]);

    const auto text = readFile(path);
    ASSERT_TRUE(text);
    Json json;
    ASSERT_NO_THROW(json = Json::parse(*text));
    ASSERT_TRUE(json.is_object());
    EXPECT_EQ(json.size(), 3u);
    EXPECT_EQ(json["flag"], true);
    EXPECT_EQ(json["count"], 42);
    ASSERT_TRUE(json["payload"].is_string());
    const auto found = generationOf(json["payload"].get<std::string>());
    ASSERT_TRUE(found) << "torn payload";
    // Every reported write is in place; at most the one in flight went further.
    EXPECT_GE(*found, start + finished - 1);
    EXPECT_LE(*found, start + finished);

    ::testing::internal::CaptureStderr();
    // Opening the store also clears away the temporary file the killed child may have left, so the
    // check for leftovers has to come after this line.
    FileSettingsStore reread(dir.path());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(reread.stringForKey("payload"), payloadFor(*found));
    EXPECT_TRUE(entriesStartingWith(dir.path(), kCorruptPrefix).empty());
    EXPECT_TRUE(entriesStartingWith(dir.path(), kTemporaryPrefix).empty());
    generation = *found;
  }
}

}  // namespace
}  // namespace tavrin::linux_os
