#pragma once

#include <optional>
#include <string>

#include "Platform/FileSystem.h"

namespace tavrin::linux_os {

// Makes the directory and every missing ancestor, each one it makes readable and writable by its
// owner alone (0700) whatever the umask: a folder others could write lets them plant files the
// programs read. Ancestors that exist stay as they are. False when a component is not a
// directory or one cannot be made.
bool createPrivateDirectories(const std::string& path);

// The file system through POSIX calls.
//
// Coordinated writes take an exclusive flock(2) on a lock file named after the target path:
// "tavrin-<uid>-<hash of the absolute path>.lock" in the lock directory ($XDG_RUNTIME_DIR, else
// /tmp). The lock file exists before any writer starts and does not depend on whether the target
// or its folders exist yet, so every process appending to one path meets the same lock, also
// while one of them is creating the folders. Locking the target's nearest existing ancestor
// would not do: a writer that finds the folder missing locks the grandparent, creates the folder
// and appends, while a second writer, now finding the folder, locks that instead and appends at
// the same time. flock also excludes other open descriptions in the same process, so threads are
// serialised as well. Lock files stay behind (one per path); removing them would reopen the race.
//
// Stateless; any thread.
class PosixFileSystem : public platform::FileSystem {
 public:
  PosixFileSystem() = default;
  // Lock files in the given directory instead, for tests.
  explicit PosixFileSystem(std::string lockDirectory) : lockDirectory_(std::move(lockDirectory)) {}

  // "$XDG_DATA_HOME", else "$HOME/.local/share"; none when neither is set.
  std::optional<std::string> applicationSupportDirectory() const override;
  bool fileExists(const std::string& path) const override;
  // An existing directory counts as made; a regular file anywhere on the way fails. Made
  // directories are private to the user (0700).
  bool createDirectory(const std::string& path, bool withIntermediates) override;
  // Private to the user (0600); a link at the path is not followed, so the call fails there.
  bool createEmptyFile(const std::string& path) override;
  // A link at the path is not followed: the open fails.
  std::unique_ptr<platform::WritableFile> openForWriting(const std::string& path) override;
  // Files and links (not their targets). A directory is never removed: false, nothing touched.
  bool removeItem(const std::string& path) override;
  std::optional<std::string> coordinateWriting(const std::string& path,
                                               const std::function<void()>& accessor) override;

  // The lock file that coordinates writes to the path.
  std::string lockFileFor(const std::string& path) const;

 private:
  std::optional<std::string> lockDirectory_;
};

}  // namespace tavrin::linux_os
