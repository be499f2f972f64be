/*
 * Keeps one process-wide set of destinations and hands each message to those whose minimum level
 * admits it. The methods named after levels pass everything to dispatchMessage, which prepares the
 * texts once on the calling thread and then puts a delivery on each destination's serial queue,
 * waiting for it or not as the destination asks. The set has no lock, so attaching and clearing
 * must not overlap with logging or flushing.
 */
#include "Logging/Logging.h"

#include <unicode/utf8.h>

#include <unordered_set>

namespace tavrin {
namespace {

// The hash is the same for all destinations of one kind, so they collide and SameObject tells them
// apart by address. Two file destinations can thus be attached together.
struct KindHash {
  std::size_t operator()(const std::shared_ptr<BaseDestination>& destination) const {
    return destination->hashValue();
  }
};

struct SameObject {
  bool operator()(const std::shared_ptr<BaseDestination>& a,
                  const std::shared_ptr<BaseDestination>& b) const {
    return a.get() == b.get();
  }
};

using DestinationSet = std::unordered_set<std::shared_ptr<BaseDestination>, KindHash, SameObject>;

DestinationSet& destinations() {
  // Never destroyed: threads may still log while the process runs its exit handlers.
  static auto* set = new DestinationSet;
  return *set;
}

bool isUtf8(std::string_view text) {
  const auto length = static_cast<int32_t>(text.size());
  int32_t index = 0;
  while (index < length) {
    UChar32 c;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), index, length, c);
    // U8_NEXT yields a negative value for a malformed sequence. An empty text passes.
    if (c < 0) return false;
  }
  return true;
}

// Has to run on the thread that logs; on a destination's queue it would describe that queue
// instead. The main thread gives an empty label, and a queue label that is missing or not UTF-8
// gives way to the thread's description.
std::string threadLabel() {
  const platform::Dispatch& dispatch = platform::currentPlatform().dispatch();
  if (dispatch.isMainThread()) return {};
  if (std::optional<std::string> label = dispatch.currentQueueLabel(); label && isUtf8(*label)) {
    return std::move(*label);
  }
  return dispatch.currentThreadDescription();
}

std::string shortenedOperationName(std::string_view function) {
  // Without a "(" the search gives npos, and substr then takes the whole name.
  return std::string(function.substr(0, function.find('('))) + "()";
}

// What every accepting destination is handed; computed on the calling thread, once.
struct Message {
  std::string text;
  std::string thread;
  std::string function;
};

}  // namespace

bool Logging::attachDestination(std::shared_ptr<BaseDestination> destination) {
  // A null pointer must not reach the set, since KindHash dereferences what it is given.
  if (!destination) return false;
  return destinations().insert(std::move(destination)).second;
}

void Logging::verbose(const MessageCallback& message, std::string_view file,
                      std::string_view function, int line, std::optional<std::string> context) {
  dispatchMessage(Level::verbose, message, file, function, line, context);
}

void Logging::debug(const MessageCallback& message, std::string_view file,
                    std::string_view function, int line, std::optional<std::string> context) {
  dispatchMessage(Level::debug, message, file, function, line, context);
}

void Logging::info(const MessageCallback& message, std::string_view file, std::string_view function,
                   int line, std::optional<std::string> context) {
  dispatchMessage(Level::info, message, file, function, line, context);
}

void Logging::warning(const MessageCallback& message, std::string_view file,
                      std::string_view function, int line, std::optional<std::string> context) {
  dispatchMessage(Level::warning, message, file, function, line, context);
}

void Logging::error(const MessageCallback& message, std::string_view file,
                    std::string_view function, int line, std::optional<std::string> context) {
  dispatchMessage(Level::error, message, file, function, line, context);
}

void Logging::dispatchMessage(Level level, const MessageCallback& message, std::string_view file,
                              std::string_view function, int line,
                              const std::optional<std::string>& context) {
  // Filled at the first accepting destination, so a message nobody wants costs only the level
  // comparisons.
  std::optional<Message> accepted;
  for (const std::shared_ptr<BaseDestination>& destination : destinations()) {
    if (level < destination->minLevel) continue;
    if (!accepted) {
      // Calling an empty std::function would throw, so a missing callback counts as an empty
      // message.
      accepted = Message{message ? message() : std::string(), threadLabel(),
                         shortenedOperationName(function)};
    }
    // A plain pointer is enough for the queued task: the set shares ownership of the destination,
    // and detachAllForTesting empties the queues before it lets go.
    BaseDestination* target = destination.get();
    if (destination->asynchronously) {
      // Everything is captured by value, because the caller's views and the local `accepted` may
      // be gone when the task runs.
      target->queue().async(
          [target, level, text = accepted->text, thread = accepted->thread,
           file = std::string(file), function = accepted->function, line,
           context] { target->deliver(level, text, thread, file, function, line, context); });
    } else {
      const std::string fileText(file);
      // References are enough here, since sync returns after the block has run. A log call made on
      // this destination's own queue would wait for itself.
      target->queue().sync([&] {
        target->deliver(level, accepted->text, accepted->thread, fileText, accepted->function, line,
                        context);
      });
    }
  }
}

std::optional<std::string> Logging::applicationSupportDirectory() {
  return platform::currentPlatform().fileSystem().applicationSupportDirectory();
}

void Logging::flush() {
  for (const std::shared_ptr<BaseDestination>& destination : destinations()) {
    // The queue is serial, so this empty task finishes only after everything queued before it.
    destination->queue().sync([] {});
  }
}

void Logging::detachAllForTesting() {
  for (const std::shared_ptr<BaseDestination>& destination : destinations()) {
    // Must come before the clearing below: queued deliveries hold plain pointers, and the set may
    // be the last owner.
    destination->queue().sync([] {});
  }
  destinations().clear();
}

}  // namespace tavrin
