// The settings file store: the bytes are the settings file (and, as a second part after a NUL
// byte, another domain's file). A file the store takes must come back unchanged after a write:
// what was loaded, plus the one key written, is what a second store loads from the new file. A
// file it refuses is kept aside and the store starts empty.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/linux/system/FileSettingsStore.h"
#include "fuzz/FuzzSupport.h"

namespace {

namespace fs = std::filesystem;
using tavrin::linux_os::FileSettingsStore;

// One directory per fuzzing process, emptied before every input.
const fs::path& directory() {
  static const fs::path path = [] {
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    return base / ("tavrin-fuzz-settings-" + std::to_string(::getpid()));
  }();
  return path;
}

void writeFile(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void check(bool condition) {
  if (!condition) std::abort();
}

// The store warns on standard error about every file it refuses, which is most inputs; the
// warnings are silenced while it loads unless TAVRIN_FUZZ_VERBOSE is set.
class QuietStandardError {
 public:
  explicit QuietStandardError(bool active) : saved_(active ? ::dup(2) : -1) {
    const int null = saved_ >= 0 ? ::open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    if (null >= 0) {
      ::dup2(null, 2);
      ::close(null);
    }
  }
  ~QuietStandardError() {
    if (saved_ >= 0) {
      ::dup2(saved_, 2);
      ::close(saved_);
    }
  }
  QuietStandardError(const QuietStandardError&) = delete;
  QuietStandardError& operator=(const QuietStandardError&) = delete;

 private:
  int saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::size_t separator = bytes.find('\0');
  const std::string_view settings = bytes.substr(0, separator);
  const std::string_view other =
      separator == std::string_view::npos ? std::string_view() : bytes.substr(separator + 1);

  std::error_code error;
  fs::remove_all(directory(), error);
  fs::create_directories(directory());
  writeFile(directory() / FileSettingsStore::kFileName, settings);
  writeFile(directory() / "com.example.other.json", other);

  std::optional<FileSettingsStore> loading;
  {
    const QuietStandardError silence(std::getenv("TAVRIN_FUZZ_VERBOSE") == nullptr);
    loading.emplace(directory().string());
  }
  FileSettingsStore& store = *loading;
  const auto loaded = store.snapshot();
  const bool keptAside = !fs::exists(directory() / FileSettingsStore::kFileName);
  if (keptAside) check(loaded.empty());
  (void)store.domain("com.example.other");
  (void)store.domain("../com.example.other");

  store.setObject("fuzzWritten", tavrin::platform::SettingsValue(std::int64_t{7}));
  auto expected = loaded;
  expected.insert_or_assign("fuzzWritten", tavrin::platform::SettingsValue(std::int64_t{7}));
  FileSettingsStore reloaded(directory().string());
  check(reloaded.snapshot() == expected);
  return 0;
}
