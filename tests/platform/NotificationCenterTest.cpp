/*
 * Checks that notifications reach observers by name, that an attached object can be read back only
 * as the type it was made from, and that asynchronous posts wait until the simulated machine runs.
 */
#include "Platform/NotificationCenter.h"

#include <gtest/gtest.h>

#include "Platform/sim/SimMachine.h"

namespace tavrin::platform {
namespace {

enum class Colour { red, blue };
const char* toString(Colour c) {
  return c == Colour::red ? "red" : "blue";
}
enum class Shape { round };
const char* toString(Shape) {
  return "round";
}

TEST(NotificationCenter, DeliversByNameOnThePostingThreadAndTellsObjectTypesApart) {
  sim::SimMachine machine;
  NotificationCenter& center = machine.notificationCenter();
  std::vector<std::string> seen;
  center.addObserver("paint", [&](const Notification& n) {
    // A post without an object has nothing to ask, hence the check first. Reading as the wrong
    // type gives nothing, so a Shape fails as a Colour and then matches as itself.
    const auto colour = n.object ? n.object->as<Colour>() : std::nullopt;
    const auto shape = n.object ? n.object->as<Shape>() : std::nullopt;
    seen.push_back(colour ? toString(*colour) : shape ? "shape" : "none");
  });
  center.post("paint", NotificationObject::of(Colour::blue));
  center.post("paint", NotificationObject::of(Shape::round));
  center.post("paint");
  center.post("other", NotificationObject::of(Colour::red));
  EXPECT_EQ(seen, (std::vector<std::string>{"blue", "shape", "none"}));
}

TEST(NotificationCenter, AsyncPostRunsOnMainLaterAndHandlersMayUnsubscribe) {
  sim::SimMachine machine;
  NotificationCenter& center = machine.notificationCenter();
  int calls = 0;
  ObserverToken token = 0;
  // The token is captured by reference because it gets its value only after addObserver returns.
  // The handler unsubscribes during its own call, so the second post, although already queued,
  // finds no observer and the count stays at 1.
  token = center.addObserver("once", [&](const Notification&) {
    ++calls;
    center.removeObserver(token);
  });
  center.postAsyncOnMain("once");
  center.postAsyncOnMain("once");
  EXPECT_EQ(calls, 0);
  machine.runFor(0);
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace tavrin::platform
