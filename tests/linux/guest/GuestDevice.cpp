/*
 * Builds input devices for the kernel through /dev/uinput or /dev/uhid and plays a test's touches,
 * buttons and reports into them. The uinput factories share one creation path and differ in the
 * capabilities they set; the Magic devices go through the general HID factory with their own
 * descriptors. Input calls pack their arguments into kernel events and return without effect once
 * the descriptor is gone or when the device is of the other kind. A uhid device also runs a thread
 * that answers the driver's requests, shares the descriptor with the test thread under a mutex,
 * and is joined before the descriptor closes.
 */
#include "tests/linux/guest/GuestDevice.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <linux/uinput.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <tuple>

namespace tavrin::guest {

namespace {

constexpr std::uint16_t kAppleVendor = 0x05AC;
constexpr std::uint16_t kAppleBluetoothVendor = 0x004C;

// What hid-magicmouse expects of a Bluetooth Magic Trackpad 2: report 0x31, one button bit, then
// vendor bytes for up to five touches of nine bytes.
const unsigned char kTrackpad2Descriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x31, 0x05, 0x09, 0x19, 0x01, 0x29, 0x01, 0x15, 0x00,
    0x25, 0x01, 0x95, 0x01, 0x75, 0x01, 0x81, 0x02, 0x95, 0x01, 0x75, 0x07, 0x81, 0x03, 0x06, 0x00,
    0xFF, 0x09, 0x01, 0x15, 0x00, 0x26, 0xFF, 0x00, 0x75, 0x08, 0x95, 0x2F, 0x81, 0x02, 0xC0,
};

// A Bluetooth Magic Mouse as the HID layer sees it before the driver switches it to multitouch:
// a mouse with two buttons and relative X and Y (report 0x10). The touch report 0x29 is the
// driver's own; it registers that report itself.
const unsigned char kMagicMouseDescriptor[] = {
    0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x85, 0x10, 0x09, 0x01, 0xA1, 0x00, 0x05,
    0x09, 0x19, 0x01, 0x29, 0x02, 0x15, 0x00, 0x25, 0x01, 0x95, 0x02, 0x75, 0x01,
    0x81, 0x02, 0x95, 0x01, 0x75, 0x06, 0x81, 0x03, 0x05, 0x01, 0x09, 0x30, 0x09,
    0x31, 0x15, 0x81, 0x25, 0x7F, 0x75, 0x08, 0x95, 0x02, 0x81, 0x06, 0xC0, 0xC0,
};

// The Magic Mouse's touch states (the high nibble of a touch record's last byte).
constexpr unsigned char kMouseTouchStart = 0x30;
// Sent for a touch id that an earlier report already put down; mouseReport picks between the two
// states from the ids it remembers.
constexpr unsigned char kMouseTouchDrag = 0x40;

// Enables one absolute axis and gives its range. The resolution is in units per millimetre for the
// position axes and 0 where a length has no meaning. Fuzz and flat stay zero from the initialiser.
void absAxis(int fd, unsigned code, int minimum, int maximum, int resolution) {
  uinput_abs_setup setup{};
  setup.code = static_cast<__u16>(code);
  setup.absinfo.minimum = minimum;
  setup.absinfo.maximum = maximum;
  setup.absinfo.resolution = resolution;
  ::ioctl(fd, UI_SET_ABSBIT, code);
  ::ioctl(fd, UI_ABS_SETUP, &setup);
}

// Must come directly after the failing call, since perror reads errno. It aborts because a test
// cannot go on without its device.
[[noreturn]] void fail(const char* what) {
  std::perror(what);
  std::abort();
}

}  // namespace

GuestDevice::GuestDevice(Kind kind, int fd) : kind_(kind), fd_(fd) {}

// An earlier unplug makes this one do nothing, so a test may unplug by hand and still let the
// object go.
GuestDevice::~GuestDevice() {
  unplug();
}

std::unique_ptr<GuestDevice> GuestDevice::makeUinput(const std::string& name,
                                                     const std::string& phys, std::uint16_t bus,
                                                     std::uint16_t vendor, std::uint16_t product,
                                                     const std::function<void(int fd)>& setUp) {
  const int fd = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("guest device: /dev/uinput");
  // Capabilities and the phys string have to be set before UI_DEV_CREATE, as uinput refuses to
  // change them on a created device.
  setUp(fd);
  if (!phys.empty()) ::ioctl(fd, UI_SET_PHYS, phys.c_str());
  uinput_setup setup{};
  setup.id.bustype = bus;
  setup.id.vendor = vendor;
  setup.id.product = product;
  // A name too long for the kernel's field is cut, and the result still ends in a null.
  std::snprintf(setup.name, sizeof setup.name, "%s", name.c_str());
  if (::ioctl(fd, UI_DEV_SETUP, &setup) != 0 || ::ioctl(fd, UI_DEV_CREATE) != 0) {
    fail("guest device: uinput create");
  }
  return std::unique_ptr<GuestDevice>(new GuestDevice(Kind::uinput, fd));
}

std::unique_ptr<GuestDevice> GuestDevice::clickpad(const ClickpadShape& shape) {
  return makeUinput(
      shape.name, shape.phys, shape.bus, shape.vendor, shape.product, [&shape](int fd) {
        ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
        ::ioctl(fd, UI_SET_EVBIT, EV_ABS);
        // The tool keys tell a reader how many fingers are down, one key for each count from one
        // to five; touches() sets them.
        for (unsigned key : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP,
                             BTN_TOOL_TRIPLETAP, BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP}) {
          ::ioctl(fd, UI_SET_KEYBIT, key);
        }
        absAxis(fd, ABS_X, 0, shape.maxX, shape.unitsPerMm);
        absAxis(fd, ABS_Y, 0, shape.maxY, shape.unitsPerMm);
        // The maximum is the highest slot index, not the count: five slots give 0 to 4.
        absAxis(fd, ABS_MT_SLOT, 0, shape.slots - 1, 0);
        absAxis(fd, ABS_MT_TRACKING_ID, 0, 65535, 0);
        absAxis(fd, ABS_MT_POSITION_X, 0, shape.maxX, shape.unitsPerMm);
        absAxis(fd, ABS_MT_POSITION_Y, 0, shape.maxY, shape.unitsPerMm);
        absAxis(fd, ABS_MT_PRESSURE, 0, 255, 0);
        ::ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_POINTER);
        ::ioctl(fd, UI_SET_PROPBIT, INPUT_PROP_BUTTONPAD);
        // Extra keys land on the same node, which then looks like a clickpad and a keyboard at
        // once.
        for (unsigned key : shape.keyboardKeys) ::ioctl(fd, UI_SET_KEYBIT, key);
      });
}

std::unique_ptr<GuestDevice> GuestDevice::plainMouse(const std::string& name,
                                                     const std::string& phys) {
  return makeUinput(name, phys, BUS_USB, 0x1234, 0x5679, [](int fd) {
    ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd, UI_SET_EVBIT, EV_REL);
    ::ioctl(fd, UI_SET_KEYBIT, BTN_LEFT);
    ::ioctl(fd, UI_SET_KEYBIT, BTN_RIGHT);
    ::ioctl(fd, UI_SET_RELBIT, REL_X);
    ::ioctl(fd, UI_SET_RELBIT, REL_Y);
    ::ioctl(fd, UI_SET_RELBIT, REL_WHEEL);
  });
}

std::unique_ptr<GuestDevice> GuestDevice::keyboard(const std::string& name) {
  return makeUinput(name, "", BUS_USB, 0x1234, 0x567A, [](int fd) {
    ::ioctl(fd, UI_SET_EVBIT, EV_KEY);
    ::ioctl(fd, UI_SET_EVBIT, EV_REP);
    // Key codes are consecutive numbers here, so the loop enables the whole block between the two,
    // both ends included.
    for (unsigned key = KEY_ESC; key <= KEY_KPDOT; ++key) ::ioctl(fd, UI_SET_KEYBIT, key);
  });
}

std::unique_ptr<GuestDevice> GuestDevice::hid(const HidShape& shape) {
  uhid_event event{};
  // Checked before anything is opened, because the descriptor is later copied into this fixed
  // array in full.
  if (shape.descriptor.size() > sizeof event.u.create2.rd_data) {
    std::fprintf(stderr, "guest device: a report descriptor of %zu bytes is too long\n",
                 shape.descriptor.size());
    std::abort();
  }
  const int fd = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd < 0) fail("guest device: /dev/uhid");
  std::unique_ptr<GuestDevice> device(new GuestDevice(Kind::uhid, fd));
  // The stop descriptor must exist before the thread starts, since the thread polls it from its
  // first round.
  device->stop_ = ::eventfd(0, EFD_CLOEXEC);
  event.type = UHID_CREATE2;
  std::snprintf(reinterpret_cast<char*>(event.u.create2.name), sizeof event.u.create2.name, "%s",
                shape.name.c_str());
  std::snprintf(reinterpret_cast<char*>(event.u.create2.phys), sizeof event.u.create2.phys, "%s",
                shape.phys.c_str());
  std::snprintf(reinterpret_cast<char*>(event.u.create2.uniq), sizeof event.u.create2.uniq, "%s",
                shape.uniq.c_str());
  std::memcpy(event.u.create2.rd_data, shape.descriptor.data(), shape.descriptor.size());
  event.u.create2.rd_size = static_cast<__u16>(shape.descriptor.size());
  event.u.create2.bus = shape.bus;
  event.u.create2.vendor = shape.vendor;
  event.u.create2.product = shape.product;
  device->writeUhid(&event, sizeof event);
  // The thread keeps a plain pointer. It stays valid when the unique_ptr moves to the caller,
  // because the object itself does not move, and unplug joins the thread before the object dies.
  GuestDevice* raw = device.get();
  device->answering_ = std::thread([raw] { raw->answerDriver(); });
  return device;
}

std::unique_ptr<GuestDevice> GuestDevice::magicTrackpad2(const std::string& uniq) {
  return hid({.name = "Magic Trackpad 2",
              .uniq = uniq,
              .bus = BUS_BLUETOOTH,
              .vendor = kAppleBluetoothVendor,
              .product = 0x0265,
              .descriptor = {std::begin(kTrackpad2Descriptor), std::end(kTrackpad2Descriptor)}});
}

std::unique_ptr<GuestDevice> GuestDevice::magicMouse(const std::string& uniq) {
  return hid({.name = kMagicMouseName,
              .uniq = uniq,
              .bus = BUS_BLUETOOTH,
              .vendor = kAppleVendor,
              .product = 0x030D,
              .descriptor = {std::begin(kMagicMouseDescriptor), std::end(kMagicMouseDescriptor)}});
}

// For uhid the order matters: the destroy event goes out while the descriptor is open, then the
// thread is woken and joined, and then both descriptors close. Closing earlier would leave the
// thread polling a descriptor number that might already belong to something else.
void GuestDevice::unplug() {
  if (fd_ < 0) return;
  if (kind_ == Kind::uinput) {
    ::ioctl(fd_, UI_DEV_DESTROY);
  } else {
    uhid_event event{};
    event.type = UHID_DESTROY;
    writeUhid(&event, sizeof event);
    // An eventfd becomes readable once its counter is above zero, which ends the thread's endless
    // poll.
    const std::uint64_t one = 1;
    if (::write(stop_, &one, sizeof one) != sizeof one) fail("guest device: stop");
    answering_.join();
    ::close(stop_);
  }
  ::close(fd_);
  // Marks the device as gone: present() turns false and the input methods return early.
  fd_ = -1;
}

void GuestDevice::emit(unsigned type, unsigned code, int value) {
  if (fd_ < 0 || kind_ != Kind::uinput) return;
  input_event event{};
  event.type = static_cast<__u16>(type);
  event.code = static_cast<__u16>(code);
  event.value = value;
  if (::write(fd_, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
    fail("guest device: uinput write");
  }
}

// For example, idBase 10 and dx 50 give ids 10, 11 and 12 at x 350, 550 and 750. Keeping idBase
// and changing dx moves the same contacts; a new idBase starts new ones.
std::vector<GuestDevice::Contact> GuestDevice::threeFingers(int idBase, int dx) {
  return {
      {0, idBase, 300 + dx, 400}, {1, idBase + 1, 500 + dx, 420}, {2, idBase + 2, 700 + dx, 400}};
}

std::vector<GuestDevice::Contact> GuestDevice::lift(int count) {
  std::vector<Contact> contacts;
  for (int slot = 0; slot < count; ++slot) contacts.push_back({slot, -1});
  return contacts;
}

// The slot is sent first because the multitouch values after it apply to the slot last selected.
// Contacts left out keep their state in the kernel, so fingersDown is passed separately and must
// count those too.
void GuestDevice::touches(const std::vector<Contact>& contacts, int fingersDown) {
  for (const Contact& c : contacts) {
    emit(EV_ABS, ABS_MT_SLOT, c.slot);
    emit(EV_ABS, ABS_MT_TRACKING_ID, c.id);
    // A negative id ends the contact, so there is no position or pressure left to report.
    if (c.id < 0) continue;
    emit(EV_ABS, ABS_MT_POSITION_X, c.x);
    emit(EV_ABS, ABS_MT_POSITION_Y, c.y);
    emit(EV_ABS, ABS_MT_PRESSURE, c.pressure);
  }
  static const unsigned tools[] = {BTN_TOOL_FINGER, BTN_TOOL_DOUBLETAP, BTN_TOOL_TRIPLETAP,
                                   BTN_TOOL_QUADTAP, BTN_TOOL_QUINTTAP};
  emit(EV_KEY, BTN_TOUCH, fingersDown > 0 ? 1 : 0);
  // At most one tool key is on: three fingers set only BTN_TOOL_TRIPLETAP, while zero or more than
  // five set none.
  for (int i = 0; i < 5; ++i) emit(EV_KEY, tools[i], fingersDown == i + 1 ? 1 : 0);
  sync();
}

// Sends no tracking id, so the slot should already hold a contact from touches(). X runs from 300
// to 499 and starts over, y cycles through 400 to 402; successive frames thus differ and the
// kernel does not drop them as unchanged.
void GuestDevice::flood(int frames, int slot) {
  if (fd_ < 0 || kind_ != Kind::uinput) return;
  std::vector<input_event> events;
  for (int i = 0; i < frames; ++i) {
    for (auto [type, code, value] :
         {std::tuple{EV_ABS, ABS_MT_SLOT, slot},
          std::tuple{EV_ABS, ABS_MT_POSITION_X, 300 + i % 200},
          std::tuple{EV_ABS, ABS_MT_POSITION_Y, 400 + i % 3}, std::tuple{EV_SYN, SYN_REPORT, 0}}) {
      input_event event{};
      event.type = static_cast<__u16>(type);
      event.code = static_cast<__u16>(code);
      event.value = value;
      events.push_back(event);
    }
  }
  const auto bytes = static_cast<ssize_t>(events.size() * sizeof(input_event));
  if (::write(fd_, events.data(), static_cast<std::size_t>(bytes)) != bytes) {
    fail("guest device: uinput flood");
  }
}

void GuestDevice::button(int value, unsigned code) {
  emit(EV_KEY, code, value);
  sync();
}

void GuestDevice::hidReport(const std::vector<unsigned char>& report) {
  if (fd_ < 0 || kind_ != Kind::uhid) return;
  uhid_event event{};
  event.type = UHID_INPUT2;
  // A report longer than the event's data field is cut to fit.
  const std::size_t size = std::min(report.size(), sizeof event.u.input2.data);
  std::memcpy(event.u.input2.data, report.data(), size);
  event.u.input2.size = static_cast<__u16>(size);
  writeUhid(&event, sizeof event);
}

void GuestDevice::trackpadReport(const std::vector<HidTouch>& touches, bool clicked) {
  if (fd_ < 0 || kind_ != Kind::uhid) return;
  uhid_event event{};
  event.type = UHID_INPUT2;
  unsigned char* data = event.u.input2.data;
  data[0] = 0x31;
  data[1] = clicked ? 1 : 0;
  // Touches follow a four-byte header, of which only the report id and the button are filled. Two
  // touches make 4 + 2 × 9 = 22 bytes.
  std::size_t offset = 4;
  for (const HidTouch& touch : touches) {
    if (offset + 9 > sizeof event.u.input2.data) break;
    // As the driver unpacks a Magic Trackpad 2 touch: 13-bit x and y (y negated), the state in
    // the two top bits of byte 3 (0x80 down, 0x40 lifted), pressure, id and orientation.
    unsigned char* t = data + offset;
    const int x = touch.x & 0x1fff;
    // Masking keeps the two's complement bits. A y of 100 becomes 8092: its low three bits (4) go
    // to the top of t[1], the next eight (0xF3) to t[2] and the last two (3) to t[3].
    const int y = (-touch.y) & 0x1fff;
    t[0] = static_cast<unsigned char>(x & 0xff);
    t[1] = static_cast<unsigned char>(((x >> 8) & 0x1f) | ((y & 0x7) << 5));
    t[2] = static_cast<unsigned char>((y >> 3) & 0xff);
    t[3] = static_cast<unsigned char>(((y >> 11) & 0x3) | (touch.down ? 0x80 : 0x40));
    t[4] = 40;  // major
    t[5] = 30;  // minor
    t[6] = 60;  // size
    t[7] = static_cast<unsigned char>(touch.pressure);
    t[8] = static_cast<unsigned char>((touch.id & 0xf) | (4 << 5));
    offset += 9;
  }
  event.u.input2.size = static_cast<__u16>(offset);
  writeUhid(&event, sizeof event);
}

void GuestDevice::mouseReport(const std::vector<HidTouch>& touches, int buttons, int dx, int dy) {
  if (fd_ < 0 || kind_ != Kind::uhid) return;
  uhid_event event{};
  event.type = UHID_INPUT2;
  unsigned char* data = event.u.input2.data;
  // Six bytes of prefix: 10-bit motion (low bytes 1 and 2, high bits in byte 3), the buttons in
  // the low bits of byte 3, a timestamp the driver ignores.
  const int x = dx & 0x3ff;
  const int y = dy & 0x3ff;
  data[0] = 0x29;
  data[1] = static_cast<unsigned char>(x & 0xff);
  data[2] = static_cast<unsigned char>(y & 0xff);
  // With dx -1 and the left button, x is 0x3ff: data[1] is 0xff and this byte is 0x01 | 0x0c =
  // 0x0d.
  data[3] =
      static_cast<unsigned char>((buttons & 0x3) | ((x >> 8) & 0x3) << 2 | ((y >> 8) & 0x3) << 4);
  std::size_t offset = 6;
  for (const HidTouch& touch : touches) {
    if (offset + 8 > sizeof event.u.input2.data) break;
    // As the driver unpacks a Magic Mouse touch: 12-bit x and y (y negated) over bytes 0-2,
    // major and minor, size and id over bytes 5-6 with the orientation, the state in byte 7.
    unsigned char* t = data + offset;
    const int tx = touch.x & 0xfff;
    const int ty = (-touch.y) & 0xfff;
    const int id = touch.id & 0xf;
    t[0] = static_cast<unsigned char>(tx & 0xff);
    t[1] = static_cast<unsigned char>(((tx >> 8) & 0xf) | ((ty & 0xf) << 4));
    t[2] = static_cast<unsigned char>((ty >> 4) & 0xff);
    // The size bytes of an ordinary resting finger, as the public Apple touch mouse recording
    // shows them after the driver's shift by 2 (484 × 236).
    t[3] = 121;  // major
    t[4] = 59;   // minor
    // The id is split over two bytes: id 5 with size 10 gives 0x4a here and 0x81 in the next.
    t[5] = static_cast<unsigned char>((touch.size & 0x3f) | ((id & 0x3) << 6));
    t[6] = static_cast<unsigned char>(((id >> 2) & 0x3) | (32 << 2));  // orientation 0
    unsigned char state = 0;
    if (touch.down) {
      // insert reports whether the id was new, so the first report of a touch says start and later
      // ones say drag. A lift forgets the id and sends state 0, so the same id starts afresh next
      // time.
      state = mouseTouchesDown_.insert(id).second ? kMouseTouchStart : kMouseTouchDrag;
    } else {
      mouseTouchesDown_.erase(id);
    }
    t[7] = state;
    offset += 8;
  }
  event.u.input2.size = static_cast<__u16>(offset);
  writeUhid(&event, sizeof event);
}

void GuestDevice::writeUhid(const void* event, std::size_t size) {
  // The test thread and the answering thread both write here; uhid takes one whole event per
  // write.
  std::lock_guard lock(writeMutex_);
  if (::write(fd_, event, size) != static_cast<ssize_t>(size)) fail("guest device: uhid write");
}

void GuestDevice::answerDriver() {
  pollfd fds[2] = {{fd_, POLLIN, 0}, {stop_, POLLIN, 0}};
  for (;;) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Looked at before the device, so a stop wins over requests still waiting.
    if ((fds[1].revents & POLLIN) != 0) return;
    uhid_event request{};
    if (::read(fd_, &request, sizeof request) <= 0) continue;
    uhid_event reply{};
    if (request.type == UHID_SET_REPORT) {
      reply.type = UHID_SET_REPORT_REPLY;
      // The id ties the answer to its request. The error field stays 0, which reports success to
      // the driver.
      reply.u.set_report_reply.id = request.u.set_report.id;
      writeUhid(&reply, sizeof reply);
    } else if (request.type == UHID_GET_REPORT) {
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = request.u.get_report.id;
      // Reading a report is refused with an error at once; with no reply the driver would wait for
      // the kernel's timeout. Other event types are read and dropped.
      reply.u.get_report_reply.err = EIO;
      writeUhid(&reply, sizeof reply);
    }
  }
}

}  // namespace tavrin::guest
