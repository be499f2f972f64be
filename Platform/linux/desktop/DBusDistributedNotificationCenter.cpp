/*
 * Sends and receives named notifications as D-Bus signals. An incoming signal goes from the match
 * callback on the bus thread through a signature check and a check of the sender's user, and is
 * then queued once per matching subscription on the delivery queue. Subscriptions sit behind a
 * mutex in a shared block, because callers, the bus thread and queued deliveries all use them. The
 * match and the sender cache are touched on the bus thread alone and need no lock.
 */
#include "Platform/linux/desktop/DBusDistributedNotificationCenter.h"

#include <systemd/sd-bus.h>

#include <cstring>

namespace tavrin::linux_os {
namespace {

// A connection name the cache forgets beyond this many; the bus hands out a new name per
// connection, so the cache only saves calls, and a busy bus must not grow it without end.
constexpr std::size_t kSenderCacheLimit = 256;

}  // namespace

DBusDistributedNotificationCenter::DBusDistributedNotificationCenter(
    sd_bus* bus, platform::DispatchQueue& deliveryQueue, uid_t acceptedUser,
    RefusalObserver refused)
    : deliveryQueue_(deliveryQueue),
      acceptedUser_(acceptedUser),
      refused_(std::move(refused)),
      loop_(bus) {
  // Waiting here means the match has been requested before the constructor returns; without a
  // connection the task is skipped and match_ stays null.
  loop_.perform([this](sd_bus* connection) {
    ::sd_bus_match_signal(connection, &match_, nullptr, kObjectPath, kInterface, kMember,
                          &DBusDistributedNotificationCenter::receive, this);
  });
}

DBusDistributedNotificationCenter::~DBusDistributedNotificationCenter() {
  // Signals are dispatched on the same thread that runs this task, so once it returns no receive
  // call is in progress and none can start with this object as its context.
  loop_.perform([this](sd_bus*) { match_ = ::sd_bus_slot_unref(match_); });
}

void DBusDistributedNotificationCenter::post(const std::string& name,
                                             const std::optional<std::string>& object) {
  // D-Bus has no null string, so a missing object travels as false with an empty string, which
  // keeps it distinct from an object that is itself empty.
  loop_.perform([&](sd_bus* connection) {
    ::sd_bus_emit_signal(connection, kObjectPath, kInterface, kMember, "sbs", name.c_str(),
                         static_cast<int>(object.has_value()), object ? object->c_str() : "");
    ::sd_bus_flush(connection);
  });
}

platform::DistributedNotificationCenter::Token DBusDistributedNotificationCenter::subscribe(
    const std::string& name, const std::optional<std::string>& object, Handler handler) {
  std::lock_guard lock(subscriptions_->mutex);
  const Token token = nextToken_++;
  subscriptions_->entries.emplace(token, Subscription{name, object, std::move(handler)});
  return token;
}

void DBusDistributedNotificationCenter::unsubscribe(Token token) {
  std::lock_guard lock(subscriptions_->mutex);
  subscriptions_->entries.erase(token);
}

std::int64_t DBusDistributedNotificationCenter::senderUser(sd_bus* connection,
                                                           const std::string& sender) {
  if (const auto found = senderUsers_.find(sender); found != senderUsers_.end())
    return found->second;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  // A signed 64-bit value holds every 32-bit user id and still leaves -1 for "unknown".
  std::int64_t user = -1;
  if (::sd_bus_call_method(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                           "org.freedesktop.DBus", "GetConnectionUnixUser", &error, &reply, "s",
                           sender.c_str()) >= 0) {
    std::uint32_t uid = 0;
    if (::sd_bus_message_read(reply, "u", &uid) >= 0) user = uid;
  }
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  // Failures are not cached, so the next signal from that sender asks the bus again.
  if (user >= 0) {
    // With 256 names held, the next new one empties the cache and is then its only entry;
    // forgotten senders just cost another call.
    if (senderUsers_.size() >= kSenderCacheLimit) senderUsers_.clear();
    senderUsers_.emplace(sender, user);
  }
  return user;
}

int DBusDistributedNotificationCenter::receive(sd_bus_message* message, void* context,
                                               sd_bus_error*) {
  auto& self = *static_cast<DBusDistributedNotificationCenter*>(context);
  const char* signature = ::sd_bus_message_get_signature(message, 1);
  const char* sender = ::sd_bus_message_get_sender(message);
  // Returning 0 in every case leaves the message to any other handlers and reports no error to
  // sd-bus.
  if (signature == nullptr || std::strcmp(signature, "sbs") != 0 || sender == nullptr) return 0;
  const char* name = nullptr;
  int hasObject = 0;
  const char* object = nullptr;
  if (::sd_bus_message_read(message, "sbs", &name, &hasObject, &object) < 0) return 0;
  const std::int64_t user = self.senderUser(::sd_bus_message_get_bus(message), sender);
  if (user != static_cast<std::int64_t>(self.acceptedUser_)) {
    if (self.refused_) self.refused_(name, user);
    return 0;
  }
  self.deliver(name, hasObject ? std::optional<std::string>(object) : std::nullopt);
  return 0;
}

void DBusDistributedNotificationCenter::deliver(const std::string& name,
                                                const std::optional<std::string>& object) {
  std::vector<Token> tokens;
  {
    std::lock_guard lock(subscriptions_->mutex);
    for (const auto& [token, subscription] : subscriptions_->entries) {
      if (subscription.name != name) continue;
      // A subscription without an object takes every object; one for "a" skips both "b" and a
      // notification that has no object.
      if (subscription.object && subscription.object != object) continue;
      tokens.push_back(token);
    }
  }
  for (const Token token : tokens) {
    // Only the token is queued, and the handler is looked up when the delivery runs, so
    // unsubscribing in between cancels it.
    deliveryQueue_.async([subscriptions = subscriptions_, token, name, object] {
      Handler handler;
      {
        std::lock_guard lock(subscriptions->mutex);
        const auto found = subscriptions->entries.find(token);
        if (found == subscriptions->entries.end()) return;
        // Copied so that it runs without the lock and may subscribe or unsubscribe, even itself.
        handler = found->second.handler;
      }
      handler(name, object);
    });
  }
}

}  // namespace tavrin::linux_os
