#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tavrin::platform {

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  // Moves to the end of the file and writes the data there; false when the write fails.
  virtual bool appendAtEnd(std::string_view data) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // The user's application-support directory, none when the platform has none.
  virtual std::optional<std::string> applicationSupportDirectory() const = 0;
  virtual bool fileExists(const std::string& path) const = 0;
  virtual bool createDirectory(const std::string& path, bool withIntermediates) = 0;
  // Creates an empty file (replacing an existing one); false when it cannot.
  virtual bool createEmptyFile(const std::string& path) = 0;
  // Opens an existing file for writing; none when it cannot be opened. Closing is destruction.
  virtual std::unique_ptr<WritableFile> openForWriting(const std::string& path) = 0;
  // Removes a file (a link itself, not what it points to). A directory is never removed: false,
  // and nothing in it is touched.
  virtual bool removeItem(const std::string& path) = 0;
  // Runs the accessor holding an exclusive claim on the path that other processes honour too.
  // Returns the error's description when the claim cannot be had (the accessor is not run).
  virtual std::optional<std::string> coordinateWriting(const std::string& path,
                                                       const std::function<void()>& accessor) = 0;
};

}  // namespace tavrin::platform
