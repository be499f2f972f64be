/*
 * Puts an icon in the desktop's tray and opens a menu from it. setImage records the image, and
 * drawIcon renders it again when the application palette or the tray's own colours change. A plain
 * click and performClick work out the menu's place the same way. The status bar owns its items
 * and, at the first one made without a tray, warns and shows an alert once.
 */
#include "Platform/qt/QtStatusBar.h"

#include <QApplication>
#include <QCursor>
#include <QFile>
#include <QMessageBox>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>

#include "Platform/qt/IconArtwork.h"

namespace tavrin::qt_ui {

QtStatusItem::QtStatusItem(QString imagesDirectory, QString iconName)
    : imagesDirectory_(std::move(imagesDirectory)), iconName_(std::move(iconName)) {
  tray_.setToolTip(QGuiApplication::applicationDisplayName());
  // Stands in until setImage names an image; drawIcon does nothing before that.
  tray_.setIcon(IconArtwork::applicationIcon());
  connect(&tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    // The context menu opens by itself on the other button; a plain click opens it too.
    if (why == QSystemTrayIcon::Trigger && menu_ != nullptr) menu_->qmenu().popup(menuPosition());
  });
  // The palette change is delivered to the application object, so the filter sits there and not on
  // the tray icon.
  qApp->installEventFilter(this);
  tray_.show();
}

QtStatusItem::~QtStatusItem() {
  qApp->removeEventFilter(this);
}

// The menu is not owned and must outlive its attachment. Null, or a menu that is not a QtMenu,
// detaches the present one.
void QtStatusItem::setMenu(platform::Menu* menu) {
  menu_ = dynamic_cast<QtMenu*>(menu);
  tray_.setContextMenu(menu_ != nullptr ? &menu_->qmenu() : nullptr);
}

void QtStatusItem::setImage(std::string_view imageName, bool isTemplate) {
  imagePath_ = imagesDirectory_ + "/" +
               QString::fromUtf8(imageName.data(), static_cast<qsizetype>(imageName.size())) +
               ".svg";
  template_ = isTemplate;
  drawIcon();
}

void QtStatusItem::drawIcon() {
  if (imagePath_.isEmpty()) return;
  // The tray's own foreground colour wins; the palette's ink serves when the tray names none.
  const QColor ink = trayColors_.foreground().value_or(IconArtwork::paletteInk());
  QIcon icon = template_ ? IconArtwork::panelIcon(imagePath_, ink, iconName_) : QIcon(imagePath_);
  // A null icon is not set, so the previous one stays.
  if (!icon.isNull()) tray_.setIcon(icon);
}

void QtStatusItem::setVisible(bool visible) {
  visible_ = visible;
  tray_.setVisible(visible);
}

// On a screen 1080 high, an icon at y = 1050 lies below the centre, so a menu 200 high opens at
// 1050 - 201 = 849. An icon 24 high at y = 0 has its last row at 23 and the menu starts at 24. An
// icon on no known screen counts as in a top panel.
QPoint QtStatusItem::menuPosition() const {
  const QRect icon = tray_.geometry();
  if (!icon.isValid() || icon.isEmpty()) return QCursor::pos();
  // Below the icon in a top panel, above it in a bottom one.
  const QScreen* screen = QGuiApplication::screenAt(icon.center());
  const bool bottomPanel = screen != nullptr && icon.center().y() > screen->geometry().center().y();
  if (!bottomPanel || menu_ == nullptr) return icon.bottomLeft() + QPoint(0, 1);
  return icon.topLeft() - QPoint(0, menu_->qmenu().sizeHint().height() + 1);
}

void QtStatusItem::performClick() {
  if (menu_ != nullptr) menu_->qmenu().exec(menuPosition());
}

bool QtStatusItem::eventFilter(QObject* watched, QEvent* event) {
  if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) drawIcon();
  return QObject::eventFilter(watched, event);
}

QtStatusBar::QtStatusBar(QString imagesDirectory, std::function<void(const std::string&)> warn,
                         QString iconName)
    : imagesDirectory_(std::move(imagesDirectory)),
      iconName_(std::move(iconName)),
      warn_(std::move(warn)) {}

QtStatusBar::~QtStatusBar() {
  // The alert has no parent. If the user has closed it already, the QPointer is null and the
  // delete does nothing.
  delete alert_;
}

// The item is made even without a tray. The length is ignored, and the reference stays valid as
// more items are added, since each lives on the heap.
platform::StatusBarItem& QtStatusBar::statusItemWithLength(double) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) tellNoTray();
  return *items_.emplace_back(std::make_unique<QtStatusItem>(imagesDirectory_, iconName_));
}

QMessageBox* QtStatusBar::noTrayAlert() const {
  return alert_;
}

void QtStatusBar::tellNoTray() {
  // Set before anything is shown, so later items stay silent even after the alert is closed.
  if (told_) return;
  told_ = true;
  if (warn_) warn_(kNoTrayLog);
  auto* box = new QMessageBox(QMessageBox::Information, QGuiApplication::applicationDisplayName(),
                              QObject::tr("Tavrin has no icon in the panel"), QMessageBox::Ok);
  box->setInformativeText(
      QObject::tr("This desktop shows no tray icons, so Tavrin's menu has no place in the panel. "
                  "Tavrin keeps running. To open its preferences, start Tavrin again."));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  alert_ = box;
  box->show();  // start-up goes on; the alert stays until the user dismisses it
}

}  // namespace tavrin::qt_ui
