#include "Platform/linux/input/WatchdogProtocol.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tavrin::linux_os {

bool sendWatchdogMessage(int socket, const WatchdogMessage& message, const int* files,
                         std::size_t fileCount) {
  if (fileCount > kMaxWatchdogFiles) return false;
  iovec part{const_cast<WatchdogMessage*>(&message), sizeof message};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxWatchdogFiles)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  if (fileCount > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fileCount);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fileCount);
    std::memcpy(CMSG_DATA(rights), files, sizeof(int) * fileCount);
  }
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(sizeof message);
}

bool receiveWatchdogMessage(int socket, WatchdogMessage& message, int (&files)[kMaxWatchdogFiles],
                            std::size_t& fileCount) {
  for (int& file : files) file = -1;
  fileCount = 0;
  iovec part{&message, sizeof message};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxWatchdogFiles)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ssize_t received = 0;
  do {
    received = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  } while (received < 0 && errno == EINTR);
  for (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights != nullptr;
       rights = CMSG_NXTHDR(&header, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int file = -1;
      std::memcpy(&file, CMSG_DATA(rights) + i * sizeof(int), sizeof file);
      if (fileCount < kMaxWatchdogFiles) {
        files[fileCount++] = file;
      } else {
        ::close(file);
      }
    }
  }
  const bool whole = received == static_cast<ssize_t>(sizeof message) &&
                     (header.msg_flags & (MSG_TRUNC | MSG_CTRUNC)) == 0;
  if (received == 0) errno = EPIPE;  // the other end closed
  if (received > 0 && !whole) errno = EBADMSG;
  if (!whole) {
    for (std::size_t i = 0; i < fileCount; ++i) ::close(files[i]);
    for (int& file : files) file = -1;
    fileCount = 0;
  }
  return whole;
}

}  // namespace tavrin::linux_os
