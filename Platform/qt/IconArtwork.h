#pragma once

#include <QColor>
#include <QIcon>

namespace tavrin::qt_ui {

// The program's own artwork, drawn from the SVG files of the resources.
class IconArtwork {
 public:
  // The status icon in one ink colour, so that it reads on light and dark panels alike when the
  // ink is the panel's text colour.
  static QIcon statusIcon(const QColor& ink);
  // The ink for the current palette: its window-text colour.
  static QColor paletteInk();
  static QIcon applicationIcon();
};

}  // namespace tavrin::qt_ui
