#pragma once

#include <sys/types.h>
#include <systemd/sd-bus.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch.h"
#include "Platform/DistributedNotificationCenter.h"
#include "Platform/linux/desktop/BusLoop.h"

namespace tavrin::linux_os {

// Notifications between processes as signals on the session D-Bus: member "Notification" of
// interface "com.brackwell.Tavrin.DistributedNotifications" on the object of the same path,
// carrying (s name, b has object, s object).
//
// The bus itself stamps every signal with its sender's connection name, so the sender can be
// asked of the bus: a notification is delivered only when the bus says the sending connection
// belongs to the accepted user (org.freedesktop.DBus.GetConnectionUnixUser), only from that
// object and interface, and only with the exact signature. Anything else is dropped before any
// handler sees it. Answers are cached per connection name, which the bus never hands out twice.
// The bus can only answer while the sender is connected: a sender that posts and disconnects
// before it is asked is refused too, so a poster stays connected until its notifications have
// been judged (both programs do: the launcher lives on for seconds, the application runs).
//
// Handlers run on the delivery queue (the main queue), and only while still subscribed. A post
// returns once the signal is written to the bus. Without a session bus, posts go nowhere and
// nothing arrives. Any thread.
class DBusDistributedNotificationCenter : public platform::DistributedNotificationCenter {
 public:
  static constexpr const char* kObjectPath = "/com/brackwell/Tavrin/DistributedNotifications";
  static constexpr const char* kInterface = "com.brackwell.Tavrin.DistributedNotifications";
  static constexpr const char* kMember = "Notification";

  // Called on the bus thread for every refused notification: its name and the sender's user, or
  // -1 when the bus could not say.
  using RefusalObserver = std::function<void(const std::string& name, std::int64_t senderUser)>;

  // `bus` is owned from here on (none: not connected). `acceptedUser` is this process's user
  // unless a test says otherwise.
  DBusDistributedNotificationCenter(sd_bus* bus, platform::DispatchQueue& deliveryQueue,
                                    uid_t acceptedUser, RefusalObserver refused = nullptr);
  ~DBusDistributedNotificationCenter() override;

  bool connected() const { return loop_.connected(); }

  void post(const std::string& name, const std::optional<std::string>& object) override;
  Token subscribe(const std::string& name, const std::optional<std::string>& object,
                  Handler handler) override;
  void unsubscribe(Token token) override;

 private:
  struct Subscription {
    std::string name;
    std::optional<std::string> object;
    Handler handler;
  };
  // Shared with queued deliveries, which may run after the centre is gone.
  struct Subscriptions {
    std::mutex mutex;  // guards entries
    std::map<Token, Subscription> entries;
  };

  static int receive(sd_bus_message* message, void* context, sd_bus_error* error);
  void deliver(const std::string& name, const std::optional<std::string>& object);
  std::int64_t senderUser(sd_bus* connection, const std::string& sender);  // bus thread only

  platform::DispatchQueue& deliveryQueue_;
  const uid_t acceptedUser_;
  const RefusalObserver refused_;
  std::shared_ptr<Subscriptions> subscriptions_ = std::make_shared<Subscriptions>();
  Token nextToken_ = 1;                              // under subscriptions_->mutex
  std::map<std::string, std::int64_t> senderUsers_;  // bus thread only
  sd_bus_slot* match_ = nullptr;                     // bus thread only
  BusLoop loop_;                                     // last: its thread stops first
};

}  // namespace tavrin::linux_os
