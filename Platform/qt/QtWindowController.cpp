#include "Platform/qt/QtWindowController.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLayout>
#include <QMainWindow>
#include <QPushButton>
#include <QToolButton>
#include <QUiLoader>

#include "Platform/qt/IconArtwork.h"

namespace tavrin::qt_ui {
namespace {

std::string actionOf(const QObject* object) {
  return object->property("action").toString().toStdString();
}

}  // namespace

QtWindowController::QtWindowController(const QString& uiPath, std::string identifier,
                                       QtMenuResource* menus)
    : identifier_(std::move(identifier)) {
  QFile file(uiPath);
  if (!file.open(QIODevice::ReadOnly)) return;
  QUiLoader loader;
  loader.setWorkingDirectory(QFileInfo(uiPath).absoluteDir());  // pixmaps are relative to it
  top_ = loader.load(&file);
  if (top_ == nullptr) return;
  // A closed window must stay alive: the adapters still point to its widgets, and showWindow may
  // bring it back.
  top_->setAttribute(Qt::WA_DeleteOnClose, false);
  top_->setWindowIcon(IconArtwork::applicationIcon());
  top_->installEventFilter(this);
  for (QWidget* child : top_->findChildren<QWidget*>()) adopt(child, menus);
  adoptToolbarItems();
}

QtWindowController::~QtWindowController() {
  // The adapters point into the widget tree, so they go while it still stands.
  elements_.clear();
  delete top_;
}

void QtWindowController::adopt(QWidget* widget, QtMenuResource* menus) {
  const std::string outlet = widget->objectName().toStdString();
  // Names starting with "qt_" are those Qt gives its internal child widgets, which findChildren
  // returns as well.
  if (outlet.empty() || outlet.rfind("qt_", 0) == 0) return;
  std::unique_ptr<QtElement> element;
  // The order of these tests matters, since the first match wins: QCheckBox is also a
  // QAbstractButton, and QLabel is also a QFrame. Tested later, a check box would get a plain
  // button's adapter and lose its state and binding.
  if (auto* box = qobject_cast<QCheckBox*>(widget)) {
    auto checkBox = std::make_unique<QtCheckBox>(box, this);
    connect(box, &QCheckBox::clicked, this, [this, box, adapter = checkBox.get()] {
      // A bound check box hands its new state to the binding and sends no action. clicked isn't
      // emitted by setChecked, so setState from code doesn't come back through here.
      if (!adapter->userFlipped()) send(box, *adapter);
    });
    element = std::move(checkBox);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    auto adapter = std::make_unique<QtButton>(button, this);
    connect(button, &QAbstractButton::clicked, this,
            [this, button, view = adapter.get()] { send(button, *view); });
    element = std::move(adapter);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    std::unique_ptr<QtMenu> menu;
    const QString menuName = combo->property("menu").toString();
    if (menus != nullptr && !menuName.isEmpty()) menu = menus->copyOf(menuName.toStdString());
    // The pop-up adapter uses its menu without a null check, so a box with no menu of its own gets
    // an empty one.
    if (menu == nullptr) menu = std::make_unique<QtMenu>(std::nullopt);
    auto popUp = std::make_unique<QtPopUpButton>(combo, this, std::move(menu));
    connect(combo, &QComboBox::activated, this, [this, combo, view = popUp.get()](int index) {
      // The choice is recorded before the action goes out, so a handler that asks for
      // selectedItem() gets the new entry.
      view->userChose(index);
      send(combo, *view);
    });
    element = std::move(popUp);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    // A label showing a picture becomes a plain view, so textField() returns null for it.
    if (label->pixmap().isNull()) {
      element = std::make_unique<QtTextField>(label, this);
    } else {
      element = std::make_unique<QtPlainView>(label, this);
    }
  } else if (auto* line = qobject_cast<QLineEdit*>(widget)) {
    element = std::make_unique<QtTextField>(line, this);
  } else if (qobject_cast<QGroupBox*>(widget) || qobject_cast<QFrame*>(widget) ||
             widget->metaObject() == &QWidget::staticMetaObject) {
    // The metaObject comparison accepts exactly QWidget, the plain container. Other subclasses not
    // matched above get no adapter and can't be found by outlet.
    element = std::make_unique<QtPlainView>(widget, this);
  }
  if (element) elements_.emplace(outlet, std::move(element));
}

void QtWindowController::adoptToolbarItems() {
  for (QToolBar* toolbar : top_->findChildren<QToolBar*>()) {
    for (QAction* action : toolbar->actions()) {
      const std::string outlet = action->objectName().toStdString();
      // Actions without an object name, such as separators usually are, can't be looked up and get
      // no adapter.
      if (outlet.empty()) continue;
      auto item = std::make_unique<QtToolbarItem>(action, toolbar, this);
      connect(action, &QAction::triggered, this,
              [this, action, view = item.get()] { send(action, *view); });
      elements_.emplace(outlet, std::move(item));
    }
  }
}

void QtWindowController::send(const QObject* source, platform::View& sender) {
  const std::string action = actionOf(source);
  if (action.empty() || !handler_) return;
  const ActionHandler handler = handler_;  // the action may replace it
  handler(action, sender);
}

template <class Port>
Port* QtWindowController::find(std::string_view outlet) {
  const auto found = elements_.find(outlet);
  if (found == elements_.end()) return nullptr;
  // An element of another kind gives null, just as an unknown outlet does, so callers can't tell
  // the two apart.
  return dynamic_cast<Port*>(found->second.get());
}

platform::View* QtWindowController::view(std::string_view outlet) {
  return find<platform::View>(outlet);
}
platform::TextField* QtWindowController::textField(std::string_view outlet) {
  return find<platform::TextField>(outlet);
}
platform::Button* QtWindowController::button(std::string_view outlet) {
  return find<platform::Button>(outlet);
}
platform::CheckBox* QtWindowController::checkBox(std::string_view outlet) {
  return find<platform::CheckBox>(outlet);
}
platform::PopUpButton* QtWindowController::popUpButton(std::string_view outlet) {
  return find<platform::PopUpButton>(outlet);
}

platform::Menu* QtWindowController::menu(std::string_view outlet) {
  // The outlet is compared with the combo box's "menu" property, not with its object name. If two
  // boxes name the same menu, the one whose object name sorts first answers with its own copy.
  for (auto& [name, element] : elements_) {
    auto* popUp = dynamic_cast<QtPopUpButton*>(element.get());
    if (popUp == nullptr) continue;
    const QString menuName = popUp->widget()->property("menu").toString();
    if (menuName.toStdString() == outlet) return &popUp->menu();
  }
  return nullptr;
}

platform::MenuEntry* QtWindowController::menuEntry(std::string_view outlet) {
  // Entries are named in the resource's menus; a pop-up's copy keeps their order.
  for (auto& [name, element] : elements_) {
    auto* popUp = dynamic_cast<QtPopUpButton*>(element.get());
    if (popUp == nullptr) continue;
    // The cast holds because adopt gives each pop-up button a QtMenu.
    for (QtMenuEntry& entry : static_cast<QtMenu&>(popUp->menu()).qtEntries()) {
      if (entry.action()->objectName().toStdString() == outlet) return &entry;
    }
  }
  return nullptr;
}

void QtWindowController::showWindow() {
  if (top_ == nullptr) return;
  if (!top_->isVisible()) {
    top_->adjustSize();
    // Wide enough for the title as the window manager shows it (with the application's name
    // after it, in a title font that is often bold and larger) beside its buttons.
    QString shownTitle = top_->windowTitle();
    const QString name = QGuiApplication::applicationDisplayName();
    if (!name.isEmpty() && !shownTitle.endsWith(name)) shownTitle += QStringLiteral(" — ") + name;
    QFont titleFont = top_->font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.25);
    const int titleWidth = QFontMetrics(titleFont).horizontalAdvance(shownTitle) + 200;
    if (top_->width() < titleWidth) top_->resize(titleWidth, top_->height());
    // Tall enough for every line of wrapped text at that width: adjustSize keeps a window within
    // part of the screen, cutting off the end of a long text.
    if (QLayout* layout = top_->layout(); layout != nullptr && layout->hasHeightForWidth()) {
      const int needed = layout->totalHeightForWidth(top_->width());
      if (top_->height() < needed) top_->resize(top_->width(), needed);
    }
  }
  top_->show();
  activate();
  if (shown_) shown_(*this);
}

std::map<std::string, QRect> QtWindowController::controlGeometry() const {
  std::map<std::string, QRect> geometry;
  if (top_ == nullptr) return geometry;
  for (const auto& [outlet, element] : elements_) {
    const QWidget* widget = element->widget();
    // isVisibleTo asks whether the control would show if top_ did, so the geometry can be read
    // while the window is down. A toolbar item has no widget when its toolbar made none for the
    // action.
    if (widget == nullptr || !widget->isVisibleTo(top_)) continue;
    geometry.emplace(outlet, QRect(widget->mapTo(top_, QPoint(0, 0)), widget->size()));
  }
  return geometry;
}

void QtWindowController::activate() {
  if (top_ == nullptr) return;
  if (top_->isMinimized()) top_->showNormal();
  top_->raise();
  top_->activateWindow();
}

void QtWindowController::close() {
  if (top_ == nullptr) return;
  // QWidget::close() delivers the close event before it returns, so the flag is set when
  // eventFilter sees that event and lets it through instead of running the close action.
  closingByCode_ = true;
  top_->close();
  closingByCode_ = false;
}

bool QtWindowController::isMiniaturized() const {
  return top_ != nullptr && top_->isMinimized();
}

void QtWindowController::deminiaturize() {
  if (top_ != nullptr && top_->isMinimized()) top_->showNormal();
}

bool QtWindowController::eventFilter(QObject* watched, QEvent* event) {
  if (watched == top_ && event->type() == QEvent::Close && !closingByCode_ && closeAction_) {
    event->ignore();
    // The copy keeps the function alive if it sets a new close action while running. The action
    // may also call close(), which gets past this branch through closingByCode_.
    const auto action = closeAction_;
    action();
    // Returning true stops the event before it reaches the widget, so the window stays up unless
    // the action closes it.
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tavrin::qt_ui
