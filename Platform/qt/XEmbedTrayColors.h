#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QColor>
#include <functional>
#include <optional>

namespace tavrin::qt_ui {

// The colour an XEmbed system tray asks its icons to draw in: the foreground of the tray
// manager's `_NET_SYSTEM_TRAY_COLORS` (system tray protocol 0.4; set by panels that follow their
// theme, such as Xfce's and MATE's). It is followed while the program runs: the panel changing its
// theme rewrites the property, and a new panel announces itself with a MANAGER message on the
// root window; `changed` hears of both. Without X11, without a tray or where the tray names no
// colour there is none, and the icon keeps the palette's ink.
//
// Main thread only: it reads Qt's own X connection and filters the events Qt reads from it.
class XEmbedTrayColors : public QAbstractNativeEventFilter {
 public:
  explicit XEmbedTrayColors(std::function<void()> changed);
  ~XEmbedTrayColors() override;
  XEmbedTrayColors(const XEmbedTrayColors&) = delete;
  XEmbedTrayColors& operator=(const XEmbedTrayColors&) = delete;

  std::optional<QColor> foreground() const { return foreground_; }

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  // Finds the tray that owns the selection now and reads its colours.
  void findTray();
  void readColors();
  xcb_atom_t atom(const char* name) const;

  std::function<void()> changed_;
  xcb_connection_t* connection_ = nullptr;  // Qt's; none off X11
  xcb_window_t root_ = XCB_NONE;
  xcb_window_t tray_ = XCB_NONE;
  xcb_atom_t selection_ = XCB_NONE;
  xcb_atom_t colors_ = XCB_NONE;
  xcb_atom_t manager_ = XCB_NONE;
  std::optional<QColor> foreground_;
};

}  // namespace tavrin::qt_ui
