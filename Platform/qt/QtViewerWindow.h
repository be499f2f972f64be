#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "Platform/ViewerWindows.h"

namespace tavrin::qt_ui {

// A touch-viewer window that is its own sprite view: it paints the scene's nodes with QPainter
// and repaints only when the scene changes. Scene points have their origin at the lower left;
// frame origins are the lower left corner of the frame, measured up from the bottom of the
// screen, so a cascade that lowers y moves the window down.
class QtViewerWindow : public QWidget, public platform::ViewerWindow, public platform::SpriteView {
 public:
  // Where the first viewer goes: this far in from the top left of the screen's free area.
  static constexpr int kFirstWindowInset = 100;

  // `deviceName` names the device of an identifier (the device id) for the title.
  using DeviceName = std::function<std::optional<std::string>(std::uint64_t deviceId)>;
  explicit QtViewerWindow(DeviceName deviceName = {});

  // ViewerWindow
  void setPreferredContentSize(platform::SceneSize size) override;
  platform::SpriteView* spriteView() override { return this; }
  void showWindow() override;
  platform::ScenePoint frameOrigin() const override;
  void setFrameOrigin(platform::ScenePoint origin) override;
  void makeKeyAndOrderFront() override;
  void setIdentifier(std::string identifier) override;
  std::optional<std::string> identifier() const override { return identifier_; }
  void setWillCloseHandler(std::function<void(platform::ViewerWindow&)> handler) override {
    willClose_ = std::move(handler);
  }
  bool isVisible() const override { return QWidget::isVisible() && !isMinimized(); }
  void close() override { QWidget::close(); }

  // SpriteView
  platform::SceneSize size() const override;
  void presentScene(platform::SceneScaleMode scaleMode) override;
  void setBackgroundColor(platform::SceneColor color) override;
  void setShapes(std::span<const platform::SceneShape> shapes) override;

  platform::SceneColor backgroundColor() const { return background_; }
  const std::vector<platform::SceneShape>& shapes() const { return shapes_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  int screenBottom() const;

  std::optional<std::string> identifier_;
  DeviceName deviceName_;
  std::function<void(platform::ViewerWindow&)> willClose_;
  platform::SceneColor background_ = platform::SceneColor::white;
  std::vector<platform::SceneShape> shapes_;
  bool presented_ = false;
};

}  // namespace tavrin::qt_ui
