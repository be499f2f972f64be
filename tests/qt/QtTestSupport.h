#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPalette>
#include <QString>
#include <QWidget>
#include <vector>

namespace tavrin::test {

// The light palette the screenshots are taken in, independent of the machine's theme.
inline QPalette productPalette() {
  QPalette palette;
  palette.setColor(QPalette::Window, QColor(0xf4, 0xf5, 0xf7));
  palette.setColor(QPalette::WindowText, QColor(0x1f, 0x23, 0x28));
  palette.setColor(QPalette::Base, Qt::white);
  palette.setColor(QPalette::AlternateBase, QColor(0xee, 0xf0, 0xf3));
  palette.setColor(QPalette::Text, QColor(0x1f, 0x23, 0x28));
  palette.setColor(QPalette::Button, QColor(0xfb, 0xfb, 0xfc));
  palette.setColor(QPalette::ButtonText, QColor(0x1f, 0x23, 0x28));
  palette.setColor(QPalette::Highlight, QColor(0x2f, 0x6f, 0xde));
  palette.setColor(QPalette::HighlightedText, Qt::white);
  palette.setColor(QPalette::ToolTipBase, QColor(0xff, 0xff, 0xe8));
  palette.setColor(QPalette::ToolTipText, Qt::black);
  palette.setColor(QPalette::PlaceholderText, QColor(0x80, 0x86, 0x8e));
  palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9a, 0x9f, 0xa6));
  palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9a, 0x9f, 0xa6));
  palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9a, 0x9f, 0xa6));
  return palette;
}

// The folder in the build tree that screenshots go to.
inline QString screensDirectory() {
  const QString dir = QStringLiteral(TAVRIN_SCREENS_DIR);
  QDir().mkpath(dir);
  return dir;
}

// Whether the image shows something: more than one colour over a fair share of its pixels.
inline bool isBlank(const QImage& image) {
  if (image.isNull() || image.width() < 8 || image.height() < 8) return true;
  const QRgb first = image.pixel(0, 0);
  int differing = 0;
  for (int y = 0; y < image.height(); y += 2) {
    for (int x = 0; x < image.width(); x += 2) differing += image.pixel(x, y) != first ? 1 : 0;
  }
  return differing < 20;
}

// Writes screens/NAME.png and checks that what was written reads back and is not blank.
inline void saveScreen(const QImage& image, const QString& name) {
  const QString path = screensDirectory() + "/" + name + ".png";
  ASSERT_TRUE(image.save(path)) << path.toStdString();
  EXPECT_FALSE(isBlank(QImage(path))) << path.toStdString();
}

// A window's picture with its frame: what the user sees of it, without the window manager's
// title bar.
inline QImage windowPicture(QWidget& window) {
  return window.grab().toImage();
}

// Windows as they stand on a desktop, each under a plain title bar with its title, for
// screenshots of several windows at once (the offscreen platform has no window manager).
inline QImage desktopPicture(const std::vector<QWidget*>& windows) {
  constexpr int kTitleBar = 28;
  constexpr int kMargin = 28;
  QRect all;
  for (QWidget* window : windows) {
    all = all.united(
        QRect(window->pos() - QPoint(0, kTitleBar), window->size() + QSize(0, kTitleBar)));
  }
  all.adjust(-kMargin, -kMargin, kMargin, kMargin);
  QImage picture(all.size(), QImage::Format_RGB32);
  QLinearGradient backdrop(0, 0, 0, all.height());
  backdrop.setColorAt(0, QColor(0x4a, 0x5d, 0x7a));
  backdrop.setColorAt(1, QColor(0x2e, 0x3b, 0x52));
  QPainter painter(&picture);
  painter.fillRect(picture.rect(), backdrop);
  painter.setRenderHint(QPainter::Antialiasing);
  for (QWidget* window : windows) {
    const QRect frame(window->pos() - all.topLeft() - QPoint(0, kTitleBar),
                      window->size() + QSize(0, kTitleBar));
    for (int i = 1; i <= 6; ++i) {
      painter.fillRect(frame.adjusted(-i + 3, -i + 5, i + 3, i + 5), QColor(0, 0, 0, 10));
    }
    const QRect bar(frame.topLeft(), QSize(frame.width(), kTitleBar));
    painter.fillRect(bar, QColor(0xe9, 0xeb, 0xee));
    painter.setPen(QColor(0x2b, 0x30, 0x36));
    QFont font = painter.font();
    font.setBold(true);
    painter.setFont(font);
    painter.drawText(bar, Qt::AlignCenter, window->windowTitle());
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xc9, 0xcd, 0xd3));
    painter.drawEllipse(QPointF(bar.right() - 16, bar.center().y() + 0.5), 6, 6);
    painter.drawImage(frame.topLeft() + QPoint(0, kTitleBar), window->grab().toImage());
    painter.setPen(QColor(0x1f, 0x24, 0x2b));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(QRectF(frame).adjusted(-0.5, -0.5, 0.5, 0.5));
  }
  painter.end();
  return picture;
}

}  // namespace tavrin::test
