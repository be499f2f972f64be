// tavrin: the menu-bar application on the Linux desktop.
#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTextStream>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/linux/system/BundleLayout.h"
#include "Platform/qt/IconArtwork.h"
#include "Platform/qt/QtApplication.h"
#include "Platform/qt/QtMainQueueDriver.h"
#include "Platform/qt/QtMenus.h"
#include "Platform/qt/QtWindowController.h"
#include "Platform/qt/SingleInstance.h"
#include "Programs/CommandLine.h"
#include "Programs/LinuxPlatform.h"
#include "Programs/MainQueueDriving.h"
#include "Programs/QtInterface.h"
#include "Tavrin/AppDelegate.h"

namespace {

constexpr tavrin::programs::ProgramDescription kTavrin = {
    "tavrin",
    "usage: tavrin [--help | --version]\n"
    "\n"
    "Gives trackpads and multi-touch mice a middle mouse button: the gesture chosen in the\n"
    "preferences becomes a middle click in the application under the pointer. Tavrin lives in\n"
    "the panel's tray; starting it again while it runs opens its menu or preferences.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "\n"
    "Settings: ~/.config/tavrin/com.brackwell.Tavrin.json. Log: ~/.local/share/Tavrin/tavrin.log.\n"
    "See tavrin(1).\n"};

// Writes where the controls of each window shown and the entries of each list opened are, one
// JSON record a line, for a driver of the interface (xdotool) in test set-ups: {"geometry": {"id",
// "outlets": {name: {x, y, width, height}} in the window's coordinates, "texts": {name: text}
// of its text fields}} and {"menuGeometry": {"entries": {title: {x, y, width, height}}}} on the
// screen. The records are those of tavrin-sim-qt's --describe-controls, with the texts added.
class ControlsDescriber {
 public:
  ControlsDescriber(QString path, tavrin::qt_ui::QtApplication& application)
      : application_(application), file_(std::move(path)) {
    application.setShownHandler([this](tavrin::qt_ui::QtWindowController& window) {
      QJsonObject outlets;
      QJsonObject texts;
      for (const auto& [outlet, rect] : window.controlGeometry()) {
        outlets[QString::fromStdString(outlet)] = box(rect);
        if (const tavrin::platform::TextField* field = window.textField(outlet))
          texts[QString::fromStdString(outlet)] = QString::fromStdString(field->text());
      }
      const QJsonObject described{{"id", QString::fromStdString(window.identifier())},
                                  {"outlets", outlets},
                                  {"texts", texts}};
      write(QJsonObject{{"geometry", described}});
    });
    tavrin::qt_ui::setEntriesOpenedHandler([this](const tavrin::qt_ui::OpenedEntries& opened) {
      QJsonObject entries;
      for (const auto& [title, rect] : opened) entries[QString::fromStdString(title)] = box(rect);
      write(QJsonObject{{"menuGeometry", QJsonObject{{"entries", entries}}}});
    });
  }
  ~ControlsDescriber() {
    application_.setShownHandler(nullptr);
    tavrin::qt_ui::setEntriesOpenedHandler(nullptr);
  }
  ControlsDescriber(const ControlsDescriber&) = delete;
  ControlsDescriber& operator=(const ControlsDescriber&) = delete;

 private:
  static QJsonObject box(const QRect& rect) {
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
  }
  void write(const QJsonObject& record) {
    if (!file_.open(QIODevice::Append)) return;
    file_.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    file_.close();
  }

  tavrin::qt_ui::QtApplication& application_;
  QFile file_;
};

// Writes the item titles of every menu that opens to a file (test set-ups).
class ShownMenusRecorder : public QObject {
 public:
  explicit ShownMenusRecorder(QString path) : file_(std::move(path)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu != nullptr && event->type() == QEvent::Show && file_.open(QIODevice::Append)) {
      QTextStream out(&file_);
      for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) out << action->text() << '\n';
      }
      out << '\n';
      out.flush();
      file_.close();
    }
    return false;
  }

 private:
  QFile file_;
};

int usageError(const std::string& argument) {
  std::fprintf(stderr, "tavrin: unknown argument '%s'\n%s", argument.c_str(), kTavrin.usage);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  if (const auto status =
          programs::answerInformationRequest(kTavrin, std::vector<std::string>(argv, argv + argc)))
    return *status;

  QApplication app(argc, argv);  // takes Qt's own options (-platform, -display) out of argv
  QApplication::setApplicationName(QStringLiteral("Tavrin"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
  QApplication::setApplicationVersion(QString::fromLatin1(programs::programVersion()));
  QApplication::setDesktopFileName(QStringLiteral("com.brackwell.Tavrin"));
  QApplication::setQuitOnLastWindowClosed(false);  // a menu-bar application has no main window
  QApplication::setWindowIcon(qt_ui::IconArtwork::applicationIcon());
  const std::vector<std::string> arguments(argv, argv + argc);
  if (arguments.size() > 1) return usageError(arguments[1]);
  const auto controlsFile = programs::takeDescribeControlsFile();
  std::unique_ptr<ShownMenusRecorder> shownMenus;
  if (const auto path = programs::takeShownMenusFile()) {
    shownMenus = std::make_unique<ShownMenusRecorder>(QString::fromStdString(*path));
    app.installEventFilter(shownMenus.get());
  }

  const auto self = linux_os::BundleLayout::runningProgramPath();
  if (!self) {
    std::fputs("tavrin: cannot read its own location from /proc/self/exe\n", stderr);
    return 1;
  }
  const auto layout = linux_os::BundleLayout::aroundProgram(*self);

  qt_ui::SingleInstance instance(QStringLiteral("tavrin"));
  switch (instance.claim()) {
    case qt_ui::SingleInstance::Claim::reopenSent:
      return 0;  // the running one shows itself
    case qt_ui::SingleInstance::Claim::failed:
      std::fputs("tavrin: cannot tell whether another instance runs; going on\n", stderr);
      break;
    case qt_ui::SingleInstance::Claim::first:
      break;
  }

  programs::QtInterface interface(
      QString::fromStdString(layout.applicationBundle + "/Contents/Resources"),
      [](const std::string& text) { TAVRIN_LOG_WARNING(text); });
  std::unique_ptr<ControlsDescriber> controls;
  if (controlsFile) {
    controls = std::make_unique<ControlsDescriber>(QString::fromStdString(*controlsFile),
                                                   interface.qtApplication());
  }
  programs::LinuxPlatform platform(
      {programs::LinuxPlatform::Program::application, arguments, layout, programs::programVersion(),
       programs::programCopyright(), programs::assumeInputAccessRequested()},
      interface);
  platform::installPlatform(&platform);
  qt_ui::QtMainQueueDriver driver(programs::drivenByQt(platform.threadDispatch().mainQueue()));

  // One line per start in the journal, where the user looks first ("journalctl -t Tavrin").
  platform.systemLog().write(
      platform::SystemLogLevel::info,
      std::string("com-brackwell-Tavrin Tavrin ") + programs::programVersion() + " started");

  AppDelegate delegate(platform);
  instance.setReopenHandler([&delegate] { delegate.applicationShouldHandleReopen(); });
  platform.threadDispatch().mainQueue().async(
      [&delegate] { delegate.applicationDidFinishLaunching(); });
  const int status = QApplication::exec();
  // The delegate goes first, its device registrars with it; the input devices go on until the
  // platform goes.
  platform.stopContactFrames();
  return status;
}
