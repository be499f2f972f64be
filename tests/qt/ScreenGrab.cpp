// tavrin-screen-grab PATH: saves what the X display shows (the whole screen) as a PNG, for the
// desktop tests' screenshots.
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tavrin-screen-grab PATH\n");
    return 1;
  }
  const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
  return !screen.isNull() && screen.save(QString::fromLocal8Bit(argv[1])) ? 0 : 1;
}
