// tavrin-watchdog: gives the pointing devices back to the desktop when Tavrin cannot serve them.
// Tavrin starts it with the socket it passes its grabbed devices over as descriptor 3; it is not
// meant to be started by hand (see GrabWatchdog).
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "Platform/linux/input/GrabWatchdog.h"

namespace {

constexpr int kSocketFd = 3;

bool isSequencedPacketSocket(int fd) {
  struct stat status {};
  int type = 0;
  socklen_t length = sizeof type;
  return ::fstat(fd, &status) == 0 && S_ISSOCK(status.st_mode) &&
         ::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &length) == 0 && type == SOCK_SEQPACKET;
}

}  // namespace

int main(int argc, char**) {
  if (argc > 1 || !isSequencedPacketSocket(kSocketFd)) {
    std::fputs("tavrin-watchdog: started by Tavrin only, with its socket as descriptor 3\n",
               stderr);
    return 2;
  }
  // Nothing else inherited by mistake may stay open here: a grabbed device's file would keep
  // its grab for as long as this process lives.
  ::close_range(kSocketFd + 1, ~0U, 0);
  tavrin::linux_os::GrabWatchdog(kSocketFd).run();
  return 0;
}
