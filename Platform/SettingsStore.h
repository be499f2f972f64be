#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrin::platform {

// One stored value: a Boolean, an integer, a float or a text.
using SettingsValue = std::variant<bool, std::int64_t, double, std::string>;
using SettingsDictionary = std::map<std::string, SettingsValue, std::less<>>;

// Conversions of a stored value to the kind a read asks for, the way a user-defaults store
// converts: numbers to Booleans by non-zero, numeric texts to numbers, "YES"/"true" to true.
bool settingsValueAsBool(const SettingsValue& value);
std::int64_t settingsValueAsInteger(const SettingsValue& value);
double settingsValueAsDouble(const SettingsValue& value);
std::optional<std::string> settingsValueAsString(const SettingsValue& value);

// The application's settings store (its standard domain) and read-only access to other domains.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;

  // A missing key reads false, 0, 0.0 or none.
  virtual bool boolForKey(std::string_view key) const = 0;
  virtual std::int64_t integerForKey(std::string_view key) const = 0;
  virtual float floatForKey(std::string_view key) const = 0;
  virtual std::optional<std::string> stringForKey(std::string_view key) const = 0;

  virtual void setBool(std::string_view key, bool value) = 0;
  virtual void setInteger(std::string_view key, std::int64_t value) = 0;
  virtual void setFloat(std::string_view key, float value) = 0;
  // None removes the key.
  virtual void setObject(std::string_view key, const std::optional<SettingsValue>& value) = 0;

  // Another domain by name as a whole dictionary; none when the domain does not exist.
  virtual std::optional<SettingsDictionary> domain(std::string_view name) const = 0;

  // What of the stored settings could not be read when the store was loaded, and where the
  // original was kept, for the user; none when everything was read.
  virtual std::optional<std::string> unreadableAtStart() const = 0;
};

// A store kept as a dictionary in memory; subclasses decide where writes go.
class DictionarySettingsStore : public SettingsStore {
 public:
  bool boolForKey(std::string_view key) const override;
  std::int64_t integerForKey(std::string_view key) const override;
  float floatForKey(std::string_view key) const override;
  std::optional<std::string> stringForKey(std::string_view key) const override;

  void setBool(std::string_view key, bool value) override;
  void setInteger(std::string_view key, std::int64_t value) override;
  void setFloat(std::string_view key, float value) override;
  void setObject(std::string_view key, const std::optional<SettingsValue>& value) override;

  std::optional<SettingsDictionary> domain(std::string_view name) const override;
  std::optional<std::string> unreadableAtStart() const override { return unreadableAtStart_; }

  SettingsDictionary snapshot() const;
  std::optional<SettingsValue> rawValue(std::string_view key) const;

 protected:
  // Called after every write with the new contents, in the order of the writes; readers are not
  // held up meanwhile.
  virtual void didWrite(std::string_view key, const std::optional<SettingsValue>& value,
                        const SettingsDictionary& contents) = 0;
  void replaceContents(SettingsDictionary contents);
  // Set while the store is loaded, before any reader.
  void setUnreadableAtStart(std::string what) { unreadableAtStart_ = std::move(what); }
  void replaceDomain(std::string name, SettingsDictionary contents);

 private:
  void write(std::string_view key, const std::optional<SettingsValue>& value);

  std::mutex writeMutex_;     // serialises writes with their didWrite
  mutable std::mutex mutex_;  // guards values_ and domains_
  SettingsDictionary values_;
  std::map<std::string, SettingsDictionary, std::less<>> domains_;
  std::optional<std::string> unreadableAtStart_;
};

}  // namespace tavrin::platform
