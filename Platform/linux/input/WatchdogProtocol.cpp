/*
 * Carries fixed-size watchdog messages over the shared descriptor-passing helpers and reduces a
 * closed, empty or malformed receive to false with a reason in errno.
 */
#include "Platform/linux/input/WatchdogProtocol.h"

#include <unistd.h>

#include <cerrno>

#include "Platform/linux/system/DescriptorPassing.h"

namespace tavrin::linux_os {

bool sendWatchdogMessage(int socket, const WatchdogMessage& message, const int* files,
                         std::size_t fileCount) {
  if (fileCount > kMaxWatchdogFiles) return false;
  return sendWithDescriptors(socket, &message, sizeof message, files, fileCount);
}

bool receiveWatchdogMessage(int socket, WatchdogMessage& message, int (&files)[kMaxWatchdogFiles],
                            std::size_t& fileCount) {
  // The helper fills only the slots for which a descriptor arrived, so the others must already be
  // -1.
  for (int& file : files) file = -1;
  const ReceivedPacket received = receiveWithDescriptors(
      socket, &message, sizeof message, files, kMaxWatchdogFiles, fileCount, /*wait=*/false);
  const bool whole = received.length == static_cast<ssize_t>(sizeof message) && received.whole();
  if (received.length == 0) errno = EPIPE;  // the other end closed
  if (received.length > 0 && !whole) errno = EBADMSG;
  if (!whole) {
    // Received descriptors are already open in this process; a rejected message has to close them
    // here or they leak.
    for (std::size_t i = 0; i < fileCount; ++i) ::close(files[i]);
    for (int& file : files) file = -1;
    fileCount = 0;
  }
  return whole;
}

}  // namespace tavrin::linux_os
