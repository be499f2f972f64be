#pragma once

#include <QStringList>
#include <QTranslator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tavrin::qt_ui {

// The string tables through Qt's translation machinery: each table is a translation context
// whose source texts are the keys, compiled from the interface resources' ".ts" files into the
// program. The table's texts are English; a translation for the user's language would be loaded
// the same way. A key without a text gives itself back.
//
// A platform's wording (`words`, compiled from Platform/qt/Words/) goes over the resource's texts:
// the same keys, the same contexts (the string tables, "Alerts", "Menus" and each interface
// resource's controller), the platform's own words.
class QtStringTable {
 public:
  // Loads the compiled tables, then the named wordings, and installs them in the application.
  explicit QtStringTable(const QStringList& words = {});
  ~QtStringTable();
  QtStringTable(const QtStringTable&) = delete;
  QtStringTable& operator=(const QtStringTable&) = delete;

  std::string localizedString(std::string_view key, std::string_view table) const;
  bool loaded() const { return !translators_.empty(); }

 private:
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace tavrin::qt_ui
