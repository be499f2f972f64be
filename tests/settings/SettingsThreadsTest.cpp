/*
 * Puts the settings objects under real threads. In one test a reader polls four defaults while the
 * main thread rewrites them; in the other, six threads race to the first use of the shared
 * catalogue. Atomic flags end the reader and release the racers, and the threads are joined before
 * the final expectations, so those read settled values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "Tavrin/settings/SettingsCatalogue.h"
#include "tests/settings/SettingsTestSupport.h"

namespace tavrin {
namespace {

// A reader on another thread sees each value whole: the old one or the new one.
TEST(SettingsThreads, ReadersSeeTheOldOrTheNewValueWhileTheMainThreadWrites) {
  test::SimStore sim;
  FloatDefault bound("mouseTwoSideBound", sim.store, 0.34f);
  OptionalBoolDefault mutate("mutateClickEvents", sim.store, true);
  StringDefault version("lastVersion", sim.store);
  JSONDefault<BundleIdList> ids("altMouseDragIds", sim.store);

  // The two strings differ in length as well as in letter, and the two lists in size and ids, so a
  // mixture equals neither.
  const std::string longA(64, 'a');
  const std::string longB(80, 'b');
  const BundleIdList one = {"com.example.One"};
  const BundleIdList three = {"com.example.A", "com.example.B", "com.example.C"};

  std::atomic<bool> done{false};
  std::atomic<int> torn{0};
  std::thread reader([&] {
    while (!done.load()) {
      const float b = bound.value();
      // 0.34 is the default, in force until the first write; the other two are the written values.
      if (b != 0.34f && b != 0.25f && b != 0.75f) ++torn;
      // Either state is acceptable, so this read only has to overlap with setEnabled.
      const auto m = mutate.enabled();
      (void)m;
      const auto v = version.value();
      if (v && *v != longA && *v != longB) ++torn;
      const auto list = ids.typedValue();
      if (list && *list != one && *list != three) ++torn;
    }
  });

  // The last pass is i = 1999, which is odd, so 0.75, longB and three remain afterwards.
  for (int i = 0; i < 2000; ++i) {
    const bool even = i % 2 == 0;
    bound.setValue(even ? 0.25f : 0.75f);
    mutate.setEnabled(even ? std::optional<bool>(false) : std::nullopt);
    version.setValue(even ? longA : longB);
    ids.setTypedValue(even ? one : three);
  }
  done.store(true);
  reader.join();

  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(bound.value(), 0.75f);
  EXPECT_EQ(version.value(), longB);
  EXPECT_EQ(ids.typedValue(), three);
}

TEST(SettingsThreads, FirstUseFromManyThreadsMakesOneCatalogue) {
  test::ScopedSettingsCatalogue scope;
  std::atomic<bool> go{false};
  std::vector<const SettingsCatalogue*> seen(6, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] {
      // Spinning on the flag lets the threads reach shared() close together instead of in the
      // order they were started.
      while (!go.load()) {
      }
      const SettingsCatalogue& s = SettingsCatalogue::shared();
      (void)s.mouseTwoSideBound.value();
      seen[i] = &s;
    });
  }
  go.store(true);
  for (auto& t : threads) t.join();
  EXPECT_EQ(std::set<const SettingsCatalogue*>(seen.begin(), seen.end()).size(), 1u);
  EXPECT_EQ(seen.front(), &SettingsCatalogue::shared());
}

}  // namespace
}  // namespace tavrin
