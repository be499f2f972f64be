/*
 * Turns the entries of "Menus.json" into QMenus and lets code add to or change them. The resource
 * builds its menus on construction, indexes menus and entries by outlet, and sends a triggered
 * entry to one handler by its action name. An entry reports title, visibility, enabling and image
 * size changes to its menu, which passes them to its change handler. Separately, a process-wide
 * handler can hear where the entries lie each time a watched widget is shown.
 */
#include "Platform/qt/QtMenus.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QKeySequence>
#include <stdexcept>

#include "Platform/qt/QtViews.h"

namespace tavrin::qt_ui {
namespace {

// Menu texts are shown as they stand: an ampersand is no mnemonic marker.
QString shown(const std::string& title) {
  // Qt draws "&&" as one ampersand, so "Cut & Paste" is handed over as "Cut && Paste".
  return QString::fromStdString(title).replace('&', QStringLiteral("&&"));
}

std::function<void(const OpenedEntries&)>& openedHandler() {
  static std::function<void(const OpenedEntries&)> handler;
  return handler;
}

// Tells the opened handler once the list is on the screen and laid out.
class OpenedFilter : public QObject {
 public:
  // The filter is a child of the widget it watches: it needs no other owner, and the reference
  // cannot outlive the widget.
  OpenedFilter(QWidget& widget, std::function<OpenedEntries()> entries)
      : QObject(&widget), widget_(widget), entries_(std::move(entries)) {}
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show && openedHandler()) {
      // At the Show event the entries may not have their final places yet, so the report is queued
      // for the event loop. By then the handler may be gone or the list closed, hence the second
      // check. Destroying the filter drops the queued call.
      QMetaObject::invokeMethod(
          this,
          [this] {
            if (openedHandler() && widget_.isVisible()) openedHandler()(entries_());
          },
          Qt::QueuedConnection);
    }
    // False lets the widget handle the event as usual.
    return false;
  }

 private:
  QWidget& widget_;
  std::function<OpenedEntries()> entries_;
};

}  // namespace

// An empty function turns the reports off, as both checks in OpenedFilter test for one.
void setEntriesOpenedHandler(std::function<void(const OpenedEntries&)> handler) {
  openedHandler() = std::move(handler);
}

void watchOpening(QWidget& widget, std::function<OpenedEntries()> entries) {
  widget.installEventFilter(new OpenedFilter(widget, std::move(entries)));
}

// Action rectangles are relative to the menu, so the corner is mapped to the screen and the size
// kept. Of several entries with the same title, the map keeps the first.
std::map<std::string, QRect> QtMenu::entryGeometry() {
  std::map<std::string, QRect> geometry;
  for (QtMenuEntry& entry : entries_) {
    if (entry.isSeparator() || entry.isHidden()) continue;
    const QRect local = menu_.actionGeometry(entry.action());
    geometry.emplace(entry.title(), QRect(menu_.mapToGlobal(local.topLeft()), local.size()));
  }
  return geometry;
}

// The title is read back from the action, so the action's text must already have its ampersands
// doubled: "Cut && Paste" is stored as "Cut & Paste".
QtMenuEntry::QtMenuEntry(QtMenu& menu, QAction* action, bool separator, bool selectedInResource)
    : menu_(menu),
      action_(action),
      separator_(separator),
      selectedInResource_(selectedInResource),
      title_(action->text().replace(QStringLiteral("&&"), QStringLiteral("&")).toStdString()) {}

void QtMenuEntry::setTitle(std::string title) {
  title_ = std::move(title);
  action_->setText(shown(title_));
  menu_.entryChanged();
}

void QtMenuEntry::setTitleFont(platform::MenuFont font) {
  QFont qfont = action_->font();
  if (font == platform::MenuFont::smallSystem) qfont.setPointSizeF(qfont.pointSizeF() * 0.85);
  action_->setFont(qfont);
}

platform::ControlState QtMenuEntry::state() const {
  return action_->isChecked() ? platform::ControlState::on : platform::ControlState::off;
}

// Even `off` makes the action checkable. A state other than `on` clears the mark, and state() then
// reads it back as `off`.
void QtMenuEntry::setState(platform::ControlState state) {
  action_->setCheckable(true);
  action_->setChecked(state == platform::ControlState::on);
}

void QtMenuEntry::setHidden(bool hidden) {
  action_->setVisible(!hidden);
  menu_.entryChanged();
}

void QtMenuEntry::setEnabled(bool enabled) {
  action_->setEnabled(enabled);
  menu_.entryChanged();
}

// The size is only recorded here, with fractions cut off (18.7 becomes 18); whoever draws the
// entry reads it through imageSize().
void QtMenuEntry::setImageSize(platform::ViewSize size) {
  imageSize_ = QSize(static_cast<int>(size.width), static_cast<int>(size.height));
  menu_.entryChanged();
}

platform::Menu* QtMenuEntry::menu() {
  return &menu_;
}

QtMenu::QtMenu(std::optional<std::string> identifier) : identifier_(std::move(identifier)) {
  if (identifier_) menu_.setObjectName(QString::fromStdString(*identifier_));
  watchOpening(menu_, [this] { return entryGeometry(); });
  QObject::connect(&menu_, &QMenu::aboutToShow, [this] {
    // The handler is copied before the call because it may install another one, which would
    // destroy the function while it runs.
    if (willOpen_) {
      const auto handler = willOpen_;
      handler(*this);
    }
  });
}

// The pointers stay good while entries are added, because a deque does not move its elements when
// it grows at the end.
std::vector<platform::MenuEntry*> QtMenu::entries() {
  std::vector<platform::MenuEntry*> all;
  for (QtMenuEntry& entry : entries_) all.push_back(&entry);
  return all;
}

platform::MenuEntry& QtMenu::addEntry(std::string title) {
  return addEntry(shown(title), QIcon(), false);
}

// The title must come with its ampersands doubled. The change handler is told only after the entry
// is in the list, so it sees the new entry.
QtMenuEntry& QtMenu::addEntry(QString title, QIcon icon, bool selectedInResource) {
  QAction* action = menu_.addAction(icon, title);
  QtMenuEntry& entry = entries_.emplace_back(*this, action, false, selectedInResource);
  entryChanged();
  return entry;
}

// A separator takes a place in the list like an entry, so positions in entries() count it.
void QtMenu::addSeparator() {
  entries_.emplace_back(*this, menu_.addSeparator(), true, false);
  entryChanged();
}

void QtMenu::setWillOpenHandler(std::function<void(platform::Menu&)> handler) {
  willOpen_ = std::move(handler);
}

void QtMenu::popUp(platform::ViewPoint location, platform::View& view) {
  QWidget* widget = QtElement::widgetOf(view);
  if (widget == nullptr) {
    menu_.exec(QCursor::pos());
    return;
  }
  // The view's y runs up and Qt's runs down: in a widget 100 high, y = 30 lands 70 below the top.
  const QPoint at(static_cast<int>(location.x), widget->height() - static_cast<int>(location.y));
  menu_.exec(widget->mapToGlobal(at));
}

// The descriptions are kept so that copyOf can build from them later. Moving the unique_ptr into
// the map leaves the menu where it is, so the entry pointers gathered by build() stay valid.
QtMenuResource::QtMenuResource(QString folder, QJsonArray menus)
    : folder_(std::move(folder)), specs_(std::move(menus)) {
  for (const QJsonValue& value : specs_) {
    const QJsonObject description = value.toObject();
    std::unique_ptr<QtMenu> menu = build(description, true);
    menus_.emplace(description.value("outlet").toString().toStdString(), std::move(menu));
  }
}

std::unique_ptr<QtMenuResource> QtMenuResource::load(const QString& folder) {
  const QString path = folder + "/Menus.json";
  QFile file(path);
  if (!file.exists()) return nullptr;
  if (!file.open(QIODevice::ReadOnly)) {
    throw std::runtime_error("interface resource " + path.toStdString() + ": cannot be read");
  }
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
  if (document.isNull() || !document.object().value("menus").isArray()) {
    throw std::runtime_error("interface resource " + path.toStdString() + ": " +
                             error.errorString().toStdString());
  }
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<QtMenuResource>(
      new QtMenuResource(folder, document.object().value("menus").toArray()));
}

// With `withActions` false the result looks the same and keeps its shortcuts, but its entries are
// neither indexed by outlet nor connected to the handler. The index thus goes on pointing at the
// resource's own menus.
std::unique_ptr<QtMenu> QtMenuResource::build(const QJsonObject& description, bool withActions) {
  std::optional<std::string> identifier;
  if (description.contains("identifier"))
    identifier = description.value("identifier").toString().toStdString();
  auto menu = std::make_unique<QtMenu>(identifier);
  for (const QJsonValue& value : description.value("entries").toArray()) {
    const QJsonObject entryDescription = value.toObject();
    if (entryDescription.value("separator").toBool()) {
      menu->addSeparator();
      continue;
    }
    QIcon icon;
    if (entryDescription.contains("image"))
      icon = QIcon(folder_ + "/" + entryDescription.value("image").toString());
    // The title is looked up as written in the file and the ampersands are doubled afterwards;
    // doubling first would change the lookup key.
    QtMenuEntry& entry =
        menu->addEntry(QCoreApplication::translate(
                           "Menus", entryDescription.value("title").toString().toUtf8().constData())
                           .replace('&', "&&"),
                       icon, entryDescription.value("selected").toBool());
    if (entryDescription.contains("key")) {
      // A key "q" becomes the shortcut Ctrl+Q.
      entry.action()->setShortcut(QKeySequence(QStringLiteral("Ctrl+") +
                                               entryDescription.value("key").toString().toUpper()));
    }
    if (entryDescription.contains("outlet"))
      entry.action()->setObjectName(entryDescription.value("outlet").toString());
    if (!withActions) continue;
    if (entryDescription.contains("outlet")) {
      entries_[entryDescription.value("outlet").toString().toStdString()] = &entry;
    }
    if (entryDescription.contains("action")) {
      const std::string action = entryDescription.value("action").toString().toStdString();
      // Qt flips a checkable action before it emits `triggered`: an entry that was on arrives with
      // `checked` false and is set back to on. The captured entry reference holds because the
      // deque keeps its elements in place. `handler_` is read at the time of the click, so it may
      // be set after loading.
      QObject::connect(entry.action(), &QAction::triggered, [this, action, &entry](bool checked) {
        // A check mark is the code's to set: the action sees the state the user chose from.
        if (entry.action()->isCheckable()) entry.action()->setChecked(!checked);
        if (handler_) {
          const auto handler = handler_;  // the action may replace it
          handler(action, entry);
        }
      });
    }
  }
  return menu;
}

// The map's std::less<> comparator lets a string_view be looked up without making a std::string.
platform::Menu* QtMenuResource::menu(std::string_view outlet) {
  const auto found = menus_.find(outlet);
  return found == menus_.end() ? nullptr : found->second.get();
}

platform::MenuEntry* QtMenuResource::entry(std::string_view outlet) {
  const auto found = entries_.find(outlet);
  return found == entries_.end() ? nullptr : found->second;
}

// Builds from the first description with that outlet; the caller owns the copy, and changes to it
// leave the resource's menu alone.
std::unique_ptr<QtMenu> QtMenuResource::copyOf(std::string_view outlet) {
  for (const QJsonValue& value : specs_) {
    const QJsonObject description = value.toObject();
    if (description.value("outlet").toString().toStdString() == outlet) {
      return build(description, false);
    }
  }
  return nullptr;
}

}  // namespace tavrin::qt_ui
