/*
 * Chooses once, at the call, where input descriptors come from: the input service if connecting
 * succeeds, otherwise direct opening. The caller owns the result, and the log records which was
 * taken and, for direct opening, the reason.
 */
#include "Platform/linux/input/InputAccess.h"

#include "Platform/linux/input/DirectInputAccess.h"
#include "Platform/linux/input/InputServiceClient.h"

namespace tavrin::linux_os {

std::unique_ptr<InputAccess> InputAccess::forThisProgram(platform::SystemLog& log) {
  std::string whyNot;
  if (auto client = InputServiceClient::connect(input_service::kSocketPath, whyNot, &log)) {
    log.write(platform::SystemLogLevel::info,
              "com-brackwell-Tavrin The input devices come from the input service");
    return client;
  }
  log.write(platform::SystemLogLevel::info,
            "com-brackwell-Tavrin The input devices are opened here (" + whyNot + ")");
  return std::make_unique<DirectInputAccess>();
}

}  // namespace tavrin::linux_os
