/*
 * Converts stored values between kinds and keeps them in a dictionary in memory. A typed read
 * copies the value out under the lock and converts the copy, with a default for a missing key. The
 * setters all go through `write`, which changes the dictionary, copies it and hands the copy to
 * the subclass's `didWrite`. The replace methods swap contents in without that call.
 */
#include "Platform/SettingsStore.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "Platform/Overloaded.h"

namespace tavrin::platform {
namespace {

// The leading number of a text, as a user-defaults store scans it ("12abc" is 12, "abc" is 0).
double leadingNumber(const std::string& text) {
  // strtod skips leading white space and also reads exponents and hexadecimal: "1e3" is 1000,
  // "0x10" is 16. When it finds no number it leaves `end` at `begin`.
  const char* begin = text.c_str();
  char* end = nullptr;
  const double value = std::strtod(begin, &end);
  return end == begin ? 0.0 : value;
}

// Fractions are cut towards zero, so 2.9 gives 2 and -2.9 gives -2. Casting NaN or a double
// outside the integer range is undefined, so those cases return first. The bound is 2^63, one
// above the largest result, which a double cannot hold exactly.
std::int64_t saturatingInteger(double value) {
  if (std::isnan(value)) return 0;
  if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
  if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(value);
}

}  // namespace

bool settingsValueAsBool(const SettingsValue& value) {
  return std::visit(Overloaded{
                        [](bool b) { return b; },
                        [](std::int64_t i) { return i != 0; },
                        [](double d) { return d != 0.0; },
                        [](const std::string& s) {
                          // Only the first character after white space decides for letters: " yes"
                          // and "Table" are true, "no" is false. Other texts count by their
                          // number, so "0.5" is true and "0" is false. The cast to unsigned char
                          // is needed because isspace is undefined for negative values.
                          std::size_t i = 0;
                          while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
                            ++i;
                          if (i == s.size()) return false;
                          const char c = s[i];
                          if (c == 'Y' || c == 'y' || c == 'T' || c == 't') return true;
                          return leadingNumber(s) != 0.0;
                        },
                    },
                    value);
}

std::int64_t settingsValueAsInteger(const SettingsValue& value) {
  return std::visit(Overloaded{
                        [](bool b) -> std::int64_t { return b ? 1 : 0; },
                        [](std::int64_t i) { return i; },
                        [](double d) { return saturatingInteger(d); },
                        [](const std::string& s) { return saturatingInteger(leadingNumber(s)); },
                    },
                    value);
}

// Integers beyond 2^53 in magnitude may be rounded to the nearest double.
double settingsValueAsDouble(const SettingsValue& value) {
  return std::visit(Overloaded{
                        [](bool b) { return b ? 1.0 : 0.0; },
                        [](std::int64_t i) { return static_cast<double>(i); },
                        [](double d) { return d; },
                        [](const std::string& s) { return leadingNumber(s); },
                    },
                    value);
}

// A stored double gives none, so `stringForKey` answers for it as for a missing key. Booleans read
// as "1" or "0".
std::optional<std::string> settingsValueAsString(const SettingsValue& value) {
  return std::visit(
      Overloaded{
          [](bool b) -> std::optional<std::string> { return b ? "1" : "0"; },
          [](std::int64_t i) -> std::optional<std::string> { return std::to_string(i); },
          [](double) -> std::optional<std::string> { return std::nullopt; },
          [](const std::string& s) -> std::optional<std::string> { return s; },
      },
      value);
}

bool DictionarySettingsStore::boolForKey(std::string_view key) const {
  const auto value = rawValue(key);
  return value ? settingsValueAsBool(*value) : false;
}

std::int64_t DictionarySettingsStore::integerForKey(std::string_view key) const {
  const auto value = rawValue(key);
  return value ? settingsValueAsInteger(*value) : 0;
}

float DictionarySettingsStore::floatForKey(std::string_view key) const {
  const auto value = rawValue(key);
  if (!value) return 0.0f;
  const double d = settingsValueAsDouble(*value);
  // Narrowing a double beyond the float range is undefined; it reads as the infinity it rounds to.
  if (d > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  // NaN fails both range tests and stays NaN through the cast.
  if (d < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

std::optional<std::string> DictionarySettingsStore::stringForKey(std::string_view key) const {
  const auto value = rawValue(key);
  return value ? settingsValueAsString(*value) : std::nullopt;
}

void DictionarySettingsStore::setBool(std::string_view key, bool value) {
  write(key, value);
}

void DictionarySettingsStore::setInteger(std::string_view key, std::int64_t value) {
  write(key, value);
}

void DictionarySettingsStore::setFloat(std::string_view key, float value) {
  // Widening is exact, so `floatForKey` gets the same number back, but a read as double shows the
  // float's rounding: 0.1f is stored as about 0.1000000015.
  write(key, static_cast<double>(value));
}

void DictionarySettingsStore::setObject(std::string_view key,
                                        const std::optional<SettingsValue>& value) {
  write(key, value);
}

// Returns a copy, unaffected by a later `replaceDomain`. A domain that exists but is empty gives
// an empty dictionary, not none.
std::optional<SettingsDictionary> DictionarySettingsStore::domain(std::string_view name) const {
  std::lock_guard lock(mutex_);
  const auto found = domains_.find(name);
  if (found == domains_.end()) return std::nullopt;
  return found->second;
}

SettingsDictionary DictionarySettingsStore::snapshot() const {
  std::lock_guard lock(mutex_);
  return values_;
}

// The value is copied before the lock is released, because a write could change or erase the entry
// right after.
std::optional<SettingsValue> DictionarySettingsStore::rawValue(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto found = values_.find(key);
  if (found == values_.end()) return std::nullopt;
  return found->second;
}

// Drops every earlier value. It takes only `mutex_`, so a subclass can call it from inside
// `didWrite`.
void DictionarySettingsStore::replaceContents(SettingsDictionary contents) {
  std::lock_guard lock(mutex_);
  values_ = std::move(contents);
}

void DictionarySettingsStore::replaceDomain(std::string name, SettingsDictionary contents) {
  std::lock_guard lock(mutex_);
  domains_[std::move(name)] = std::move(contents);
}

void DictionarySettingsStore::write(std::string_view key,
                                    const std::optional<SettingsValue>& value) {
  // Held until `didWrite` returns, which keeps reports in the order of the changes. The mutex is
  // not recursive, so `didWrite` must not call a setter of the same store.
  std::lock_guard writeLock(writeMutex_);
  SettingsDictionary contents;
  {
    std::lock_guard lock(mutex_);
    if (value) {
      // The new value may be of another kind than the old one; an integer key can become a text.
      values_.insert_or_assign(std::string(key), *value);
    } else if (const auto found = values_.find(key); found != values_.end()) {
      // Removing a missing key changes nothing, yet `didWrite` still runs.
      values_.erase(found);
    }
    // Copied under the same lock as the change, so the contents reported include exactly this
    // write and those before it.
    contents = values_;
  }
  didWrite(key, value, contents);
}

}  // namespace tavrin::platform
