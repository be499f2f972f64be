/*
 * Shows a scene of circles and boxes in a plain widget. The setters store the background and
 * shapes and ask for a repaint, and paintEvent draws everything from that stored state. Scene
 * points and window origins are measured up from the bottom, so each is flipped to Qt's downward y
 * on the way in or out.
 */
#include "Platform/qt/QtViewerWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

namespace tavrin::qt_ui {
namespace {

QColor colorOf(platform::SceneColor color) {
  switch (color) {
    case platform::SceneColor::white:
      return Qt::white;
    case platform::SceneColor::lightGray:
      return QColor(0xaa, 0xaa, 0xaa);  // the scene toolkit's light gray, 2/3 white
    case platform::SceneColor::black:
      return Qt::black;
    case platform::SceneColor::clear:
      return Qt::transparent;
  }
  return Qt::transparent;
}

}  // namespace

QtViewerWindow::QtViewerWindow(DeviceName deviceName) : deviceName_(std::move(deviceName)) {
  setWindowTitle(tr("Touch Viewer"));
  // Qt then skips erasing the widget before a paint, which is why paintEvent starts by filling the
  // whole rectangle.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(60, 40);
}

void QtViewerWindow::setPreferredContentSize(platform::SceneSize size) {
  resize(static_cast<int>(std::lround(size.width)), static_cast<int>(std::lround(size.height)));
}

// A window already up keeps its place and is at most restored from minimized; a hidden one is
// moved to the inset corner each time it is shown.
void QtViewerWindow::showWindow() {
  if (QWidget::isVisible()) {
    if (isMinimized()) showNormal();
    return;
  }
  const QRect area = screen()->availableGeometry();
  move(area.topLeft() + QPoint(kFirstWindowInset, kFirstWindowInset));
  show();
}

int QtViewerWindow::screenBottom() const {
  const QRect area = screen()->availableGeometry();
  // One past the last row; QRect::bottom() would give one less and shift the origins by a pixel.
  return area.y() + area.height();
}

// The lower left corner of the frame, decorations included. With the screen's bottom at 1040, a
// frame 300 high at y = 100 gives 1040 - 400 = 640.
platform::ScenePoint QtViewerWindow::frameOrigin() const {
  const QRect frame = frameGeometry();
  return {static_cast<double>(frame.x()),
          static_cast<double>(screenBottom() - (frame.y() + frame.height()))};
}

void QtViewerWindow::setFrameOrigin(platform::ScenePoint origin) {
  const QRect frame = frameGeometry();
  // The reverse of frameOrigin(): 1040 - 640 - 300 = 100 is the top that move() wants.
  const int top = screenBottom() - static_cast<int>(std::lround(origin.y)) - frame.height();
  move(static_cast<int>(std::lround(origin.x)), top);
}

void QtViewerWindow::makeKeyAndOrderFront() {
  raise();
  activateWindow();
}

void QtViewerWindow::setIdentifier(std::string identifier) {
  identifier_ = std::move(identifier);
  setObjectName(QString::fromStdString(*identifier_));
  // The identifier is the device's id: the title names the device, so that two viewers differ.
  bool isNumber = false;
  // An identifier that is not a decimal number, a missing lookup function or an unknown device
  // leaves the plain title.
  const std::uint64_t deviceId = QString::fromStdString(*identifier_).toULongLong(&isNumber);
  const std::optional<std::string> name =
      isNumber && deviceName_ ? deviceName_(deviceId) : std::nullopt;
  setWindowTitle(name ? tr("Touch Viewer — %1").arg(QString::fromStdString(*name))
                      : tr("Touch Viewer"));
}

platform::SceneSize QtViewerWindow::size() const {
  return {static_cast<double>(width()), static_cast<double>(height())};
}

// The scale mode has no effect. Until the first call paintEvent draws the background alone, even
// if shapes are set.
void QtViewerWindow::presentScene(platform::SceneScaleMode) {
  // Nodes keep their scene points when the window is resized, as with a resize-fill scene.
  presented_ = true;
  update();
}

void QtViewerWindow::setBackgroundColor(platform::SceneColor color) {
  if (background_ == color) return;
  background_ = color;
  update();
}

// Replaces the whole former set; the elements are copied because painting happens after the call
// returns.
void QtViewerWindow::setShapes(std::span<const platform::SceneShape> shapes) {
  shapes_.assign(shapes.begin(), shapes.end());
  update();
}

void QtViewerWindow::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), colorOf(background_));
  if (!presented_) return;
  painter.setRenderHint(QPainter::Antialiasing);
  const double bottom = height();
  for (const platform::SceneShape& shape : shapes_) {
    const QColor stroke = colorOf(shape.strokeColor);
    const QColor fill = colorOf(shape.fillColor);
    if (shape.kind == platform::SceneShape::Kind::circle) {
      // In a window 400 high, a scene y of 100 is drawn at 300.
      const QPointF centre(shape.position.x, bottom - shape.position.y);
      if (shape.glowWidth > 0 && stroke.alpha() > 0) {
        QColor glow = stroke;
        glow.setAlphaF(0.25);
        // The glow goes under the outline as a wide faint ring: a glow width of 3 gives a pen of
        // 7, half of it on each side of the circle's edge.
        painter.setPen(QPen(glow, 1 + 2 * shape.glowWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, shape.radius, shape.radius);
      }
      painter.setPen(stroke.alpha() > 0 ? QPen(stroke, 1.5) : QPen(Qt::NoPen));
      painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
      painter.drawEllipse(centre, shape.radius, shape.radius);
      if (!shape.label.empty()) {
        painter.setPen(QColor(110, 110, 110));
        painter.drawText(
            centre + QPointF(shape.radius + 4, 4),
            QString::fromUtf8(shape.label.data(), static_cast<qsizetype>(shape.label.size())));
      }
    } else {
      // A box's position is its lower left corner, while QRectF wants the top: at y = 100 and 50
      // high in a window of 400, the top is 250.
      const QRectF box(shape.position.x, bottom - shape.position.y - shape.size.height,
                       shape.size.width, shape.size.height);
      painter.setPen(stroke.alpha() > 0 ? QPen(stroke, 1) : QPen(Qt::NoPen));
      painter.setBrush(fill.alpha() > 0 ? QBrush(fill) : QBrush(Qt::NoBrush));
      painter.drawRect(box);
    }
  }
}

void QtViewerWindow::closeEvent(QCloseEvent* event) {
  // The delegate hears of it while the window is still up.
  if (willClose_) {
    // A copy is called, so the handler may replace or clear `willClose_` while it runs.
    const auto handler = willClose_;
    handler(*this);
  }
  event->accept();
}

}  // namespace tavrin::qt_ui
