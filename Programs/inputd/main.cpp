// tavrin-inputd: hands the active session's Tavrin pointer-only input devices. Started by systemd
// through tavrin-inputd.socket, whose listening socket it is given.
#include <signal.h>
#include <systemd/sd-bus.h>
#include <systemd/sd-daemon.h>
#include <systemd/sd-event.h>

#include <cstring>
#include <string>

#include "Programs/inputd/InputService.h"

// Exit statuses: 0 after help or a normal end of the loop, 2 for an unwanted argument, 1 when the
// socket, loop or bus is not to be had or the loop fails.
int main(int argc, char** argv) {
  using tavrin::inputd::ServiceLog;
  ServiceLog log;
  if (argc > 1) {
    const std::string argument = argv[1];
    if (argument == "--help" || argument == "-h") {
      std::printf(
          "Usage: tavrin-inputd\n"
          "The system service that gives the program Tavrin the touchpads and mice of the user\n"
          "whose session is active on the seat, and pointer-only virtual devices. Started by\n"
          "systemd through tavrin-inputd.socket; see tavrin(1).\n");
      return 0;
    }
    log.write(ServiceLog::Level::error, "Takes no arguments: " + argument);
    return 2;
  }
  // The argument 1 makes sd_listen_fds clear the activation variables, so child processes don't
  // take them for their own. sd_is_socket_unix gives 0 for the wrong kind of socket and a negative
  // errno on failure, hence the test for both.
  if (sd_listen_fds(1) != 1 ||
      sd_is_socket_unix(SD_LISTEN_FDS_START, SOCK_SEQPACKET, 1, nullptr, 0) <= 0) {
    log.write(ServiceLog::Level::error,
              "Not given one listening sequenced-packet socket: start it through "
              "tavrin-inputd.socket");
    return 1;
  }
  // sd_event_add_signal needs its signals blocked beforehand. Unblocked, SIGTERM would kill the
  // process at once and the service's destructor would not run.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGTERM);
  sigaddset(&stopping, SIGINT);
  sigprocmask(SIG_BLOCK, &stopping, nullptr);

  sd_event* loop = nullptr;
  sd_bus* bus = nullptr;
  if (sd_event_default(&loop) < 0) {
    log.write(ServiceLog::Level::error, "Cannot make the event loop");
    return 1;
  }
  if (const int result = sd_bus_open_system(&bus); result < 0) {
    log.write(ServiceLog::Level::error,
              std::string("Cannot reach the system bus: ") + std::strerror(-result));
    sd_event_unref(loop);
    return 1;
  }
  sd_bus_attach_event(bus, loop, SD_EVENT_PRIORITY_NORMAL);
  // No handler: either signal ends the loop, and the service revokes what it handed out.
  sd_event_add_signal(loop, nullptr, SIGTERM, nullptr, nullptr);
  sd_event_add_signal(loop, nullptr, SIGINT, nullptr, nullptr);
  int status = 0;
  {
    // The inner scope destroys the service while the loop and the bus it was given still exist;
    // both are released only below.
    tavrin::inputd::InputService service(loop, bus, SD_LISTEN_FDS_START, log);
    log.write(ServiceLog::Level::info, "Serving");
    status = sd_event_loop(loop);
  }
  // Flushing first sends messages still queued on the bus, which a plain close would drop.
  sd_bus_flush_close_unref(bus);
  sd_event_unref(loop);
  return status < 0 ? 1 : 0;
}
