// The probes of the application's test variant: what the desktop tests read and steer, from the
// variables named in TestProbeVariables.h.
#include "tests/programs/TestProbeVariables.h"

#include <QApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QTextStream>
#include <memory>

#include "Platform/qt/QtApplication.h"
#include "Platform/qt/QtMenus.h"
#include "Platform/qt/QtWindowController.h"
#include "Programs/ApplicationProbes.h"
#include "Programs/QtInterface.h"

namespace tavrin::programs {
namespace test {

namespace {

// Writes where the controls of each window shown and the entries of each list opened are, one
// JSON record a line, for a driver of the interface (xdotool) in test set-ups: {"geometry": {"id",
// "outlets": {name: {x, y, width, height}} in the window's coordinates, "texts": {name: text}
// of its text fields}} and {"menuGeometry": {"entries": {title: {x, y, width, height}}}} on the
// screen. The records are those of tavrin-sim-qt's --describe-controls, with the texts added.
class ControlsDescriber {
 public:
  ControlsDescriber(QString path, qt_ui::QtApplication& application)
      : application_(application), file_(std::move(path)) {
    application.setShownHandler([this](qt_ui::QtWindowController& window) {
      QJsonObject outlets;
      QJsonObject texts;
      for (const auto& [outlet, rect] : window.controlGeometry()) {
        outlets[QString::fromStdString(outlet)] = box(rect);
        if (const platform::TextField* field = window.textField(outlet))
          texts[QString::fromStdString(outlet)] = QString::fromStdString(field->text());
      }
      const QJsonObject described{{"id", QString::fromStdString(window.identifier())},
                                  {"outlets", outlets},
                                  {"texts", texts}};
      write(QJsonObject{{"geometry", described}});
    });
    qt_ui::setEntriesOpenedHandler([this](const qt_ui::OpenedEntries& opened) {
      QJsonObject entries;
      for (const auto& [title, rect] : opened) entries[QString::fromStdString(title)] = box(rect);
      write(QJsonObject{{"menuGeometry", QJsonObject{{"entries", entries}}}});
    });
  }
  ~ControlsDescriber() {
    application_.setShownHandler(nullptr);
    qt_ui::setEntriesOpenedHandler(nullptr);
  }
  ControlsDescriber(const ControlsDescriber&) = delete;
  ControlsDescriber& operator=(const ControlsDescriber&) = delete;

 private:
  static QJsonObject box(const QRect& rect) {
    return {{"x", rect.x()}, {"y", rect.y()}, {"width", rect.width()}, {"height", rect.height()}};
  }
  void write(const QJsonObject& record) {
    if (!file_.open(QIODevice::Append)) return;
    file_.write(QJsonDocument(record).toJson(QJsonDocument::Compact) + '\n');
    file_.close();
  }

  qt_ui::QtApplication& application_;
  QFile file_;
};

// Writes the item titles of every menu that opens to a file (test set-ups).
class ShownMenusRecorder : public QObject {
 public:
  explicit ShownMenusRecorder(QString path) : file_(std::move(path)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* menu = qobject_cast<QMenu*>(watched);
    if (menu != nullptr && event->type() == QEvent::Show && file_.open(QIODevice::Append)) {
      QTextStream out(&file_);
      for (const QAction* action : menu->actions()) {
        if (!action->isSeparator()) out << action->text() << '\n';
      }
      out << '\n';
      out.flush();
      file_.close();
    }
    return false;
  }

 private:
  QFile file_;
};

// The probes the variables ask for.
class VariableProbes : public ApplicationProbes {
 public:
  bool assumeInputAccess() const override { return assumeInputAccessRequested(); }
  std::unique_ptr<Attachment> attach(QApplication& application, QtInterface& interface) override {
    auto attached = std::make_unique<Attached>();
    if (const auto path = takeShownMenusFile()) {
      attached->shownMenus = std::make_unique<ShownMenusRecorder>(QString::fromStdString(*path));
      application.installEventFilter(attached->shownMenus.get());
    }
    if (const auto path = takeDescribeControlsFile()) {
      attached->controls = std::make_unique<ControlsDescriber>(QString::fromStdString(*path),
                                                               interface.qtApplication());
    }
    return attached;
  }

 private:
  struct Attached : Attachment {
    std::unique_ptr<ShownMenusRecorder> shownMenus;
    std::unique_ptr<ControlsDescriber> controls;
  };
};

}  // namespace

}  // namespace test

ApplicationProbes* applicationProbes() {
  static test::VariableProbes probes;
  return &probes;
}

}  // namespace tavrin::programs
