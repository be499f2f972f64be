#include "Tavrin/devices/RegisteredHandles.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace tavrin {
namespace {

using platform::MTDeviceRef;

std::array<platform::MTDevice*, 12> fakeHandles() {
  static std::array<char, 12> storage{};
  std::array<platform::MTDevice*, 12> handles{};
  for (std::size_t i = 0; i < handles.size(); ++i) {
    handles[i] = reinterpret_cast<platform::MTDevice*>(&storage[i]);
  }
  return handles;
}

// Admissions and withdrawals in any order, beyond the handles answered without the lock too: the
// answer is always whether the handle is admitted now.
TEST(RegisteredHandlesTest, AdmitsExactlyTheHandlesAdmittedNow) {
  const auto handles = fakeHandles();
  struct Case {
    const char* name;
    std::vector<int> admitted;   // indexes into handles, admitted in this order
    std::vector<int> withdrawn;  // then withdrawn in this order
  };
  const Case cases[] = {
      {"none", {}, {}},
      {"one", {0}, {}},
      {"one withdrawn", {0}, {0}},
      {"twice admitted, once withdrawn", {0, 0}, {0}},
      {"a gap refilled", {0, 1, 2}, {1}},
      {"all slots", {0, 1, 2, 3, 4, 5, 6, 7}, {3}},
      {"more than the slots", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, {9, 2}},
      {"withdrawn before its admission", {}, {4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegisteredHandles registered;
    std::array<bool, 12> expected{};
    for (int i : c.admitted) {
      registered.admit(handles[i]);
      expected[i] = true;
    }
    for (int i : c.withdrawn) {
      registered.withdraw(handles[i]);
      expected[i] = false;
    }
    for (std::size_t i = 0; i < handles.size(); ++i) {
      EXPECT_EQ(registered.admits(handles[i]), expected[i]) << "handle " << i;
    }
    EXPECT_FALSE(registered.admits(nullptr));
  }
}

// A slot freed by a withdrawal takes the next admission, and the withdrawn handle stays out.
TEST(RegisteredHandlesTest, AFreedSlotServesTheNextHandle) {
  const auto handles = fakeHandles();
  RegisteredHandles registered;
  for (int i = 0; i < 8; ++i) registered.admit(handles[i]);
  registered.withdraw(handles[5]);
  registered.admit(handles[9]);
  EXPECT_TRUE(registered.admits(handles[9]));
  EXPECT_FALSE(registered.admits(handles[5]));
  registered.admit(handles[5]);
  EXPECT_TRUE(registered.admits(handles[5]));
}

// Frames asking while the device queue admits and withdraws within the slots (the path without
// the lock): a handle that stays admitted is never refused, one never admitted is never taken.
TEST(RegisteredHandlesTest, AFrameThreadSeesTheStableHandlesWhileOthersChurn) {
  const auto handles = fakeHandles();
  RegisteredHandles registered;
  registered.admit(handles[0]);
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::thread frames([&] {
    while (!stop.load()) {
      if (!registered.admits(handles[0])) wrong.fetch_add(1);
      if (registered.admits(handles[11])) wrong.fetch_add(1);
      (void)registered.admits(handles[3]);
    }
  });
  for (int round = 0; round < 2000; ++round) {
    for (int i = 1; i <= 7; ++i) registered.admit(handles[i]);
    for (int i = 7; i >= 1; --i) registered.withdraw(handles[i]);
  }
  stop.store(true);
  frames.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(registered.admits(handles[3]));
}

}  // namespace
}  // namespace tavrin
