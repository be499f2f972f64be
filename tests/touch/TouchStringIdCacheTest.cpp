#include "Tavrin/touch/TouchStringIdCache.h"

#include <gtest/gtest.h>

namespace tavrin {
namespace {

TEST(TouchStringIdCache, GivesTheTextOfMakeTouchStringIdForEveryAsk) {
  TouchStringIdCache cache;
  struct Ask {
    std::int64_t id;
    std::optional<double> begin;
  };
  // Repeats, a reused id with a new begin time, no begin time, -0.0 after 0.0, and more ids
  // than the cache holds.
  std::vector<Ask> asks = {{3, 1.5},  {3, 1.5},   {3, 2.25}, {3, std::nullopt}, {3, 2.25},
                           {-7, 0.0}, {-7, -0.0}, {-7, 0.0}, {1, 1e300},        {1, 0.1 + 0.2}};
  for (int i = 0; i < 40; ++i) asks.push_back({100 + i % 20, 10.0 + i % 20});
  for (int i = 0; i < 40; ++i) asks.push_back({100 + i % 20, 10.0 + i % 3});
  for (const Ask& ask : asks) {
    EXPECT_EQ(cache.stringId(ask.id, ask.begin), makeTouchStringId(ask.id, ask.begin)) << ask.id;
  }
}

}  // namespace
}  // namespace tavrin
