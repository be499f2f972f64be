#pragma once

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
class QtStringTable {
 public:
  // Loads the compiled tables and installs them in the application.
  QtStringTable();
  ~QtStringTable();
  QtStringTable(const QtStringTable&) = delete;
  QtStringTable& operator=(const QtStringTable&) = delete;

  std::string localizedString(std::string_view key, std::string_view table) const;
  bool loaded() const { return !translators_.empty(); }

 private:
  std::vector<std::unique_ptr<QTranslator>> translators_;
};

}  // namespace tavrin::qt_ui
