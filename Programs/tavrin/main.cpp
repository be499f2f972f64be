// tavrin: the menu-bar application on the Linux desktop.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTextStream>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Logging/Logging.h"
#include "Platform/linux/BundleLayout.h"
#include "Platform/qt/IconArtwork.h"
#include "Platform/qt/QtMainQueueDriver.h"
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

// Triggers the first action of any menu with that title, as a click on the item does.
void chooseMenuItem(const QString& title) {
  for (QWidget* widget : QApplication::allWidgets()) {
    auto* menu = qobject_cast<QMenu*>(widget);
    if (menu == nullptr) continue;
    for (QAction* action : menu->actions()) {
      if (action->text() == title && action->isEnabled()) {
        action->trigger();
        return;
      }
    }
  }
  std::fprintf(stderr, "tavrin: no menu item \"%s\" to choose\n", title.toUtf8().constData());
}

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
  const auto menuItemToChoose = programs::takeMenuItemToChoose();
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
  if (menuItemToChoose) {
    QTimer::singleShot(
        2000, [title = QString::fromStdString(*menuItemToChoose)] { chooseMenuItem(title); });
  }
  const int status = QApplication::exec();
  // The delegate goes first, its device registrars with it; the input devices go on until the
  // platform goes.
  platform.stopContactFrames();
  return status;
}
