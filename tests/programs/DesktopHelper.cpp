// tavrin-test-desktop: what the desktop tests need of the X server that the shell tools lack.
//   tavrin-test-desktop screenshot OUTPUT.png   the whole screen of $DISPLAY as a PNG file
//   tavrin-test-desktop wait-for-tray SECONDS   waits until a tray takes icons (exit 1 if none)
#include <QApplication>
#include <QElapsedTimer>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <cstdio>
#include <string>

namespace {

int usage() {
  std::fputs(
      "usage: tavrin-test-desktop screenshot OUTPUT.png\n"
      "       tavrin-test-desktop wait-for-tray SECONDS\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const std::string command = argv[1];
  QApplication app(argc, argv);
  if (command == "screenshot") {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr || !screen->grabWindow(0).save(QString::fromLocal8Bit(argv[2]), "PNG")) {
      std::fprintf(stderr, "tavrin-test-desktop: cannot save %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  if (command == "wait-for-tray") {
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 limit = std::stoll(argv[2]) * 1000;
    while (!QSystemTrayIcon::isSystemTrayAvailable()) {
      if (elapsed.elapsed() > limit) return 1;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      QThread::msleep(50);
    }
    return 0;
  }
  return usage();
}
