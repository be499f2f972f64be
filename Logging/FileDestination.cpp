#include "Logging/FileDestination.h"

namespace tavrin {
namespace {

// A bare name gives "." and a file directly under the root gives "/", where cutting at the slash
// would leave an empty path.
std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The slash is accepted so that a whole path keeps its separators. The percent sign is not, so a
// literal one becomes "%25".
bool isURLPathCharacter(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '-':
    case '.':
    case '_':
    case '~':
    case '!':
    case '$':
    case '&':
    case '\'':
    case '(':
    case ')':
    case '*':
    case '+':
    case ',':
    case ';':
    case '=':
    case ':':
    case '@':
    case '/':
      return true;
    default:
      return false;
  }
}

}  // namespace

FileDestination::FileDestination(std::string logFileURL, platform::Platform& platform)
    : BaseDestination(platform), logFileURL(std::move(logFileURL)) {}

std::shared_ptr<FileDestination> FileDestination::forNewRun(const std::string& path,
                                                            platform::Platform& platform) {
  platform::FileSystem& files = platform.fileSystem();
  // Removing fails where there is nothing, which is fine, and where it is no file, which is not.
  if (!files.removeItem(path) && files.fileExists(path)) {
    platform.console().printLine("No log is written: " + path +
                                 " is not a file, and it is left as it is.");
    return nullptr;
  }
  return std::make_shared<FileDestination>(path, platform);
}

std::string FileDestination::fileURLText(std::string_view path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "file://";
  for (const char byte : path) {
    // Unsigned, because the shift below indexes kHex and a negative char would point outside it.
    // Byte 0xC3 gives "%C3".
    const auto c = static_cast<unsigned char>(byte);
    if (isURLPathCharacter(c)) {
      text += byte;
    } else {
      text += '%';
      text += kHex[c >> 4];
      text += kHex[c & 0x0F];
    }
  }
  return text;
}

std::optional<std::string> FileDestination::deliver(Level level, const std::string& message,
                                                    const std::string& thread,
                                                    const std::string& file,
                                                    const std::string& function, int line,
                                                    const std::optional<std::string>& context) {
  std::optional<std::string> text =
      BaseDestination::deliver(level, message, thread, file, function, line, context);
  if (!text) return text;
  // The line break goes to the file only; the returned text has none.
  const std::string data = *text + "\n";
  // Stays false if the block never runs, so that case is reported too.
  bool written = false;
  const std::optional<std::string> error =
      platform().fileSystem().coordinateWriting(logFileURL, [&] { written = append(data); });
  if (error) {
    // Printed rather than logged: a log call could come back to this destination and fail again.
    platform().console().printLine("Failed writing file with error: " + *error);
  } else if (!written) {
    platform().console().printLine("Logging File Destination could not write to file " +
                                   fileURLText(logFileURL) + ".");
  }
  return text;
}

bool FileDestination::append(const std::string& data) {
  platform::FileSystem& files = platform().fileSystem();
  if (!files.fileExists(logFileURL)) {
    const std::string folder = parentOf(logFileURL);
    if (!files.fileExists(folder) && !files.createDirectory(folder, true)) return false;
    files.createEmptyFile(logFileURL);  // a failure shows when opening
  }
  const std::unique_ptr<platform::WritableFile> handle = files.openForWriting(logFileURL);
  // A failed append loses the line just as a failed open does.
  return handle && handle->appendAtEnd(data);
}

}  // namespace tavrin
