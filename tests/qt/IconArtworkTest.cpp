/*
 * Renders the icons into images and judges them by their pixels: which colours the opaque ones
 * carry, and how many differ clearly in brightness from the panel behind them. The installed
 * symbolic icon is also read as SVG text. A last test paints the icons onto one sheet and saves it
 * as a picture.
 */
#include "Platform/qt/IconArtwork.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <cstdlib>
#include <set>

#include "tests/qt/QtTestSupport.h"

namespace tavrin::qt_ui {
namespace {

QString statusTemplate() {
  return QStringLiteral(TAVRIN_RESOURCE_DIR "/Images/StatusTemplate.svg");
}

// The colours the icon's opaque pixels carry.
std::set<QRgb> inkOf(const QIcon& icon, int size) {
  // ARGB32 is not premultiplied, so the colour bits can be compared with the ink directly.
  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QRgb pixel = image.pixel(x, y);
      // Smoothed edges are partly transparent and would add rounded colours, so only full alpha
      // counts. The mask then drops the alpha byte, as the test does with the expected ink.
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
      // An icon that draws nothing is reported here, with the size it failed at.
      ASSERT_FALSE(colours.empty()) << size;
      EXPECT_EQ(colours, std::set<QRgb>{ink.rgb() & 0xffffff}) << "monochrome at " << size;
    }
  }
}

// How many of the icon's pixels stand out from the panel's colour once drawn on it.
int visibleOn(const QIcon& icon, const QColor& panel, int size) {
  QImage image(size, size, QImage::Format_ARGB32);
  image.fill(panel);
  QPainter painter(&image);
  painter.drawPixmap(0, 0, icon.pixmap(size, size));
  painter.end();
  int visible = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      // A difference in grey of more than 90 out of 255 counts. The dark ink has grey 34: on the
      // light panel (244) it differs by 210 and counts, on the dark one (39) by 5 and does not.
      if (std::abs(qGray(image.pixel(x, y)) - qGray(panel.rgb())) > 90) ++visible;
    }
  }
  return visible;
}

TEST(IconArtworkTest, ThePanelIconReadsOnLightAndDarkPanelsAndCarriesTheThemeName) {
  const QColor panels[] = {QColor(0xf4, 0xf5, 0xf7), QColor(0x24, 0x27, 0x2e)};
  // A palette that does not match the panel is the usual case: the panel is the desktop's.
  for (const QColor ink : {QColor(0x1f, 0x23, 0x28), QColor(0xf0, 0xf0, 0xf0)}) {
    const QIcon icon =
        IconArtwork::panelIcon(statusTemplate(), ink, "com.brackwell.Tavrin-symbolic");
    EXPECT_EQ(icon.name(), "com.brackwell.Tavrin-symbolic") << "the StatusNotifierItem's name";
    for (const QColor& panel : panels) {
      for (const int size : {16, 22}) {
        // At least 32 pixels at size 16 and 44 at size 22, for both inks on both panels. The dark
        // ink alone could not reach that on the dark panel, nor the light ink on the light one.
        EXPECT_GE(visibleOn(icon, panel, size), size * 2)
            << "ink " << ink.name().toStdString() << " on " << panel.name().toStdString() << " at "
            << size;
      }
    }
  }
}

// The installed symbolic icon: filled shapes only, which a desktop recolours whole (a stroked
// outline would be filled in).
TEST(IconArtworkTest, TheInstalledSymbolicIconIsFilledShapesInOneColour) {
  QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/Programs/share/com.brackwell.Tavrin-symbolic.svg"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString svg = QString::fromUtf8(file.readAll());
  // A plain text search, so any mention of the word fails, attributes such as stroke-width
  // included.
  EXPECT_FALSE(svg.contains("stroke")) << "strokes";
  EXPECT_FALSE(svg.contains("fill=\"none\"")) << "unfilled shapes";
  const QIcon icon(file.fileName());
  // At least 60 of the 484 pixels must stand out, which also shows that Qt can load and draw the
  // file.
  EXPECT_GE(visibleOn(icon, QColor(0x24, 0x27, 0x2e), 22), 60) << "drawn";
}

TEST(IconArtworkTest, TheIconsAreDrawn) {
  // The sheet is 584 by 276: a light and a dark strip, each 144 wide, then the application icon
  // from x = 308 to 564 on a transparent ground.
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
