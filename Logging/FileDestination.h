#pragma once

#include "Logging/BaseDestination.h"

namespace tavrin {

// Appends each line to one text file under coordinated access, opening and closing the file for
// every line, so a removed file or folder is simply made again by the next line. Failures are
// printed on standard output and lose only that line.
class FileDestination : public BaseDestination {
 public:
  // `logFileURL` is the file's absolute path.
  explicit FileDestination(std::string logFileURL,
                           platform::Platform& platform = platform::currentPlatform());

  // A destination for a new run's log at `path`: the earlier run's file there is removed first.
  // None when something that is not a file is in the way (a directory): it is left as it is, and
  // the console says why there is no log.
  static std::shared_ptr<FileDestination> forNewRun(
      const std::string& path, platform::Platform& platform = platform::currentPlatform());

  std::size_t hashValue() const override { return 2; }
  std::optional<std::string> deliver(Level level, const std::string& message,
                                     const std::string& thread, const std::string& file,
                                     const std::string& function, int line,
                                     const std::optional<std::string>& context) override;

  // The path as a file URL: "file://" and the path with every byte outside the URL path
  // characters percent-encoded ("/a b" gives "file:///a%20b").
  static std::string fileURLText(std::string_view path);

  const std::string logFileURL;

 private:
  // Runs inside the coordinated write; false when the line could not be written.
  bool append(const std::string& data);
};

}  // namespace tavrin
