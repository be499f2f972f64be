/*
 * Creates, appends to and removes files through POSIX calls, and lets processes take turns at
 * writing one path. `coordinateWriting` derives a lock file from the path, waits for its lock and
 * runs the caller's function while holding it; the other methods take no lock, so calls that
 * belong together go inside that function. Failures come back as false, null, none or an error
 * text.
 */
#include "Platform/linux/system/PosixFileSystem.h"
#include "Platform/linux/system/DescriptorWrites.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace tavrin::linux_os {
namespace {

// A variable set to an empty text counts as unset.
std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool isDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// FNV-1a: stable across builds, so the application and the launcher name the same lock file.
std::uint64_t stableHash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

class PosixFile : public platform::WritableFile {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  bool appendAtEnd(std::string_view data) override {
    // Opened with O_APPEND: every write lands at the end as it is then, even if another
    // process appended meanwhile.
    return writeAll(fd_, data);
  }

 private:
  int fd_;
};

bool makePrivateDirectory(const std::string& path) {
  if (::mkdir(path.c_str(), 0700) == 0) {
    // mkdir takes the umask away from 0700, never adds to it; chmod makes it exactly 0700.
    return ::chmod(path.c_str(), 0700) == 0;
  }
  // The directory was there before or another process has just made it: both count as success, and
  // its mode is left alone.
  return errno == EEXIST && isDirectory(path);
}

}  // namespace

bool createPrivateDirectories(const std::string& path) {
  if (path.empty()) return false;
  // Every ancestor in turn; mkdir fails with ENOTDIR or EEXIST where a component is a file.
  for (std::size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    // For "/a/b" the loop makes "/a" and the call after it "/a/b"; the search starts at index 1 to
    // skip the root's slash.
    if (!makePrivateDirectory(path.substr(0, slash))) return false;
  }
  return makePrivateDirectory(path);
}

std::optional<std::string> PosixFileSystem::applicationSupportDirectory() const {
  // A relative value is passed over and HOME is tried instead.
  if (auto data = environment("XDG_DATA_HOME"); data && data->front() == '/') return data;
  if (auto home = environment("HOME")) return *home + "/.local/share";
  return std::nullopt;
}

bool PosixFileSystem::fileExists(const std::string& path) const {
  struct stat info {};
  // stat follows links, so a link whose target is gone reads as missing.
  return ::stat(path.c_str(), &info) == 0;
}

bool PosixFileSystem::createDirectory(const std::string& path, bool withIntermediates) {
  if (path.empty()) return false;
  if (withIntermediates) return createPrivateDirectories(path);
  return makePrivateDirectory(path);
}

bool PosixFileSystem::createEmptyFile(const std::string& path) {
  // O_TRUNC empties a regular file that is already there.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::unique_ptr<platform::WritableFile> PosixFileSystem::openForWriting(const std::string& path) {
  // Without O_CREAT a missing file gives null, so it has to be created first. `appendAtEnd` relies
  // on O_APPEND.
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::make_unique<PosixFile>(fd);
}

bool PosixFileSystem::removeItem(const std::string& path) {
  struct stat info {};
  // lstat looks at the link itself, so a link to a directory can be removed while a directory is
  // refused.
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return false;
  return ::unlink(path.c_str()) == 0;
}

std::string PosixFileSystem::lockFileFor(const std::string& path) const {
  std::string directory = "/tmp";
  if (lockDirectory_) {
    directory = *lockDirectory_;
  } else if (auto runtime = environment("XDG_RUNTIME_DIR"); runtime && isDirectory(*runtime)) {
    directory = *runtime;
  }
  std::error_code ec;
  auto absolute = std::filesystem::absolute(path, ec);
  // Spellings of one path must give one key, or two writers would take different locks: in /home/u
  // both "a/../b" and "b" become "/home/u/b". If the absolute path cannot be had, the path as
  // given is used.
  const std::string key = (ec ? std::filesystem::path(path) : absolute).lexically_normal().string();
  // The longest name has 39 characters: 7 for "tavrin-", 10 digits of user id, a dash, 16 hex
  // digits and 5 for ".lock".
  char name[64];
  std::snprintf(name, sizeof name, "tavrin-%u-%016llx.lock", static_cast<unsigned>(::getuid()),
                static_cast<unsigned long long>(stableHash(key)));
  return directory + "/" + name;
}

std::optional<std::string> PosixFileSystem::coordinateWriting(
    const std::string& path, const std::function<void()>& accessor) {
  const std::string lockPath = lockFileFor(path);
  const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    return "The lock file " + lockPath + " for " + path +
           " could not be opened: " + std::strerror(errno);
  }
  // Waits as long as another holder keeps the lock; an interrupting signal only starts the wait
  // again.
  while (::flock(fd, LOCK_EX) != 0) {
    if (errno == EINTR) continue;
    // Kept before close, which may change errno.
    const int error = errno;
    ::close(fd);
    return "The lock file " + lockPath + " for " + path +
           " could not be locked: " + std::strerror(error);
  }
  // Closing releases the lock, also when the accessor throws.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // The accessor must not coordinate the same path again: the second open would wait for the lock
  // held here and never get it.
  accessor();
  return std::nullopt;
}

}  // namespace tavrin::linux_os
