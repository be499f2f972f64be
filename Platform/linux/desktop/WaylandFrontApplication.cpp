#include "Platform/linux/desktop/WaylandFrontApplication.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "wlr-foreign-toplevel-management-unstable-v1-client-protocol.h"

namespace tavrin::linux_os {
namespace {

constexpr const char* kManagerInterface = "zwlr_foreign_toplevel_manager_v1";
// Version 1 has all this monitor needs: app_id and the activated state.
constexpr std::uint32_t kManagerVersion = 1;

}  // namespace

// The compositor's events, as the C callbacks libwayland calls on the dispatching thread.
struct WaylandFrontApplication::Listeners {
  static void global(void* data, wl_registry*, std::uint32_t name, const char* interface,
                     std::uint32_t) {
    auto* self = static_cast<WaylandFrontApplication*>(data);
    if (self->managerName_ == 0 && std::strcmp(interface, kManagerInterface) == 0)
      self->managerName_ = name;
  }
  static void globalRemove(void*, wl_registry*, std::uint32_t) {}

  static void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*,
                       zwlr_foreign_toplevel_handle_v1* handle) {
    auto* self = static_cast<WaylandFrontApplication*>(data);
    auto toplevel = std::make_unique<Toplevel>();
    toplevel->owner = self;
    toplevel->handle = handle;
    ::zwlr_foreign_toplevel_handle_v1_add_listener(handle, &kToplevel, toplevel.get());
    self->toplevels_.push_back(std::move(toplevel));
  }
  // The compositor destroys the manager; the handles it announced stay.
  static void finished(void* data, zwlr_foreign_toplevel_manager_v1* manager) {
    auto* self = static_cast<WaylandFrontApplication*>(data);
    ::zwlr_foreign_toplevel_manager_v1_destroy(manager);
    self->manager_ = nullptr;
  }

  static void title(void*, zwlr_foreign_toplevel_handle_v1*, const char*) {}
  static void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* appId) {
    static_cast<Toplevel*>(data)->pendingAppId = appId != nullptr ? appId : "";
  }
  static void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*) {}
  static void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states) {
    bool activated = false;
    const std::size_t count = states != nullptr ? states->size / sizeof(std::uint32_t) : 0;
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t value = 0;
      std::memcpy(&value, static_cast<const char*>(states->data) + i * sizeof value, sizeof value);
      activated = activated || value == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    }
    static_cast<Toplevel*>(data)->pendingActivated = activated;
  }
  static void done(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->owner->applyPending(*toplevel);
  }
  static void closed(void* data, zwlr_foreign_toplevel_handle_v1*) {
    auto* toplevel = static_cast<Toplevel*>(data);
    toplevel->owner->removeClosed(*toplevel);
  }

  static constexpr wl_registry_listener kRegistry = {global, globalRemove};
  static constexpr zwlr_foreign_toplevel_manager_v1_listener kManager = {toplevel, finished};
  static constexpr zwlr_foreign_toplevel_handle_v1_listener kToplevel = {
      title, appId, outputEnter, outputLeave, state, done, closed};
};

std::unique_ptr<WaylandFrontApplication> WaylandFrontApplication::connect(
    const std::optional<std::string>& display, ChangeHandler changed, std::string& whyNot) {
  wl_display* connection = ::wl_display_connect(display ? display->c_str() : nullptr);
  if (connection == nullptr) {
    whyNot = "no Wayland compositor could be reached";
    return nullptr;
  }
  std::unique_ptr<WaylandFrontApplication> front(
      new WaylandFrontApplication(connection, std::move(changed)));
  if (!front->bind(whyNot)) return nullptr;
  return front;
}

bool WaylandFrontApplication::compositorAnswers() {
  wl_display* connection = ::wl_display_connect(nullptr);
  if (connection == nullptr) return false;
  ::wl_display_disconnect(connection);
  return true;
}

WaylandFrontApplication::WaylandFrontApplication(wl_display* display, ChangeHandler changed)
    : display_(display), changed_(std::move(changed)) {
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

WaylandFrontApplication::~WaylandFrontApplication() {
  if (thread_.joinable()) {
    const std::uint64_t one = 1;
    while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
  for (const auto& toplevel : toplevels_)
    ::zwlr_foreign_toplevel_handle_v1_destroy(toplevel->handle);
  if (manager_ != nullptr) ::zwlr_foreign_toplevel_manager_v1_destroy(manager_);
  if (registry_ != nullptr) ::wl_registry_destroy(registry_);
  if (wakeFd_ >= 0) ::close(wakeFd_);
  ::wl_display_disconnect(display_);
}

bool WaylandFrontApplication::bind(std::string& whyNot) {
  registry_ = ::wl_display_get_registry(display_);
  ::wl_registry_add_listener(registry_, &Listeners::kRegistry, this);
  if (::wl_display_roundtrip(display_) < 0) {
    whyNot = "the Wayland compositor closed the connection";
    return false;
  }
  if (managerName_ == 0) {
    whyNot =
        "the Wayland compositor does not tell other programs which window is active: "
        "it offers no zwlr_foreign_toplevel_manager_v1";
    return false;
  }
  manager_ = static_cast<zwlr_foreign_toplevel_manager_v1*>(::wl_registry_bind(
      registry_, managerName_, &zwlr_foreign_toplevel_manager_v1_interface, kManagerVersion));
  ::zwlr_foreign_toplevel_manager_v1_add_listener(manager_, &Listeners::kManager, this);
  // The compositor announces the toplevels that exist, each with its state, right after the bind.
  if (::wl_display_roundtrip(display_) < 0) {
    whyNot = "the Wayland compositor closed the connection";
    return false;
  }
  if (wakeFd_ < 0) {
    whyNot = "no event descriptor for the monitor thread";
    return false;
  }
  announcing_ = true;
  thread_ = std::thread([this] { run(); });
  return true;
}

std::optional<platform::RunningApplication> WaylandFrontApplication::front() const {
  std::lock_guard lock(mutex_);
  return front_;
}

void WaylandFrontApplication::applyPending(Toplevel& toplevel) {
  if (toplevel.appId != toplevel.pendingAppId) {
    toplevel.appId = toplevel.pendingAppId;
    toplevel.application = entries_.applicationFor({"", toplevel.pendingAppId, std::nullopt});
  }
  if (toplevel.pendingActivated && !toplevel.activated) toplevel.activatedAt = ++activations_;
  toplevel.activated = toplevel.pendingActivated;
  refresh();
}

void WaylandFrontApplication::removeClosed(Toplevel& toplevel) {
  ::zwlr_foreign_toplevel_handle_v1_destroy(toplevel.handle);
  toplevels_.erase(std::find_if(toplevels_.begin(), toplevels_.end(),
                                [&](const auto& each) { return each.get() == &toplevel; }));
  refresh();
}

void WaylandFrontApplication::refresh() {
  // Focus moving between two windows passes through a moment with none or both activated: the
  // latest activated one is in front, and a change is one to another application than the last.
  const Toplevel* latest = nullptr;
  for (const auto& toplevel : toplevels_) {
    if (toplevel->appId && toplevel->activated &&
        (latest == nullptr || toplevel->activatedAt > latest->activatedAt))
      latest = toplevel.get();
  }
  std::optional<platform::RunningApplication> front;
  if (latest != nullptr) front = latest->application;
  {
    std::lock_guard lock(mutex_);
    front_ = front;
  }
  if (!front || front == lastFront_) return;
  lastFront_ = front;
  if (announcing_ && changed_) changed_(*front);
}

void WaylandFrontApplication::run() {
  const int fd = ::wl_display_get_fd(display_);
  for (;;) {
    while (::wl_display_prepare_read(display_) != 0) {
      if (::wl_display_dispatch_pending(display_) < 0) return;
    }
    // Requests made while dispatching (a closed window's destroy) go out before sleeping.
    short writing = 0;
    if (::wl_display_flush(display_) < 0) {
      if (errno != EAGAIN) {
        ::wl_display_cancel_read(display_);
        return;
      }
      writing = POLLOUT;
    }
    pollfd fds[2] = {{fd, static_cast<short>(POLLIN | writing), 0}, {wakeFd_, POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      ::wl_display_cancel_read(display_);
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents & POLLIN) {
      ::wl_display_cancel_read(display_);
      return;
    }
    if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
      if (::wl_display_read_events(display_) < 0) return;
    } else {
      ::wl_display_cancel_read(display_);
    }
    if (::wl_display_dispatch_pending(display_) < 0) return;
  }
}

}  // namespace tavrin::linux_os
