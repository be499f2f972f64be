// The Qt tests' entry: one QApplication for every test, on the offscreen platform unless the
// environment names another (QT_QPA_PLATFORM=xcb shows the widgets on a display).
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/qt/QtTestSupport.h"

namespace {

// The offscreen platform cannot raise windows and says so every time.
void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.startsWith(QLatin1String("This plugin does not support"))) return;
  qInstallMessageHandler(nullptr);
  qt_message_output(type, context, message);
  qInstallMessageHandler(quietHandler);
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(quietHandler);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication application(argc, argv);
  QApplication::setApplicationDisplayName(QStringLiteral("Tavrin"));
  QApplication::setPalette(tavrin::test::productPalette());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
