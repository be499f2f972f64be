// Posts distributed notifications from a process of its own: each argument is NAME or
// NAME=OBJECT, posted in order. Then it stays connected until its standard input ends, because a
// receiver asks the bus who sent a notification, which the bus can only say while the sender is
// connected. Exit status 3 without a session bus.

#include <unistd.h>

#include <string>

#include "Platform/linux/desktop/DBusDistributedNotificationCenter.h"
#include "Platform/linux/system/ThreadDispatch.h"

int main(int argc, char** argv) {
  using tavrin::linux_os::BusLoop;
  using tavrin::linux_os::DBusDistributedNotificationCenter;
  tavrin::linux_os::ThreadQueue queue("poster");
  DBusDistributedNotificationCenter center(BusLoop::openSession(), queue, ::getuid());
  if (!center.connected()) return 3;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    const auto equals = word.find('=');
    if (equals == std::string::npos) {
      center.post(word, std::nullopt);
    } else {
      center.post(word.substr(0, equals), word.substr(equals + 1));
    }
  }
  char buffer[256];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
