#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace tavrin::qt_ui {

// The program's artwork, drawn from the SVG files of the interface resources.
class IconArtwork {
 public:
  // The image in one ink, keeping only its shape, as the system draws a template image: with
  // the panel's text colour as the ink it reads on light and dark panels alike.
  static QIcon inked(const QString& svgPath, const QColor& ink);
  // The panel icon: the image in the ink with a thin halo of the opposite lightness, so that it
  // reads on a panel of either colour whatever the palette says, under the name of the installed
  // symbolic icon, which a StatusNotifierItem host draws in the panel's own colour instead.
  static QIcon panelIcon(const QString& svgPath, const QColor& ink, const QString& themeName);
  // The ink for the current palette: its window-text colour.
  static QColor paletteInk();
  // The application icon, compiled into the program.
  static QIcon applicationIcon();
};

}  // namespace tavrin::qt_ui
