// The panel icon in the colour an XEmbed tray asks for, on a real X server (Xvfb) with a tray
// manager played by the test: the colour read at start, followed when the panel changes it, and
// given up when the tray goes or a tray without colours takes its place.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "Platform/qt/IconArtwork.h"
#include "Platform/qt/QtStatusBar.h"
#include "tests/linux/X11TestSupport.h"
#include "tests/qt/QtTestSupport.h"

namespace tavrin::qt_ui {
namespace {

using linux_os::testing::Client;

// The colours of the icon's opaque pixels: its ink (the halo is half transparent).
std::set<QRgb> inkOf(const QIcon& icon) {
  const QImage image = icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32);
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(image.pixel(x, y)) == 255) colours.insert(image.pixel(x, y) & 0xffffff);
    }
  }
  return colours;
}

// The tray's foreground and three more colours, 16 bits a channel, as panels write them.
std::array<std::uint32_t, 12> trayColors(std::uint32_t red, std::uint32_t green,
                                         std::uint32_t blue) {
  return {red, green, blue, 0xffff, 0, 0, 0xffff, 0xffff, 0, 0, 0xffff, 0};
}

class TrayColorsTest : public ::testing::Test {
 protected:
  TrayColorsTest() : client(qEnvironmentVariable("DISPLAY").toStdString()) {}

  // Runs Qt's events until the icon's ink is `ink` alone; false after five seconds.
  bool inkBecomes(QtStatusItem& item, QColor ink) {
    const std::set<QRgb> wanted = {ink.rgb() & 0xffffff};
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 5000) {
      client.sync();
      QApplication::processEvents(QEventLoop::AllEvents, 20);
      if (inkOf(item.trayIcon().icon()) == wanted) return true;
    }
    return false;
  }
  xcb_window_t tray(const std::array<std::uint32_t, 12>* colors) {
    const xcb_window_t window = client.window("tray");
    if (colors != nullptr) setColors(window, *colors);
    client.ownAndAnnounce(client.atom("_NET_SYSTEM_TRAY_S0"), window);
    return window;
  }
  void setColors(xcb_window_t window, const std::array<std::uint32_t, 12>& colors) {
    client.set(window, client.atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, colors.data(),
               12);
    client.sync();
  }
  static QString images() { return QStringLiteral(TAVRIN_RESOURCE_DIR "/Images"); }

  Client client;
};

TEST_F(TrayColorsTest, TheIconTakesTheTraysForegroundAndFollowsIt) {
  const auto light = trayColors(0xeeee, 0xeeee, 0xeeee);
  const xcb_window_t panel = tray(&light);
  QtStatusItem item(images(), {});
  item.setImage("StatusTemplate", true);
  EXPECT_TRUE(inkBecomes(item, QColor(0xee, 0xee, 0xee))) << "the dark panel's light ink";

  setColors(panel, trayColors(0x2020, 0x3030, 0x4040));
  EXPECT_TRUE(inkBecomes(item, QColor(0x20, 0x30, 0x40))) << "the panel's theme changed";

  // A new panel without colours replaces it: the palette's ink again.
  tray(nullptr);
  EXPECT_TRUE(inkBecomes(item, IconArtwork::paletteInk()));
  client.destroy(panel);
}

TEST_F(TrayColorsTest, ATrayThatGoesTakesItsColourWithIt) {
  const auto light = trayColors(0xffff, 0xffff, 0xffff);
  const xcb_window_t panel = tray(&light);
  QtStatusItem item(images(), {});
  item.setImage("StatusTemplate", true);
  ASSERT_TRUE(inkBecomes(item, Qt::white));
  client.destroy(panel);
  EXPECT_TRUE(inkBecomes(item, IconArtwork::paletteInk()));
}

TEST_F(TrayColorsTest, ColoursShortOfAForegroundAreNone) {
  const xcb_window_t panel = client.window("tray");
  const std::array<std::uint32_t, 2> tooShort = {0xffff, 0xffff};
  client.set(panel, client.atom("_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL, 32, tooShort.data(),
             2);
  client.ownAndAnnounce(client.atom("_NET_SYSTEM_TRAY_S0"), panel);
  QtStatusItem item(images(), {});
  item.setImage("StatusTemplate", true);
  EXPECT_TRUE(inkBecomes(item, IconArtwork::paletteInk()));
  client.destroy(panel);
}

}  // namespace
}  // namespace tavrin::qt_ui

// Qt's tray icon first asks the session bus for a StatusNotifierItem host; with no bus there,
// libdbus keeps what it allocated for the attempt until the process ends. Read only by the leak
// checker of the address-sanitizer build.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n";
}

// On a private X server of its own, with Qt on X11.
int main(int argc, char** argv) {
  tavrin::linux_os::testing::VirtualDisplay display;
  if (!display.name()) {
    std::fputs("qt_tray_tests: Xvfb could not be started\n", stderr);
    return 1;
  }
  qputenv("DISPLAY", QByteArray::fromStdString(*display.name()));
  qputenv("QT_QPA_PLATFORM", "xcb");
  QApplication::setStyle(QStringLiteral("Fusion"));
  QApplication application(argc, argv);
  QApplication::setPalette(tavrin::test::productPalette());
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
