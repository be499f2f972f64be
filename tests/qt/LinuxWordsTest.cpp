// Everything the Linux programs show, in the Linux wording: the windows and menus of the interface
// resources, every alert the engine's traces record, the string table's texts, the permission
// instructions, the manual pages and the desktop entry.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QRegularExpression>
#include <QXmlStreamReader>
#include <filesystem>
#include <fstream>

#include "Platform/linux/input/InputPermission.h"
#include "Platform/qt/QtApplication.h"
#include "Platform/qt/QtDialogs.h"
#include "Platform/qt/QtStringTable.h"
#include "nlohmann/json.hpp"

namespace tavrin::qt_ui {
namespace {

// Words of the other platform, and of keys a Linux session cannot read.
const QRegularExpression kOtherPlatform(
    QStringLiteral("System Preferences|System Settings|Accessibility|menu bar|Private Framework|"
                   "macOS|Security &(amp;)? Privacy|x-apple|&amp;|\\bFn\\b|\\bFinder\\b|"
                   "\\bDock\\b|Command key|⌘"));

// One text to check. `where` only names its origin in the failure message; the pattern is applied
// to `text` alone.
struct Shown {
  QString where;
  QString text;
};

void expectLinuxWords(const std::vector<Shown>& shown) {
  // An empty list would pass without checking anything, for instance when a folder or resource
  // yields no texts.
  ASSERT_FALSE(shown.empty());
  for (const Shown& s : shown) {
    const QRegularExpressionMatch match = kOtherPlatform.match(s.text);
    // Expectations rather than assertions, so one run lists every offending text along with the
    // words that matched.
    EXPECT_FALSE(match.hasMatch()) << s.where.toStdString() << ": \"" << s.text.toStdString()
                                   << "\" says \"" << match.captured().toStdString() << "\"";
  }
}

const QString kResources = QStringLiteral(TAVRIN_RESOURCE_DIR);

// Members are constructed in the order declared, so the Linux string table exists before the
// application and is destroyed after it.
class LinuxWordsTest : public ::testing::Test {
 protected:
  QtStringTable words{QStringList{QStringLiteral("Linux")}};
  QtApplication application{kResources};
};

TEST_F(LinuxWordsTest, WindowsAndMenus) {
  std::vector<Shown> shown;
  // Pairs of resource and controller identifier. A new window has to be added here to be checked,
  // unlike the menus further down, whose outlets are read from the resource itself.
  const std::pair<const char*, const char*> windows[] = {{"Main", "PrefsWindowController"},
                                                         {"Main", "AccessibilityWindowController"},
                                                         {"About", "AboutWindowController"}};
  for (const auto& [resource, identifier] : windows) {
    // The controller must be instantiated before the lookup by identifier on the next line can
    // return it.
    ASSERT_NE(application.instantiateController(resource, identifier), nullptr) << identifier;
    QWidget* top = application.controller(identifier)->widget();
    const QString where = QString::fromUtf8(identifier);
    shown.push_back({where + " title", top->windowTitle()});
    // Hidden ones too: the controllers show some of them on one system or another.
    for (QWidget* widget : top->findChildren<QWidget*>()) {
      // Object names are the outlet names of the resource, so a failure reads like
      // "PrefsWindowController/versionButton".
      const QString at = where + "/" + widget->objectName();
      if (!widget->toolTip().isEmpty()) shown.push_back({at + " tooltip", widget->toolTip()});
      if (auto* label = qobject_cast<QLabel*>(widget)) shown.push_back({at, label->text()});
      if (auto* button = qobject_cast<QAbstractButton*>(widget))
        shown.push_back({at, button->text()});
      if (auto* line = qobject_cast<QLineEdit*>(widget)) shown.push_back({at, line->text()});
      if (auto* group = qobject_cast<QGroupBox*>(widget)) shown.push_back({at, group->title()});
      if (auto* combo = qobject_cast<QComboBox*>(widget)) {
        // All entries of the list, not just the current one, which is all that the widget itself
        // displays.
        for (int i = 0; i < combo->count(); ++i) shown.push_back({at, combo->itemText(i)});
      }
      // Entries that a widget carries as actions, such as those of a tool bar, are not covered by
      // the casts above.
      for (QAction* action : widget->actions()) {
        shown.push_back({at + "/" + action->objectName(), action->text()});
        // Qt derives an action's tooltip from its text when none is set, so this often repeats the
        // text and does no harm.
        shown.push_back({at + "/" + action->objectName() + " tooltip", action->toolTip()});
      }
    }
  }
  // The file is parsed here only to learn the outlets; the texts are taken from the menus that the
  // application built, as the user would see them.
  QFile menusFile(kResources + "/Main/Menus.json");
  ASSERT_TRUE(menusFile.open(QIODevice::ReadOnly));
  platform::MenuResource* menus = application.menus("Main");
  ASSERT_NE(menus, nullptr);
  for (const QJsonValue& description :
       QJsonDocument::fromJson(menusFile.readAll()).object().value("menus").toArray()) {
    const std::string outlet = description.toObject().value("outlet").toString().toStdString();
    // The cast gives null both for an outlet without a menu and for a menu of another type; the
    // assertion below stops the test in either case.
    auto* menu = dynamic_cast<QtMenu*>(menus->menu(outlet));
    ASSERT_NE(menu, nullptr) << outlet;
    for (QAction* action : menu->qmenu().actions()) {
      shown.push_back({QString::fromStdString("menu " + outlet), action->text()});
    }
  }
  expectLinuxWords(shown);
}

// Every alert the engine shows in the reviewed traces, through the Linux dialogs.
TEST_F(LinuxWordsTest, Alerts) {
  std::vector<Shown> shown;
  QtDialogs dialogs;
  // The sheets need a window to sit on; the preferences window serves for all the alerts.
  ASSERT_NE(application.instantiateController("Main", "PrefsWindowController"), nullptr);
  platform::Window& window = application.controller("PrefsWindowController")->window();
  for (const char* folder : {"tests/traces", "examples"}) {
    for (const auto& file :
         std::filesystem::directory_iterator(std::filesystem::path(TAVRIN_SOURCE_DIR) / folder)) {
      // Only the expected outputs are read; the other files in the two folders are passed over.
      if (!file.path().string().ends_with(".expected.jsonl")) continue;
      std::ifstream in(file.path());
      std::string line;
      while (std::getline(in, line)) {
        // With exceptions turned off, a line that does not parse gives a discarded value, which is
        // not an object and is skipped by the next check.
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        if (!record.is_object() || !record.contains("alert")) continue;
        const nlohmann::json& alert = record["alert"];
        platform::Alert shownAlert;
        shownAlert.messageText = alert.value("title", "");
        shownAlert.informativeText = alert.value("message", "");
        for (const auto& button : alert["buttons"]) shownAlert.buttons.push_back(button);
        // A sheet returns at once, so the loop can read the box's texts after the dialogs have
        // worded them. A modal run would wait for a button to be pressed.
        dialogs.beginSheetModal(shownAlert, window);
        QMessageBox* box = dialogs.lastSheet();
        ASSERT_NE(box, nullptr);
        const QString where = QString::fromStdString(file.path().filename().string());
        shown.push_back({where, box->text()});
        shown.push_back({where, box->informativeText()});
        for (QAbstractButton* button : box->buttons()) shown.push_back({where, button->text()});
        // Closed before the next alert is put up, so that the sheets do not pile up on the one
        // window.
        box->close();
      }
    }
  }
  expectLinuxWords(shown);
}

TEST_F(LinuxWordsTest, StringTablePermissionInstructionsManualPagesAndDesktopEntry) {
  std::vector<Shown> shown;
  QFile table(kResources + "/Strings/Main.ts");
  ASSERT_TRUE(table.open(QIODevice::ReadOnly));
  QXmlStreamReader xml(&table);
  while (!xml.atEnd()) {
    // The source elements hold the keys of the table. Reading the element's text moves the reader
    // on to its end tag, so the loop continues behind it.
    if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("source")) {
      // Shown in a window, or in a sheet, where the dialogs put the alerts' wording on it.
      const std::string text = words.localizedString(xml.readElementText().toStdString(), "Main");
      // The result of the first lookup is the key of the second. Where the "Alerts" context has no
      // entry, translate returns the text unchanged, so texts that never appear in an alert pass
      // through as they are.
      shown.push_back(
          {QStringLiteral("string table"), QCoreApplication::translate("Alerts", text.c_str())});
    }
  }
  // No path here exists, so neither the device nodes nor the service's socket can be found and the
  // object has instructions to give. The result does not depend on the machine running the test.
  const linux_os::InputPermission noAccess("/nonexistent/uinput", {"/nonexistent/event7"},
                                           "/nonexistent/tavrin-inputd.socket", {});
  shown.push_back({QStringLiteral("permission"), QString::fromStdString(noAccess.instructions())});
  for (const char* file :
       {"Programs/share/tavrin.1", "Programs/share/TavrinLauncher.1", "Programs/share/tavrin-sim.1",
        "Programs/share/com.brackwell.Tavrin.desktop"}) {
    QFile page(QStringLiteral(TAVRIN_SOURCE_DIR "/") + file);
    if (!page.open(QIODevice::ReadOnly)) continue;  // moved or renamed: checked where it is
    // Split into lines so that a failure quotes the one line at fault instead of the whole page.
    for (const QString& line : QString::fromUtf8(page.readAll()).split('\n')) {
      shown.push_back({QString::fromUtf8(file), line});
    }
  }
  expectLinuxWords(shown);
}

}  // namespace
}  // namespace tavrin::qt_ui
