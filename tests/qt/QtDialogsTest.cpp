/*
 * Runs alerts through the Qt dialogs and compares what the box showed and returned with the alert
 * given. A modal run blocks its caller, so the press is queued beforehand and happens inside the
 * dialog's own event loop, leaving a record of the box behind. Sheets return at once and are
 * examined directly on a bare window.
 */
#include "Platform/qt/QtDialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

#include "Platform/Application.h"
#include "Platform/qt/WidgetBackedWindow.h"
#include "tests/qt/QtTestSupport.h"

namespace tavrin::qt_ui {
namespace {

using platform::Alert;
using platform::AlertStyle;

// What the user saw of the box that was up, and the button they pressed.
struct Seen {
  // The raw text of the box, markup and entities included, unlike `informative`, which is decoded
  // first.
  QString text;
  QString informative;
  QStringList buttons;
  Qt::WindowModality modality = Qt::NonModal;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  QString defaultButton;
};

// Presses the button with that title in the modal box once it is up.
void pressWhenShown(const QString& title, Seen& seen, const QString& screenName = {}) {
  // Must be called before runModal: the timer fires in the nested event loop that the box starts.
  // `seen` is captured by reference and has to live until then.
  QTimer::singleShot(0, [title, &seen, screenName] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    seen.text = box->text();
    // As the user reads it: the label's text, decoded when the label takes it for markup.
    const auto* label = box->findChild<QLabel*>("qt_msgbox_informativelabel");
    ASSERT_NE(label, nullptr);
    // The same decision that QLabel makes: rich text when told so, or when left to choose and the
    // text looks like markup.
    const bool markup = label->textFormat() == Qt::RichText ||
                        (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
    QTextDocument document;
    if (markup) {
      document.setHtml(label->text());
    } else {
      document.setPlainText(label->text());
    }
    // Both branches end in plain text, so a test compares against the alert's own string whether
    // or not the dialogs escaped it.
    seen.informative = document.toPlainText();
    seen.modality = box->windowModality();
    seen.icon = box->icon();
    // A box need not have a default button; the empty string then stands for none.
    seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
    QAbstractButton* chosen = nullptr;
    for (QAbstractButton* button : box->buttons()) {
      // Titles are collected in the box's order, which depends on the platform's style, so the
      // two-button test checks membership and not positions.
      seen.buttons << button->text();
      if (button->text() == title) chosen = button;
    }
    if (!screenName.isEmpty()) test::saveScreen(test::windowPicture(*box), screenName);
    ASSERT_NE(chosen, nullptr);
    chosen->click();
  });
}

TEST(QtDialogsTest, ATwoButtonAlertAnswersWithTheButtonPressed) {
  QtDialogs dialogs;
  const Alert alert{AlertStyle::warning,
                    "Update Private Framework Setting",
                    "Tavrin will restart to apply the change.",
                    {"OK", "Cancel"}};
  struct Case {
    const char* press;
    platform::ModalResponse expected;
  };
  // The response counts up from 1000 in the order of the alert's buttons: "OK" is first and gives
  // 1000, "Cancel" second and gives 1001.
  for (const Case& c : {Case{"OK", 1000}, Case{"Cancel", 1001}}) {
    SCOPED_TRACE(c.press);
    Seen seen;
    // Only the first case passes a name for the picture; the second would show the same box.
    pressWhenShown(c.press, seen, c.expected == 1000 ? QStringLiteral("alert-two-buttons") : "");
    EXPECT_EQ(dialogs.runModal(alert), c.expected);
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_EQ(seen.icon, QMessageBox::Warning);
    // Contained rather than equal, because the box's text may carry formatting around the title.
    EXPECT_TRUE(seen.text.contains("Update Private Framework Setting"));
    EXPECT_EQ(seen.informative, "Tavrin will restart to apply the change.");
    EXPECT_EQ(seen.buttons.size(), 2);
    EXPECT_TRUE(seen.buttons.contains("OK") && seen.buttons.contains("Cancel"));
    EXPECT_EQ(seen.defaultButton, "OK");
  }
}

TEST(QtDialogsTest, AnAlertWithoutButtonsGetsOneOK) {
  QtDialogs dialogs;
  Seen seen;
  pressWhenShown("OK", seen);
  // An empty button list must still leave a way to dismiss the box, with the response of a first
  // button.
  EXPECT_EQ(dialogs.runModal(Alert{AlertStyle::warning, "Title", "Text", {}}), 1000);
  EXPECT_EQ(seen.buttons, QStringList{"OK"});
}

TEST(QtDialogsTest, TextsAreShownAsTheyStandNotAsMarkup) {
  QtDialogs dialogs;
  Seen seen;
  pressWhenShown("OK", seen);
  dialogs.runModal(Alert{AlertStyle::informational, "<i>a & b</i>", "<b>c</b> & d\n\ne", {"OK"}});
  // The main text is compared raw, so it must hold entities: "<i>" has become "&lt;i&gt;" and "&"
  // has become "&amp;".
  EXPECT_TRUE(seen.text.contains("&lt;i&gt;a &amp; b&lt;/i&gt;"));
  // This one was decoded as the label would show it, so it must equal the alert's string again.
  EXPECT_EQ(seen.informative, "<b>c</b> & d\n\ne") << "no entity, no tag, the line breaks kept";
  EXPECT_EQ(seen.icon, QMessageBox::Information);
}

// A bare window for sheets to sit on.
class PlainWindow : public platform::Window, public WidgetBackedWindow {
 public:
  bool isMiniaturized() const override { return widget_.isMinimized(); }
  void deminiaturize() override { widget_.showNormal(); }
  void setTitlebarAppearsTransparent(bool) override {}
  void setCloseButtonAction(std::function<void()>) override {}
  QWidget* widget() const override { return &widget_; }

 private:
  // Mutable because the const widget() hands out a pointer through which the widget can be
  // changed.
  mutable QWidget widget_;
};

TEST(QtDialogsTest, ASheetSitsOnItsWindowAndLeavesTheCallerRunning) {
  QtDialogs dialogs;
  PlainWindow window;
  window.widget()->resize(400, 300);
  window.widget()->show();
  dialogs.beginSheetModal(Alert{AlertStyle::informational,
                                "Three finger tap with macOS three finger drag",
                                "Text",
                                {"OK"}},
                          window);
  // Back here at once, with the sheet up.
  QMessageBox* sheet = dialogs.lastSheet();
  ASSERT_NE(sheet, nullptr);
  EXPECT_TRUE(sheet->isVisible());
  EXPECT_EQ(sheet->parentWidget(), window.widget());
  EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
  EXPECT_EQ(sheet->icon(), QMessageBox::Information);
  // The click only starts the dismissal; the event loop has to turn before the sheet is gone,
  // hence the wait.
  sheet->buttons().front()->click();
  EXPECT_TRUE(QTest::qWaitFor([&] { return dialogs.lastSheet() == nullptr; }, 2000))
      << "a dismissed sheet goes away";
}

}  // namespace
}  // namespace tavrin::qt_ui
