#pragma once

#include <map>
#include <optional>
#include <string>

#include "Platform/FileSystem.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// An in-memory file tree with absolute "/"-separated paths. Every line appended to a file prints
// a `log` record with the file's name.
class SimFileSystem : public platform::FileSystem {
 public:
  SimFileSystem(SimRecorder& recorder, std::optional<std::string> supportDirectory);

  std::optional<std::string> applicationSupportDirectory() const override { return supportDir_; }
  void setSupportDirectory(std::optional<std::string> directory);
  bool fileExists(const std::string& path) const override;
  bool createDirectory(const std::string& path, bool withIntermediates) override;
  bool createEmptyFile(const std::string& path) override;
  std::unique_ptr<platform::WritableFile> openForWriting(const std::string& path) override;
  bool removeItem(const std::string& path) override;
  std::optional<std::string> coordinateWriting(const std::string& path,
                                               const std::function<void()>& accessor) override;

  // Test hooks: the file's contents, a plain file put anywhere, a coordination that fails.
  std::optional<std::string> contents(const std::string& path) const;
  void putFile(const std::string& path, std::string contents);
  // Another program removes the folder (or file) and everything in it.
  void removeTree(const std::string& path);
  void failNextCoordination(std::string error) { coordinationError_ = std::move(error); }

 private:
  struct Node {
    bool isDirectory = false;
    std::string contents;
  };
  class File;

  static std::string parentOf(const std::string& path);
  bool isDirectory(const std::string& path) const;
  void append(const std::string& path, std::string_view data);

  SimRecorder& recorder_;
  std::optional<std::string> supportDir_;
  std::map<std::string, Node> nodes_;
  std::optional<std::string> coordinationError_;
};

}  // namespace tavrin::sim
