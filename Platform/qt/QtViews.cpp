#include "Platform/qt/QtViews.h"

#include <QAbstractItemView>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace tavrin::qt_ui {

QWidget* QtElement::widgetOf(platform::View& view) {
  const auto* element = dynamic_cast<const QtElement*>(&view);
  return element != nullptr ? element->widget() : nullptr;
}

template <class Port>
void QtViewBase<Port>::setHidden(bool hidden) {
  QWidget* w = widget();
  // isHidden() is the widget's own flag, not whether it can be seen now, so this also holds while
  // the window is down.
  if (w->isHidden() == hidden) return;
  w->setHidden(hidden);
  // A shown window shrinks or grows to its content, as a stack view collapses a hidden member.
  QWidget* top = w->window();
  if (top->isVisible()) {
    // The resize waits for the event loop, when the layout can take in the change. Passing top as
    // the context drops the call if the window is destroyed first.
    QTimer::singleShot(0, top, [top] { top->adjustSize(); });
  }
}

// setHidden is defined in this file, so it exists for other files just for the ports listed here;
// a new port needs its own line.
template class QtViewBase<platform::View>;
template class QtViewBase<platform::TextField>;
template class QtViewBase<platform::Button>;
template class QtViewBase<platform::CheckBox>;
template class QtViewBase<platform::PopUpButton>;

std::string QtTextField::text() const {
  if (const auto* label = qobject_cast<const QLabel*>(widget())) return label->text().toStdString();
  return static_cast<const QLineEdit*>(widget())->text().toStdString();
}

void QtTextField::setText(std::string text) {
  if (auto* label = qobject_cast<QLabel*>(widget())) {
    label->setTextFormat(Qt::PlainText);
    label->setText(QString::fromStdString(text));
  } else {
    auto* line = static_cast<QLineEdit*>(widget());
    line->setText(QString::fromStdString(text));
    // A read-only line is there to be copied whole: wide enough for all of it, within most of
    // the screen (beyond that it scrolls, and copying takes it whole all the same).
    if (line->isReadOnly()) {
      const QMargins margins = line->textMargins() + line->contentsMargins();
      const int needed = line->fontMetrics().horizontalAdvance(line->text()) + margins.left() +
                         margins.right() + 12;
      line->setMinimumWidth(std::min(needed, line->screen()->availableGeometry().width() * 3 / 4));
      line->setCursorPosition(0);
    }
  }
}

std::string QtButton::title() const {
  return static_cast<const QAbstractButton*>(widget())->text().toStdString();
}

void QtButton::setTitle(std::string title) {
  static_cast<QAbstractButton*>(widget())->setText(QString::fromStdString(title));
}

platform::ViewSize QtToolbarItem::size() const {
  const QWidget* button = widget();
  if (button == nullptr) return {};
  return {static_cast<double>(button->width()), static_cast<double>(button->height())};
}

platform::ControlState QtCheckBox::state() const {
  return box_->isChecked() ? platform::ControlState::on : platform::ControlState::off;
}

void QtCheckBox::setState(platform::ControlState state) {
  box_->setChecked(state == platform::ControlState::on);
}

void QtCheckBox::bindValue(std::function<bool()> read, std::function<void(bool)> write) {
  // The bound value is read once, here. Later changes flow from the box to write_ through
  // userFlipped, and setState doesn't call write_.
  box_->setChecked(read());
  write_ = std::move(write);
}

bool QtCheckBox::userFlipped() {
  if (!write_) return false;
  write_(box_->isChecked());
  return true;
}

QtPopUpButton::QtPopUpButton(QComboBox* box, platform::Window* window, std::unique_ptr<QtMenu> menu)
    : QtViewBase(box, window), box_(box), menu_(std::move(menu)) {
  // If several entries are marked as selected, the last one wins.
  for (QtMenuEntry& entry : menu_->qtEntries()) {
    if (entry.selectedInResource()) selected_ = &entry;
  }
  menu_->setChangedHandler([this] { redraw(); });
  redraw();
  watchOpening(*box_->view()->window(), [this] {
    OpenedEntries entries;
    QAbstractItemView* list = box_->view();
    for (int row = 0; row < box_->count(); ++row) {
      const QRect rect = list->visualRect(box_->model()->index(row, 0));
      if (rect.isEmpty() || box_->itemText(row).isEmpty()) continue;
      entries.emplace(box_->itemText(row).toStdString(),
                      QRect(list->viewport()->mapToGlobal(rect.topLeft()), rect.size()));
    }
    return entries;
  });
}

void QtPopUpButton::selectItem(platform::MenuEntry& entry) {
  // Entries are matched by address, so one from another menu leaves the selection as it was.
  for (QtMenuEntry& held : menu_->qtEntries()) {
    if (&held == &entry) selected_ = &held;
  }
  redraw();
}

void QtPopUpButton::userChose(int index) {
  const QVariant position = box_->itemData(index);
  // Separator rows carry no position and can't become the selection.
  if (!position.isValid()) return;
  selected_ = &menu_->qtEntries()[static_cast<std::size_t>(position.toInt())];
}

void QtPopUpButton::redraw() {
  // Clearing and refilling moves the current index; blocked signals keep that from looking like a
  // change of choice.
  const QSignalBlocker quiet(box_);
  box_->clear();
  std::deque<QtMenuEntry>& entries = menu_->qtEntries();
  for (std::size_t i = 0; i < entries.size(); ++i) {
    QtMenuEntry& entry = entries[i];
    if (entry.isHidden()) continue;
    if (entry.isSeparator()) {
      box_->insertSeparator(box_->count());
      continue;
    }
    if (const auto size = entry.imageSize()) box_->setIconSize(*size);
    // The row stores the position in the full menu, not in the box: if the second of three entries
    // is hidden, row 1 carries 2.
    box_->addItem(entry.action()->icon(), QString::fromStdString(entry.title()),
                  static_cast<int>(i));
    if (&entry == selected_) box_->setCurrentIndex(box_->count() - 1);
  }
}

}  // namespace tavrin::qt_ui
