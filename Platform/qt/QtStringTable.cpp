/*
 * Loads compiled translations from the program's resources, installs them in the application and
 * looks texts up by table and key. The lookup goes through the whole application's translators, so
 * it needs an application object.
 */
#include "Platform/qt/QtStringTable.h"

#include <QCoreApplication>
#include <QDir>

namespace tavrin::qt_ui {

QtStringTable::QtStringTable(const QStringList& words) {
  const auto install = [this](const QString& file, const QString& folder) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(file, folder)) return;
    // The application does not take ownership; `translators_` keeps the object alive until the
    // destructor has removed it.
    QCoreApplication::installTranslator(translator.get());
    translators_.push_back(std::move(translator));
  };
  for (const QString& file : QDir(QStringLiteral(":/tavrin/strings")).entryList({"*.qm"})) {
    install(file, QStringLiteral(":/tavrin/strings"));
  }
  // Installed last, so searched first.
  for (const QString& wording : words) install(wording + ".qm", QStringLiteral(":/tavrin/words"));
}

QtStringTable::~QtStringTable() {
  for (const auto& translator : translators_) QCoreApplication::removeTranslator(translator.get());
}

std::string QtStringTable::localizedString(std::string_view key, std::string_view table) const {
  // translate() needs null-terminated strings, which a string_view does not promise.
  const std::string context(table);
  const std::string source(key);
  const QString text = QCoreApplication::translate(context.c_str(), source.c_str());
  return text.isEmpty() ? source : text.toStdString();
}

}  // namespace tavrin::qt_ui
