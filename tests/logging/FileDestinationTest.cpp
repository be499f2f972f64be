/*
 * Drives a file log destination against a simulated machine and compares the exact text that ends
 * up in the file, or on standard output when a line cannot be written. In the fixture's tests
 * lines go through the global logger, run() lets the machine do the work that is due, and only
 * then are the file and console read. The last two tests work without the fixture: one hands a
 * line straight to a destination whose appends fail, the other checks the URL text that error
 * messages use for a path.
 */
#include "Logging/FileDestination.h"

#include <gtest/gtest.h>

#include "Logging/Logging.h"
#include "tests/logging/InstalledMachine.h"

namespace tavrin {
namespace {

using sim::InstalledMachine;

const std::string kFolder = "/home/user/Library/Application Support/Tavrin";
const std::string kPath = kFolder + "/tavrin.log";
// The message names the file as a URL, so the space in the folder's name appears as %20; the final
// full stop belongs to the message.
const std::string kCannotWrite =
    "Logging File Destination could not write to file "
    "file:///home/user/Library/Application%20Support/Tavrin/tavrin.log.";

// The call site is fixed here, and the default-format test relies on it: the path and function
// become `AppDelegate.start():7`.
void log(const std::string& text) {
  Logging::info([text] { return text; }, "/src/Tavrin/AppDelegate.swift", "start()", 7);
}

class FileDestinationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    destination_ = std::make_shared<FileDestination>(kPath);
    // Only the message is written, so tests can compare whole files without a time or call site.
    destination_->format = "$M";
    Logging::attachDestination(destination_);
  }
  sim::SimFileSystem& files() { return installed_.machine.simFiles(); }
  const std::vector<std::string>& standardOutput() {
    return installed_.machine.simConsole().standardOutput;
  }
  void run() { installed_.machine.runFor(0); }

  // Declared before destination_, so the platform is installed before SetUp builds the destination
  // and goes only after the fixture has dropped its pointer.
  InstalledMachine installed_;
  std::shared_ptr<FileDestination> destination_;
};

TEST_F(FileDestinationTest, FirstLineCreatesTheFolderAndTheFile) {
  ASSERT_FALSE(files().fileExists(kFolder));
  log("first");
  log("second");
  run();
  EXPECT_EQ(files().contents(kPath), "first\nsecond\n");
  EXPECT_TRUE(standardOutput().empty());
  const auto records = installed_.machine.recorder().valuesOf("log");
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["file"], "tavrin.log");
  EXPECT_EQ(records[0]["line"], "first");
}

TEST_F(FileDestinationTest, DefaultFormatLinesCarryNoMarks) {
  destination_->format = BaseDestination(installed_.machine).format;
  // 45296.789 seconds is 12 * 3600 + 34 * 60 + 56.789, hence the 12:34:56.789 expected below.
  installed_.machine.runUntil(sim::kTwelveThirtyFour);
  log("build 57");
  run();
  EXPECT_EQ(files().contents(kPath), "12:34:56.789 INFO AppDelegate.start():7 - build 57\n");
}

TEST_F(FileDestinationTest, RemovedFileOrFolderIsMadeAgainByTheNextLine) {
  log("one");
  run();
  // The file vanishes between two lines, so the second must open the path anew; the content is
  // then "two" alone.
  ASSERT_TRUE(files().removeItem(kPath));
  log("two");
  run();
  EXPECT_EQ(files().contents(kPath), "two\n");
  files().removeTree(kFolder);
  log("three");
  run();
  EXPECT_EQ(files().contents(kPath), "three\n");
}

TEST_F(FileDestinationTest, ParentThatIsAFileLosesEachLineUntilItIsGone) {
  // A plain file where the folder belongs keeps the log from being created. Each line then costs
  // one message and is not held back for later: once the obstacle is gone, only "kept" arrives.
  files().putFile(kFolder, "not a folder");
  log("lost");
  log("lost too");
  run();
  EXPECT_EQ(standardOutput(), (std::vector<std::string>{kCannotWrite, kCannotWrite}));
  EXPECT_EQ(files().contents(kPath), std::nullopt);
  EXPECT_EQ(files().contents(kFolder), "not a folder");
  ASSERT_TRUE(files().removeItem(kFolder));
  log("kept");
  run();
  EXPECT_EQ(files().contents(kPath), "kept\n");
  EXPECT_EQ(standardOutput().size(), 2u);
}

TEST_F(FileDestinationTest, CoordinationFailureLosesOnlyThatLine) {
  // Only the next coordination fails, so "lost" uses up the failure and "kept" is written
  // normally.
  files().failNextCoordination("The file is locked.");
  log("lost");
  log("kept");
  run();
  EXPECT_EQ(standardOutput(),
            (std::vector<std::string>{"Failed writing file with error: The file is locked."}));
  EXPECT_EQ(files().contents(kPath), "kept\n");
}

// Opens files fine but every append fails, as a full disk would.
class FailingAppends : public platform::FileSystem {
 public:
  explicit FailingAppends(sim::SimFileSystem& files) : files_(files) {}
  std::optional<std::string> applicationSupportDirectory() const override {
    return files_.applicationSupportDirectory();
  }
  bool fileExists(const std::string& path) const override { return files_.fileExists(path); }
  bool createDirectory(const std::string& path, bool withIntermediates) override {
    return files_.createDirectory(path, withIntermediates);
  }
  bool createEmptyFile(const std::string& path) override { return files_.createEmptyFile(path); }
  std::unique_ptr<platform::WritableFile> openForWriting(const std::string& path) override {
    struct Full : platform::WritableFile {
      bool appendAtEnd(std::string_view) override { return false; }
    };
    // The real open still decides success, so a path that cannot be opened gives null here too.
    return files_.openForWriting(path) ? std::make_unique<Full>() : nullptr;
  }
  bool removeItem(const std::string& path) override { return files_.removeItem(path); }
  std::optional<std::string> coordinateWriting(const std::string& path,
                                               const std::function<void()>& accessor) override {
    return files_.coordinateWriting(path, accessor);
  }

 private:
  sim::SimFileSystem& files_;
};

class DiskFullMachine : public sim::SimMachine {
 public:
  platform::FileSystem& fileSystem() override { return failing_; }

 private:
  // Refers to the base class's file system, which is built before this member and destroyed after
  // it.
  FailingAppends failing_{simFiles()};
};

TEST(FileDestination, FailedAppendIsReportedLikeAFailedOpen) {
  DiskFullMachine machine;
  platform::installPlatform(&machine);
  {
    // The inner block ends the destination's life while the platform is still installed.
    FileDestination destination("/tmp/x.log");
    destination.format = "$M";
    // Delivered directly rather than through the logger, so the output can be checked without
    // running the machine.
    destination.deliver(Level::info, "m", "", "f", "g()", 1, std::nullopt);
    EXPECT_EQ(machine.simConsole().standardOutput,
              (std::vector<std::string>{
                  "Logging File Destination could not write to file file:///tmp/x.log."}));
  }
  platform::installPlatform(nullptr);
}

TEST(FileDestination, FileURLTextPercentEncodesOutsideThePathCharacters) {
  // Encoding goes byte by byte: the two UTF-8 bytes of é become %C3%A9. A literal percent sign is
  // encoded as well, so `%d` turns into `%25d`.
  const std::pair<std::string, std::string> cases[] = {
      {"/a/b.log", "file:///a/b.log"},
      {"/Application Support/x.log", "file:///Application%20Support/x.log"},
      {"/r\xC3\xA9sum\xC3\xA9/a#b?c%d", "file:///r%C3%A9sum%C3%A9/a%23b%3Fc%25d"},
      {"/keep-._~!$&'()*+,;=:@", "file:///keep-._~!$&'()*+,;=:@"},
  };
  for (const auto& [path, url] : cases) EXPECT_EQ(FileDestination::fileURLText(path), url);
}

}  // namespace
}  // namespace tavrin
