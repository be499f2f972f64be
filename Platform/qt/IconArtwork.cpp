/*
 * Turns SVG drawings into icons by rendering each one at a fixed set of pixel sizes and collecting
 * the results in a QIcon. For inked images the rendering serves only as a mask, which is filled
 * with the ink given; the application icon keeps its own colours.
 */
#include "Platform/qt/IconArtwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QSvgRenderer>

namespace tavrin::qt_ui {
namespace {

QByteArray contentsOf(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QImage render(QSvgRenderer& renderer, int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

}  // namespace

QIcon IconArtwork::inked(const QString& svgPath, const QColor& ink) {
  QSvgRenderer renderer(contentsOf(svgPath));
  // An unreadable file arrives here as empty data and gives a null icon.
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
    QImage image = render(renderer, size);
    QPainter painter(&image);
    // SourceIn scales the ink by the alpha already there: under an opaque ink, an edge pixel of
    // alpha 128 keeps 128.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), ink);
    painter.end();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

QColor IconArtwork::paletteInk() {
  return QGuiApplication::palette().color(QPalette::Active, QPalette::WindowText);
}

QIcon IconArtwork::applicationIcon() {
  QSvgRenderer renderer(contentsOf(QStringLiteral(":/tavrin/AppIcon.svg")));
  QIcon icon;
  for (const int size : {16, 24, 32, 48, 64, 128, 256}) {
    icon.addPixmap(QPixmap::fromImage(render(renderer, size)));
  }
  return icon;
}

}  // namespace tavrin::qt_ui
