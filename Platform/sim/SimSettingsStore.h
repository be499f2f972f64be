#pragma once

#include "Platform/SettingsStore.h"
#include "Platform/sim/SimRecorder.h"

namespace tavrin::sim {

// Json for a stored value as records print it.
Json settingsValueJson(const std::optional<platform::SettingsValue>& value);

// The deliverable's writes print `store` records; the trace's own writes (`defaults`, `domain`)
// print nothing.
class SimSettingsStore : public platform::DictionarySettingsStore {
 public:
  explicit SimSettingsStore(SimRecorder& recorder) : recorder_(recorder) {}

  void seed(const std::string& key, const std::optional<platform::SettingsValue>& value);
  // What a Boolean key reads while the store does not hold it, as a framework registers the
  // default of its own key; nothing is stored.
  void registerDefault(const std::string& key, bool value);
  // Test hook: the store reports that part of what it held could not be read.
  using DictionarySettingsStore::setUnreadableAtStart;
  bool boolForKey(std::string_view key) const override;
  void seedDomain(std::string name, platform::SettingsDictionary contents);

 protected:
  void didWrite(std::string_view key, const std::optional<platform::SettingsValue>& value,
                const platform::SettingsDictionary& contents) override;

 private:
  SimRecorder& recorder_;
  std::map<std::string, bool, std::less<>> registeredDefaults_;  // set before the deliverable runs
};

}  // namespace tavrin::sim
