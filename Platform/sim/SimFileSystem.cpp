/*
 * Keeps a file tree in one sorted map from full path to node, with directories as nodes of their
 * own and no links between them. Parents are found by cutting the path, subtrees by its prefix.
 * Writers hold a path instead of a node and look it up on each write, which ends in `append`,
 * where the text is stored and split into log records.
 */
#include "Platform/sim/SimFileSystem.h"

namespace tavrin::sim {

class SimFileSystem::File : public platform::WritableFile {
 public:
  File(SimFileSystem& fileSystem, std::string path)
      : fileSystem_(fileSystem), path_(std::move(path)) {}
  bool appendAtEnd(std::string_view data) override {
    // Checked on each call because the file may have been removed since it was opened; `append`
    // would otherwise bring it back through `nodes_[path]`.
    if (fileSystem_.isDirectory(path_) || !fileSystem_.fileExists(path_)) return false;
    fileSystem_.append(path_, data);
    return true;
  }

 private:
  SimFileSystem& fileSystem_;
  std::string path_;
};

SimFileSystem::SimFileSystem(SimRecorder& recorder, std::optional<std::string> supportDirectory)
    : recorder_(recorder), supportDir_(std::move(supportDirectory)) {
  nodes_["/"] = Node{true, {}};
  if (supportDir_) createDirectory(*supportDir_, true);
}

void SimFileSystem::setSupportDirectory(std::optional<std::string> directory) {
  supportDir_ = std::move(directory);
  if (supportDir_) createDirectory(*supportDir_, true);
}

std::string SimFileSystem::parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos || slash == 0) return "/";
  return path.substr(0, slash);
}

bool SimFileSystem::isDirectory(const std::string& path) const {
  const auto found = nodes_.find(path);
  return found != nodes_.end() && found->second.isDirectory;
}

bool SimFileSystem::fileExists(const std::string& path) const {
  return nodes_.count(path) > 0;
}

bool SimFileSystem::createDirectory(const std::string& path, bool withIntermediates) {
  if (const auto found = nodes_.find(path); found != nodes_.end()) return found->second.isDirectory;
  const std::string parent = parentOf(path);
  if (!isDirectory(parent)) {
    // For "/a/b/c" with only "/" present, the calls nest until "/a" finds its parent; then "/a",
    // "/a/b" and "/a/b/c" are added in that order. A plain file in the way fails the call.
    if (fileExists(parent) || !withIntermediates || !createDirectory(parent, true)) return false;
  }
  nodes_[path] = Node{true, {}};
  return true;
}

bool SimFileSystem::createEmptyFile(const std::string& path) {
  if (!isDirectory(parentOf(path)) || isDirectory(path)) return false;
  nodes_[path] = Node{false, {}};
  return true;
}

std::unique_ptr<platform::WritableFile> SimFileSystem::openForWriting(const std::string& path) {
  const auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.isDirectory) return nullptr;
  return std::make_unique<File>(*this, path);
}

bool SimFileSystem::removeItem(const std::string& path) {
  const auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.isDirectory) return false;
  nodes_.erase(found);
  return true;
}

void SimFileSystem::removeTree(const std::string& path) {
  // The slash spares siblings: removing "/a/b" takes "/a/b/c" but leaves "/a/bc". The sorted map
  // puts the matching paths side by side, so the loop can stop at the first that differs.
  const std::string prefix = path + "/";
  for (auto it = nodes_.lower_bound(prefix);
       it != nodes_.end() && it->first.rfind(prefix, 0) == 0;) {
    it = nodes_.erase(it);
  }
  nodes_.erase(path);
}

std::optional<std::string> SimFileSystem::coordinateWriting(const std::string&,
                                                            const std::function<void()>& accessor) {
  if (coordinationError_) {
    std::optional<std::string> error = std::move(coordinationError_);
    // Moving out of an optional leaves it engaged, so without the reset each later call would fail
    // too.
    coordinationError_.reset();
    return error;
  }
  accessor();
  return std::nullopt;
}

std::optional<std::string> SimFileSystem::contents(const std::string& path) const {
  const auto found = nodes_.find(path);
  if (found == nodes_.end() || found->second.isDirectory) return std::nullopt;
  return found->second.contents;
}

void SimFileSystem::putFile(const std::string& path, std::string contents) {
  createDirectory(parentOf(path), true);
  nodes_[path] = Node{false, std::move(contents)};
}

void SimFileSystem::append(const std::string& path, std::string_view data) {
  nodes_[path].contents.append(data);
  const std::string name = path.substr(path.find_last_of('/') + 1);
  std::size_t start = 0;
  while (start < data.size()) {
    const auto end = data.find('\n', start);
    const auto stop = end == std::string_view::npos ? data.size() : end;
    Json record;
    record["file"] = name;
    record["line"] = std::string(data.substr(start, stop - start));
    recorder_.emit("log", std::move(record));
    // Steps past the newline: "a\nb\n" goes 0, 2, 4 and stops at size 4, giving two records and no
    // empty third. Without a final newline, the rest still makes a record.
    start = stop + 1;
  }
}

}  // namespace tavrin::sim
