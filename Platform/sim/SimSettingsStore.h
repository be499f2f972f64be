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
  void seedDomain(std::string name, platform::SettingsDictionary contents);

 protected:
  void didWrite(std::string_view key, const std::optional<platform::SettingsValue>& value,
                const platform::SettingsDictionary& contents) override;

 private:
  SimRecorder& recorder_;
};

}  // namespace tavrin::sim
