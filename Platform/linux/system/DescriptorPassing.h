#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace tavrin::linux_os {

// The most descriptors one packet carries between Tavrin's processes.
constexpr std::size_t kMaxPassedDescriptors = 8;

// Sends one packet with up to `kMaxPassedDescriptors` descriptors (SCM_RIGHTS), never waiting and
// never raising SIGPIPE; true when the whole packet went.
inline bool sendWithDescriptors(int socket, const void* data, std::size_t size, const int* fds,
                                std::size_t fdCount) {
  if (fdCount > kMaxPassedDescriptors) return false;
  iovec part{const_cast<void*>(data), size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  if (fdCount > 0) {
    header.msg_control = control;
    header.msg_controllen = CMSG_SPACE(sizeof(int) * fdCount);
    cmsghdr* rights = CMSG_FIRSTHDR(&header);
    rights->cmsg_level = SOL_SOCKET;
    rights->cmsg_type = SCM_RIGHTS;
    rights->cmsg_len = CMSG_LEN(sizeof(int) * fdCount);
    std::memcpy(CMSG_DATA(rights), fds, sizeof(int) * fdCount);
  }
  ssize_t sent = 0;
  do {
    sent = ::sendmsg(socket, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
  } while (sent < 0 && errno == EINTR);
  return sent == static_cast<ssize_t>(size);
}

struct ReceivedPacket {
  ssize_t length = -1;              // as recvmsg: 0 when the other end closed, -1 with errno
  bool dataTruncated = false;       // the packet was longer than the buffer
  bool descriptorsDropped = false;  // more descriptors came than a packet may carry
  bool whole() const { return !dataTruncated && !descriptorsDropped; }
};

// Receives one packet and the descriptors that came with it, close-on-exec. Keeps up to
// `capacity` of them in `fds` (their number in `fdCount`) and closes the rest, so that nothing
// sent can leak into this process.
inline ReceivedPacket receiveWithDescriptors(int socket, void* data, std::size_t size, int* fds,
                                             std::size_t capacity, std::size_t& fdCount,
                                             bool wait) {
  fdCount = 0;
  iovec part{data, size};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassedDescriptors)] = {};
  msghdr header{};
  header.msg_iov = &part;
  header.msg_iovlen = 1;
  header.msg_control = control;
  header.msg_controllen = sizeof control;
  ReceivedPacket received;
  do {
    received.length = ::recvmsg(socket, &header, MSG_CMSG_CLOEXEC | (wait ? 0 : MSG_DONTWAIT));
  } while (received.length < 0 && errno == EINTR);
  if (received.length < 0) return received;
  for (cmsghdr* rights = CMSG_FIRSTHDR(&header); rights != nullptr;
       rights = CMSG_NXTHDR(&header, rights)) {
    if (rights->cmsg_level != SOL_SOCKET || rights->cmsg_type != SCM_RIGHTS) continue;
    const std::size_t count = (rights->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(rights) + i * sizeof(int), sizeof fd);
      if (fdCount < capacity) {
        fds[fdCount++] = fd;
      } else {
        ::close(fd);
      }
    }
  }
  received.dataTruncated = (header.msg_flags & MSG_TRUNC) != 0;
  received.descriptorsDropped = (header.msg_flags & MSG_CTRUNC) != 0;
  return received;
}

}  // namespace tavrin::linux_os
