/*
 * Draws the icons through IconArtwork and looks at the resulting pixels. One test reads back the
 * colours of the status icon at several sizes; the other lays the icons out on a sheet and saves
 * it to be looked at, without checking any pixel.
 */
#include "Platform/qt/IconArtwork.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <set>

#include "tests/qt/QtTestSupport.h"

namespace tavrin::qt_ui {
namespace {

QString statusTemplate() {
  return QStringLiteral(TAVRIN_RESOURCE_DIR "/Images/StatusTemplate.svg");
}

// The colours the icon's opaque pixels carry.
std::set<QRgb> inkOf(const QIcon& icon, int size) {
  // Converting to one known format makes the colour and alpha reads below independent of what the
  // pixmap used.
  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Half-transparent edge pixels are left out, as smoothing can round their colour. The mask
      // drops the alpha byte, so what is stored is plain RGB.
      if (qAlpha(pixel) == 255) colours.insert(pixel & 0xffffff);
    }
  }
  return colours;
}

TEST(IconArtworkTest, TheStatusIconIsDrawnInTheInkItIsGiven) {
  for (const QColor ink : {QColor(0x1f, 0x23, 0x28), QColor(0xf0, 0xf0, 0xf0)}) {
    SCOPED_TRACE(ink.name().toStdString());
    for (const int size : {16, 22, 32}) {
      const std::set<QRgb> colours = inkOf(IconArtwork::inked(statusTemplate(), ink), size);
      // A blank icon has no colours at all, so it is caught here with its size.
      ASSERT_FALSE(colours.empty()) << size;
      EXPECT_EQ(colours, std::set<QRgb>{ink.rgb() & 0xffffff}) << "monochrome at " << size;
    }
  }
}

TEST(IconArtworkTest, TheIconsAreDrawn) {
  // The sheet is 584 by 276: two strips of 144, light and dark, then the application icon from x =
  // 308 to 564 with 20 to spare.
  QImage sheet(4 * 72 + 256 + 40, 256 + 20, QImage::Format_ARGB32);
  sheet.fill(Qt::transparent);
  QPainter painter(&sheet);
  painter.fillRect(QRect(0, 0, 2 * 72, 276), QColor(0xf4, 0xf5, 0xf7));
  painter.fillRect(QRect(2 * 72, 0, 2 * 72, 276), QColor(0x24, 0x27, 0x2e));
  painter.drawPixmap(25, 40,
                     IconArtwork::inked(statusTemplate(), QColor(0x1f, 0x23, 0x28)).pixmap(22, 22));
  painter.drawPixmap(20, 120,
                     IconArtwork::inked(statusTemplate(), QColor(0x1f, 0x23, 0x28)).pixmap(44, 44));
  painter.drawPixmap(2 * 72 + 25, 40,
                     IconArtwork::inked(statusTemplate(), QColor(0xf0, 0xf0, 0xf0)).pixmap(22, 22));
  painter.drawPixmap(2 * 72 + 20, 120,
                     IconArtwork::inked(statusTemplate(), QColor(0xf0, 0xf0, 0xf0)).pixmap(44, 44));
  painter.drawPixmap(4 * 72 + 20, 10, IconArtwork::applicationIcon().pixmap(256, 256));
  painter.end();
  test::saveScreen(sheet, "icons");
}

}  // namespace
}  // namespace tavrin::qt_ui
