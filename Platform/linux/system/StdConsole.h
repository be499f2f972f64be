#pragma once

#include <cstdio>
#include <mutex>

#include "Platform/SystemLog.h"

namespace tavrin::linux_os {

// Standard output and console lines (standard error) of the process. Each line, its line break
// included, is written and flushed under one mutex, so lines from several threads never mix.
class StdConsole : public platform::ConsoleOutput {
 public:
  StdConsole() : StdConsole(stdout, stderr) {}
  // Other streams, for tests; the console does not close them.
  StdConsole(std::FILE* output, std::FILE* console) : output_(output), console_(console) {}

  void printLine(std::string_view text) override;
  // A line break is added unless the text ends with one.
  void consoleLine(std::string_view text) override;

 private:
  void writeLine(std::FILE* stream, std::string_view text, bool addBreak);

  std::mutex mutex_;  // guards writes to both streams
  std::FILE* output_;
  std::FILE* console_;
};

}  // namespace tavrin::linux_os
