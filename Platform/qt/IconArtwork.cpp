/*
 * Rasterises SVG artwork into icons holding pixmaps of several fixed sizes. The inked variants
 * first render the image and then replace its colours, keeping the alpha; the panel icon stacks
 * two such tintings and may be wrapped in an engine that also reports a theme name. An unreadable
 * file yields empty bytes, which the renderer rejects, and the inked variants then return a null
 * icon.
 */
#include "Platform/qt/IconArtwork.h"

#include <QFile>
#include <QGuiApplication>
#include <QIconEngine>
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
  // A new QImage holds uninitialised pixels, so it is cleared before drawing.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  renderer.render(&painter);
  return image;
}

// An icon of drawn pixmaps that also answers to a theme name: the StatusNotifierItem sends the name
// and the pixmaps both.
class NamedIconEngine : public QIconEngine {
 public:
  NamedIconEngine(QIcon icon, QString name) : icon_(std::move(icon)), name_(std::move(name)) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    icon_.paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return icon_.pixmap(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return icon_.availableSizes(mode, state);
  }
  QString iconName() override { return name_; }
  QString key() const override { return QStringLiteral("tavrin-named"); }
  // The copy keeps the name along with the icon, so copies of the QIcon that detach still report
  // it.
  QIconEngine* clone() const override { return new NamedIconEngine(icon_, name_); }

 private:
  QIcon icon_;
  QString name_;
};

// The image's shape alone, filled with one colour.
QImage tinted(QSvgRenderer& renderer, int size, const QColor& colour) {
  QImage image = render(renderer, size);
  QPainter painter(&image);
  // SourceIn scales the fill by the alpha already there: clear pixels stay clear, and a
  // half-covered edge pixel gets the colour at half strength.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), colour);
  return image;
}

}  // namespace

QIcon IconArtwork::panelIcon(const QString& svgPath, const QColor& ink, const QString& themeName) {
  QSvgRenderer renderer(contentsOf(svgPath));
  if (!renderer.isValid()) return {};
  // Black ink has lightness 0 and gets a white halo; white ink has 255 and gets a black one. Alpha
  // 150 of 255 leaves the halo partly see-through.
  const QColor halo = ink.lightness() < 128 ? QColor(255, 255, 255, 150) : QColor(0, 0, 0, 150);
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
    const QImage shape = tinted(renderer, size, ink);
    const QImage haloShape = tinted(renderer, size, halo);
    // The halo a pixel around the shape, the ink over it.
    QImage combined(size, size, QImage::Format_ARGB32_Premultiplied);
    combined.fill(Qt::transparent);
    QPainter final(&combined);
    // Four copies shifted by one pixel spread the shape left, right, up and down; the ink drawn
    // last covers the middle, leaving the rim.
    for (const QPoint offset : {QPoint(-1, 0), QPoint(1, 0), QPoint(0, -1), QPoint(0, 1)}) {
      final.drawImage(offset, haloShape);
    }
    final.drawImage(0, 0, shape);
    // Painting is ended before the image is read for the pixmap.
    final.end();
    icon.addPixmap(QPixmap::fromImage(combined));
  }
  // The QIcon takes ownership of the engine.
  return themeName.isEmpty() ? icon : QIcon(new NamedIconEngine(icon, themeName));
}

QIcon IconArtwork::inked(const QString& svgPath, const QColor& ink) {
  QSvgRenderer renderer(contentsOf(svgPath));
  if (!renderer.isValid()) return {};
  QIcon icon;
  for (const int size : {16, 22, 24, 32, 44, 48, 64}) {
    // Each size is drawn from the vector source, not scaled from another pixmap, so small sizes
    // stay sharp.
    icon.addPixmap(QPixmap::fromImage(tinted(renderer, size, ink)));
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
