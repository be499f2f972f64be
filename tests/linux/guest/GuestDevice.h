#pragma once

#include <linux/input.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tavrin::guest {

// A device the kernel tests make inside the guest (scripts/qemu-guest-test.sh): the hardware
// itself. Either made with uinput (clickpads, plain mice, keyboards: what the test writes is what
// a reader of the node gets), or made with uhid as an Apple Bluetooth device that the kernel's
// own hid-magicmouse driver binds (Magic Trackpad 2, Magic Mouse): its reports go through the
// real driver to an evdev node, and a thread of its own answers the driver's requests (the
// switch to multitouch reports). The device goes when it is unplugged or destroyed.
//
// Threads: one test thread drives a device; the uhid answering thread only replies.
class GuestDevice {
 public:
  // A generic clickpad: five slots (or as many as asked, up to the kernel's 64), one button,
  // pressure.
  struct ClickpadShape {
    std::string name{};
    std::string phys{};  // none when empty
    std::uint16_t bus = BUS_USB;
    std::uint16_t vendor = 0x1234;
    std::uint16_t product = 0x5678;
    int maxX = 1000;
    int maxY = 800;
    int unitsPerMm = 10;
    int slots = 5;
    std::vector<unsigned> keyboardKeys{};  // a keyboard's keys on the same node (none: a clickpad)
  };
  static std::unique_ptr<GuestDevice> clickpad(const ClickpadShape& shape);
  // A plain relative mouse: two buttons, a wheel, no touch surface.
  static std::unique_ptr<GuestDevice> plainMouse(const std::string& name,
                                                 const std::string& phys = "");
  // A keyboard: letters, modifiers, key repeat.
  static std::unique_ptr<GuestDevice> keyboard(const std::string& name);
  // A HID device as a recording describes it: its report descriptor, ids and names. Its input
  // reports go out as given (`hidReport`); the driver's requests are answered as the Apple
  // devices' are.
  struct HidShape {
    std::string name{};
    std::string phys{};
    std::string uniq{};
    std::uint16_t bus = BUS_USB;
    std::uint32_t vendor = 0;
    std::uint32_t product = 0;
    std::vector<unsigned char> descriptor{};
  };
  static std::unique_ptr<GuestDevice> hid(const HidShape& shape);
  // The driver names its node "Apple Inc. Magic Trackpad 2".
  static std::unique_ptr<GuestDevice> magicTrackpad2(const std::string& uniq = "");
  // The node is named "Magic Mouse".
  static std::unique_ptr<GuestDevice> magicMouse(const std::string& uniq = "");
  static constexpr const char* kMagicTrackpad2Name = "Apple Inc. Magic Trackpad 2";
  static constexpr const char* kMagicMouseName = "Magic Mouse";

  ~GuestDevice();
  GuestDevice(const GuestDevice&) = delete;
  GuestDevice& operator=(const GuestDevice&) = delete;

  // The device leaves, as if unplugged; every later call is ignored.
  void unplug();
  bool present() const { return fd_ >= 0; }

  // --- uinput devices -----------------------------------------------------------------------
  void emit(unsigned type, unsigned code, int value);
  void sync() { emit(EV_SYN, SYN_REPORT, 0); }
  // One frame of contacts in device units: a slot with a tracking id, or -1 to end the slot's
  // contact; BTN_TOUCH and the tool keys follow `fingersDown`.
  struct Contact {
    int slot;
    int id;
    int x = 500;
    int y = 400;
    int pressure = 40;
  };
  void touches(const std::vector<Contact>& contacts, int fingersDown);
  // Three fingers side by side in slots 0-2 with tracking ids from `idBase`, moved by `dx`.
  static std::vector<Contact> threeFingers(int idBase, int dx = 0);
  // The contacts of slots 0 to `count` - 1 ended.
  static std::vector<Contact> lift(int count);
  // Many frames of one slot moving, in one write: the kernel takes them all before any reader
  // runs.
  void flood(int frames, int slot);
  // A key or button change and its SYN_REPORT.
  void button(int value, unsigned code = BTN_LEFT);

  // --- uhid devices --------------------------------------------------------------------------
  // One input report as given: its first byte is the report id when the descriptor numbers them.
  void hidReport(const std::vector<unsigned char>& report);

  // --- hid-magicmouse devices ---------------------------------------------------------------
  // A touch in the driver's units, as its evdev node reports them (ABS_MT_POSITION_X/Y).
  struct HidTouch {
    int id;  // 0..15
    int x = 0;
    int y = 0;
    int pressure = 30;  // the trackpad's only
    bool down = true;   // false: reported as lifted
    int size = 10;      // the mouse's: below 8 the driver's middle-button emulation ignores it
  };
  // One Magic Trackpad 2 report (0x31): the touches, the physical button. The driver ends the
  // touches left out.
  void trackpadReport(const std::vector<HidTouch>& touches, bool clicked);
  // One Magic Mouse report (0x29): the touches (a touch new to the device starts, a known one
  // moves or rests; the driver keeps the touches left out, so a lift is a touch with `down`
  // false), the buttons (1 left, 2 right) and the motion. The kernel drops values that did not
  // change: a report that changes nothing reaches no reader.
  void mouseReport(const std::vector<HidTouch>& touches, int buttons, int dx = 0, int dy = 0);

 private:
  enum class Kind { uinput, uhid };
  GuestDevice(Kind kind, int fd);

  // Made with the capabilities `setUp` sets on the uinput descriptor.
  static std::unique_ptr<GuestDevice> makeUinput(const std::string& name, const std::string& phys,
                                                 std::uint16_t bus, std::uint16_t vendor,
                                                 std::uint16_t product,
                                                 const std::function<void(int fd)>& setUp);
  void writeUhid(const void* event, std::size_t size);
  void answerDriver();

  const Kind kind_;
  int fd_;
  std::mutex writeMutex_;  // uhid: the test's reports and the driver's answers
  int stop_ = -1;          // uhid: wakes the answering thread to stop
  std::thread answering_;
  std::set<int> mouseTouchesDown_;  // the Magic Mouse's touch ids now down
};

}  // namespace tavrin::guest
