/*
 * Answers string lookups from a translation table and forwards the other bundle queries to a
 * wrapped bundle, so code that takes a platform::BundleInfo need not know where its texts come
 * from.
 */
#pragma once

#include "Platform/BundleInfo.h"
#include "Platform/qt/QtStringTable.h"

namespace tavrin::qt_ui {

// A bundle whose string tables are Qt's translations; everything else is the given bundle's.
class TranslatedBundleInfo : public platform::BundleInfo {
 public:
  TranslatedBundleInfo(const platform::BundleInfo& bundle, const QtStringTable& strings)
      : bundle_(bundle), strings_(strings) {}

  std::optional<std::string> infoValue(std::string_view key) const override {
    return bundle_.infoValue(key);
  }
  std::optional<std::string> bundleIdentifier() const override {
    return bundle_.bundleIdentifier();
  }
  std::string bundlePath() const override { return bundle_.bundlePath(); }
  std::string localizedString(std::string_view key, std::string_view table) const override {
    return strings_.localizedString(key, table);
  }

 private:
  // Both are held by reference, so the bundle and the table must outlive this object.
  const platform::BundleInfo& bundle_;
  const QtStringTable& strings_;
};

}  // namespace tavrin::qt_ui
