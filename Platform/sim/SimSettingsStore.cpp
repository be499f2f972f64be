/*
 * Puts the trace's `store` records on top of a dictionary-backed settings store and lets Boolean
 * keys fall back to registered defaults. Seeding replaces contents or domains wholesale, while the
 * write hook turns each reported write into a record.
 */
#include "Platform/sim/SimSettingsStore.h"

namespace tavrin::sim {

Json settingsValueJson(const std::optional<platform::SettingsValue>& value) {
  if (!value) return nullptr;
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        // Doubles take the recorder's number form, so a stored 2.0 prints as 2; the other types
        // convert as they are.
        if constexpr (std::is_same_v<T, double>) {
          return jsonNumber(v);
        } else {
          return v;
        }
      },
      *value);
}

void SimSettingsStore::seed(const std::string& key,
                            const std::optional<platform::SettingsValue>& value) {
  // Works on a snapshot so that the other keys survive the replacement; no value means the key is
  // removed.
  platform::SettingsDictionary contents = snapshot();
  if (value) {
    contents.insert_or_assign(key, *value);
  } else {
    contents.erase(key);
  }
  replaceContents(std::move(contents));
}

void SimSettingsStore::registerDefault(const std::string& key, bool value) {
  registeredDefaults_.insert_or_assign(key, value);
}

bool SimSettingsStore::boolForKey(std::string_view key) const {
  // A stored value wins even when it is false and the registered default is true.
  if (!rawValue(key)) {
    const auto registered = registeredDefaults_.find(key);
    if (registered != registeredDefaults_.end()) return registered->second;
  }
  return DictionarySettingsStore::boolForKey(key);
}

void SimSettingsStore::seedDomain(std::string name, platform::SettingsDictionary contents) {
  replaceDomain(std::move(name), std::move(contents));
}

void SimSettingsStore::didWrite(std::string_view key,
                                const std::optional<platform::SettingsValue>& value,
                                const platform::SettingsDictionary&) {
  Json record;
  record["key"] = std::string(key);
  // A write without a value prints null.
  record["value"] = settingsValueJson(value);
  recorder_.emit("store", std::move(record));
}

}  // namespace tavrin::sim
