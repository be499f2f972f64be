#include "Platform/qt/IconArtwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace tavrin::qt_ui {
namespace {

QByteArray resource(const char* path) {
  QFile file(QString::fromLatin1(path));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QIcon render(const QByteArray& svg, std::initializer_list<int> sizes) {
  QSvgRenderer renderer(svg);
  QIcon icon;
  for (const int size : sizes) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

}  // namespace

QIcon IconArtwork::statusIcon(const QColor& ink) {
  QByteArray svg = resource(":/tavrin/icons/status-icon.svg");
  svg.replace("#000000", ink.name(QColor::HexRgb).toLatin1());
  return render(svg, {16, 22, 24, 32, 44, 48, 64});
}

QColor IconArtwork::paletteInk() {
  return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QIcon IconArtwork::applicationIcon() {
  return render(resource(":/tavrin/icons/app-icon.svg"), {16, 24, 32, 48, 64, 128, 256});
}

}  // namespace tavrin::qt_ui
