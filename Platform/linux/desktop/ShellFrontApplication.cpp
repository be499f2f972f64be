/*
 * Learns the front application from a script inside GNOME Shell or KWin, which calls this object's
 * Activated method on the session bus. Setup, incoming calls and signals run on the bus thread;
 * the front application and the first-report flag are shared with other threads under the mutex.
 * takeUp gets the script going whenever the shell appears, activated stores and announces its
 * reports, and becomeUnknown clears them when the script or the shell is gone. Connecting waits a
 * short while for a first report, so that front can answer at once.
 */
#include "Platform/linux/desktop/ShellFrontApplication.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "KWinFrontApplicationScript.h"

namespace tavrin::linux_os {
namespace {

// The first report follows the bus name's appearance by one round trip through the shell.
constexpr auto kFirstReportPatience = std::chrono::seconds(2);
// KWin takes its bus name before its scripting is up: a script is offered again, waiting twice as
// long each time, for about six seconds in all.
constexpr auto kFirstScriptRetry = std::chrono::milliseconds(100);
constexpr int kScriptAttempts = 7;
// GNOME Shell's ExtensionState.ENABLED.
constexpr double kExtensionEnabled = 1.0;

const char* busNameOf(ShellFrontApplication::Shell shell) {
  switch (shell) {
    case ShellFrontApplication::Shell::gnomeShell:
      return "org.gnome.Shell";
    case ShellFrontApplication::Shell::kwin:
      return "org.kde.KWin";
  }
  return "";
}

// The answer is the unique name of the connection, such as ":1.42", or empty if nobody holds the
// name. Messages carry their sender in that form, so the two can be compared directly.
std::string nameOwner(sd_bus* bus, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::string owner;
  const char* text = nullptr;
  if (::sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s",
                           name) >= 0 &&
      ::sd_bus_message_read(reply, "s", &text) >= 0)
    owner = text;
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  return owner;
}

// Reads the extension's a{sv} description (GetExtensionInfo, ExtensionStateChanged): whether it
// says "state" ENABLED. An empty description is an extension that is not installed.
bool describesEnabled(sd_bus_message* message) {
  if (::sd_bus_message_enter_container(message, 'a', "{sv}") < 0) return false;
  bool enabled = false;
  while (::sd_bus_message_enter_container(message, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (::sd_bus_message_read(message, "s", &key) < 0) return false;
    // A "state" that is not a double cannot be entered as one; it then falls through to the skip
    // below and leaves the extension counted as off.
    if (std::strcmp(key, "state") == 0 && ::sd_bus_message_enter_container(message, 'v', "d") > 0) {
      double state = 0;
      if (::sd_bus_message_read(message, "d", &state) < 0) return false;
      enabled = state == kExtensionEnabled;
      ::sd_bus_message_exit_container(message);
    } else if (::sd_bus_message_skip(message, "v") < 0) {
      return false;
    }
    ::sd_bus_message_exit_container(message);
  }
  ::sd_bus_message_exit_container(message);
  return enabled;
}

// A failed call counts as not enabled, just like an extension the shell does not know.
bool extensionEnabled(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  bool enabled = false;
  if (::sd_bus_call_method(bus, "org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell.Extensions",
                           "GetExtensionInfo", &error, &reply, "s",
                           ShellFrontApplication::kExtensionUuid) >= 0)
    enabled = describesEnabled(reply);
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  return enabled;
}

std::string extensionOffText() {
  return std::string(
             "the GNOME Shell extension is not enabled; enable it with `gnome-extensions "
             "enable ") +
         ShellFrontApplication::kExtensionUuid + "`";
}

}  // namespace

const char* ShellFrontApplication::shellName(Shell shell) {
  switch (shell) {
    case Shell::gnomeShell:
      return "GNOME Shell";
    case Shell::kwin:
      return "KWin";
  }
  return "";
}

std::unique_ptr<ShellFrontApplication> ShellFrontApplication::connect(Shell shell, sd_bus* bus,
                                                                      Handlers handlers,
                                                                      std::string& whyNot) {
  if (bus == nullptr) {
    whyNot = "no session bus";
    return nullptr;
  }
  std::unique_ptr<ShellFrontApplication> monitor(
      new ShellFrontApplication(shell, bus, std::move(handlers)));
  bool started = false;
  // The lambda may capture locals by reference because perform returns only after it has run;
  // started is read right after.
  monitor->loop_.perform([&](sd_bus* connection) { started = monitor->start(connection, whyNot); });
  // Dropping the monitor runs its destructor, which takes back whatever start had set up before it
  // failed.
  if (!started) return nullptr;
  // Waits on the calling thread and not inside perform: the bus thread has to stay free to receive
  // the very call that is awaited.
  monitor->waitForFirstReport();
  // Set on the bus thread, where activated reads it, so it needs no lock. Up to here reports are
  // stored without calling the changed or knownAgain handlers.
  monitor->loop_.perform([&](sd_bus*) { monitor->announcing_ = true; });
  return monitor;
}

ShellFrontApplication::ShellFrontApplication(Shell shell, sd_bus* bus, Handlers handlers)
    : shell_(shell), handlers_(std::move(handlers)), loop_(bus) {}

ShellFrontApplication::~ShellFrontApplication() {
  loop_.perform([this](sd_bus* connection) {
    // Keeps a script retry that is still pending from loading the script again.
    going_ = true;
    // Without an owner there is no KWin to ask. An empty script path means that no file was left
    // behind.
    if (shell_ == Shell::kwin && !shellOwner_.empty()) unloadKWinScript(connection);
    if (!scriptPath_.empty()) ::unlink(scriptPath_.c_str());
    ::sd_bus_release_name(connection, kBusName);
    extensionMatch_ = ::sd_bus_slot_unref(extensionMatch_);
    ownerMatch_ = ::sd_bus_slot_unref(ownerMatch_);
    object_ = ::sd_bus_slot_unref(object_);
  });
}

std::optional<platform::RunningApplication> ShellFrontApplication::front() const {
  std::lock_guard lock(mutex_);
  return front_;
}

bool ShellFrontApplication::start(sd_bus* bus, std::string& whyNot) {
  const std::string busName = busNameOf(shell_);
  // The arg0 condition makes the bus deliver owner changes of this one name instead of those of
  // every connection.
  const std::string ownerRule =
      "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
      "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='" +
      busName + "'";
  // Static because sd-bus keeps pointing at the table as long as the object exists. The flag opens
  // the method to every caller, so activated checks the sender itself.
  static const sd_bus_vtable kVtable[] = {
      SD_BUS_VTABLE_START(0),
      SD_BUS_METHOD("Activated", "ss", "", &ShellFrontApplication::activated,
                    SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END,
  };
  if (::sd_bus_add_object_vtable(bus, &object_, kObjectPath, kInterface, kVtable, this) < 0 ||
      ::sd_bus_add_match(bus, &ownerMatch_, ownerRule.c_str(), &ShellFrontApplication::ownerChanged,
                         this) < 0) {
    whyNot = "the session bus refused the front application's object";
    return false;
  }
  if (shell_ == Shell::gnomeShell &&
      ::sd_bus_match_signal(bus, &extensionMatch_, "org.gnome.Shell", "/org/gnome/Shell",
                            "org.gnome.Shell.Extensions", "ExtensionStateChanged",
                            &ShellFrontApplication::extensionStateChanged, this) < 0) {
    whyNot = "the session bus refused to follow the GNOME Shell extension";
    return false;
  }
  // Asked after the owner match is in place, so a shell that comes or goes in between is still
  // noticed by ownerChanged.
  shellOwner_ = nameOwner(bus, busName.c_str());
  if (shellOwner_.empty()) {
    whyNot = std::string(shellName(shell_)) + " is not on the session bus";
    return false;
  }
  // The name last: GNOME Shell's extension reports as soon as it sees the name.
  if (::sd_bus_request_name(bus, kBusName, 0) < 0) {
    // With flags 0 the request neither waits in line nor replaces the holder, so it fails while
    // another connection has the name.
    whyNot = std::string("another program holds ") + kBusName + " on the session bus";
    return false;
  }
  takeUp(bus);
  return true;
}

// Runs once from start and again each time the shell's name gets an owner, since a restarted shell
// has lost the script.
void ShellFrontApplication::takeUp(sd_bus* bus) {
  switch (shell_) {
    case Shell::gnomeShell:
      // Nothing to do for an enabled extension: it reports on its own through activated.
      if (!extensionEnabled(bus)) becomeUnknown(extensionOffText());
      return;
    case Shell::kwin:
      offerKWinScript(bus, shellOwner_, 0);
      return;
  }
}

void ShellFrontApplication::offerKWinScript(sd_bus* bus, const std::string& owner, int attempt) {
  // A retry belongs to the KWin it was begun for. If KWin restarts and its owner goes from ":1.5"
  // to ":1.9", ownerChanged begins a new round, and the old one ends here.
  if (going_ || owner != shellOwner_) return;
  if (loadKWinScript(bus)) return;
  if (attempt + 1 >= kScriptAttempts) {
    becomeUnknown("KWin did not load the script");
    return;
  }
  // Attempts 0 to 5 are followed by waits of 100, 200, 400, 800, 1600 and 3200 ms, 6.3 seconds
  // together; attempt 6 gives up above. Waiting by a posted task leaves the bus thread free
  // meanwhile.
  loop_.postAfter(kFirstScriptRetry * (1 << attempt), [this, owner, attempt](sd_bus* connection) {
    offerKWinScript(connection, owner, attempt + 1);
  });
}

void ShellFrontApplication::becomeUnknown(const std::string& why) {
  known_ = false;
  // Forgotten so that the same application counts as a change when reports resume.
  lastFront_.reset();
  {
    std::lock_guard lock(mutex_);
    front_.reset();
    reported_ = true;  // nothing more to wait for
  }
  firstReport_.notify_all();
  // One message for each stretch without knowledge: if the extension is switched off and the shell
  // then leaves the bus, only the first is told. The next report in activated clears the flag.
  if (saidUnknown_) return;
  saidUnknown_ = true;
  if (handlers_.unknown) handlers_.unknown(why);
}

void ShellFrontApplication::waitForFirstReport() {
  std::unique_lock lock(mutex_);
  // The condition is checked before sleeping, so a report that came earlier is not missed. Running
  // out of time is no failure: front is none until a report arrives.
  firstReport_.wait_for(lock, kFirstReportPatience, [this] { return reported_; });
}

bool ShellFrontApplication::loadKWinScript(sd_bus* bus) {
  // The file is written once and serves later attempts and restarted KWins too; the destructor
  // deletes it.
  if (scriptPath_.empty()) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string path = std::string(runtime != nullptr && *runtime != '\0' ? runtime : "/tmp") +
                       "/tavrin-kwin-XXXXXX.js";
    // The 3 is the length of ".js", which must stay at the end. The X's are replaced in place, so
    // path then holds the real name.
    const int fd = ::mkstemps(path.data(), 3);
    if (fd < 0) return false;
    // The script holds nothing private; readable by all, so that a KWin of another user (the
    // tests run theirs as nobody) can load it.
    ::fchmod(fd, 0644);
    const std::string_view text = kKWinFrontApplicationScript;
    // A short write counts as a failure, since half a script is of no use. The path stays unset
    // then, and the next attempt writes a new file.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    if (!written) {
      ::unlink(path.c_str());
      return false;
    }
    scriptPath_ = path;
  }
  // A script of an instance that ended without unloading it would be refused under its name.
  unloadKWinScript(bus);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // Stays negative when the call fails or its reply cannot be read, so one check below covers
  // these and a negative answer from KWin.
  std::int32_t id = -1;
  if (::sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting",
                           "loadScript", &error, &reply, "ss", scriptPath_.c_str(),
                           kKWinPluginName) >= 0)
    ::sd_bus_message_read(reply, "i", &id);
  reply = ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  if (id < 0) return false;
  const bool started =
      ::sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "start",
                           &error, nullptr, "") >= 0;
  ::sd_bus_error_free(&error);
  return started;
}

// The result is ignored on purpose: before a first load there is usually nothing to unload, and
// KWin's refusal changes nothing.
void ShellFrontApplication::unloadKWinScript(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ::sd_bus_call_method(bus, "org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting", "unloadScript",
                       &error, nullptr, "s", kKWinPluginName);
  ::sd_bus_error_free(&error);
}

int ShellFrontApplication::activated(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& self = *static_cast<ShellFrontApplication*>(context);
  const char* sender = ::sd_bus_message_get_sender(message);
  // Any program on the session bus can call this method, so only the connection that owns the
  // shell's name is heard. While no shell is there, everyone is refused.
  if (sender == nullptr || self.shellOwner_.empty() || self.shellOwner_ != sender)
    return ::sd_bus_reply_method_errorf(message, SD_BUS_ERROR_ACCESS_DENIED,
                                        "only %s tells the front application",
                                        shellName(self.shell_));
  const char* applicationId = nullptr;
  const char* windowClass = nullptr;
  if (const int read = ::sd_bus_message_read(message, "ss", &applicationId, &windowClass); read < 0)
    return read;
  std::optional<platform::RunningApplication> front;
  // Two empty strings mean that nothing is in front. With only one given, the application id
  // stands in for a missing window class, while a missing id is passed on as none.
  if (*windowClass != '\0' || *applicationId != '\0') {
    front = self.entries_.applicationFor(
        {"", *windowClass != '\0' ? windowClass : applicationId,
         *applicationId != '\0' ? std::optional<std::string>(applicationId) : std::nullopt});
  }
  const bool wasKnown = self.known_;
  self.known_ = true;
  self.saidUnknown_ = false;
  {
    std::lock_guard lock(self.mutex_);
    self.front_ = front;
    self.reported_ = true;
  }
  self.firstReport_.notify_all();
  // Handlers run after the new state is stored and the mutex released, so they may call front
  // themselves.
  if (!wasKnown && self.announcing_ && self.handlers_.knownAgain) self.handlers_.knownAgain();
  // Like the other desktops: a change is another application in front; nothing in front, a
  // second window or a new title of the same application are none. What is in front while
  // connecting is read, not reported.
  if (front && front != self.lastFront_) {
    // An empty report leaves this value alone: an editor, then nothing, then the same editor is
    // one change, not two. It is also set while connecting, so the application already in front is
    // not announced afterwards.
    self.lastFront_ = front;
    if (self.announcing_ && self.handlers_.changed) self.handlers_.changed(*front);
  }
  return ::sd_bus_reply_method_return(message, "");
}

int ShellFrontApplication::ownerChanged(sd_bus_message* message, void* context, sd_bus_error*) {
  auto& self = *static_cast<ShellFrontApplication*>(context);
  const char* name = nullptr;
  const char* oldOwner = nullptr;
  const char* newOwner = nullptr;
  if (::sd_bus_message_read(message, "sss", &name, &oldOwner, &newOwner) < 0) return 0;
  if (std::strcmp(name, busNameOf(self.shell_)) != 0) return 0;
  // The new owner is empty when the name was given up. A direct handover from one owner to another
  // skips the unknown state and goes straight to takeUp.
  self.shellOwner_ = newOwner;
  if (self.shellOwner_.empty()) {
    self.becomeUnknown(std::string(shellName(self.shell_)) + " left the session bus");
    return 0;
  }
  self.takeUp(::sd_bus_message_get_bus(message));
  return 0;
}

int ShellFrontApplication::extensionStateChanged(sd_bus_message* message, void* context,
                                                 sd_bus_error*) {
  auto& self = *static_cast<ShellFrontApplication*>(context);
  const char* sender = ::sd_bus_message_get_sender(message);
  const char* uuid = nullptr;
  // Reading the identifier also moves the message on to the description, where describesEnabled
  // has to begin. News about other extensions ends here.
  if (sender == nullptr || self.shellOwner_ != sender ||
      ::sd_bus_message_read(message, "s", &uuid) < 0 || std::strcmp(uuid, kExtensionUuid) != 0)
    return 0;
  // Switched on, it reports by itself as soon as it sees the bus name.
  if (!describesEnabled(message)) self.becomeUnknown(extensionOffText());
  return 0;
}

}  // namespace tavrin::linux_os
