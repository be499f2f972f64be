// Runs inside a qemu guest (scripts/qemu-guest-test.sh): the program as an ordinary user, the
// input service as root started as its socket unit starts it, and a stand-in login manager on a
// private system bus saying whose session is active. The program's side is this binary again,
// run through setpriv ("as-program" and a role), told what to do on its standard input and
// answering on its output.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <iostream>

#include "Platform/linux/input/InputServiceClient.h"
#include "Platform/linux/input/InputServiceProtocol.h"
#include "tests/kerneltap/GuestServices.h"
#include "tests/kerneltap/HeldDescriptors.h"
#include "tests/kerneltap/KernelEngine.h"
#include "tests/support/StandInLogind.h"

namespace tavrin::linux_os::kernel {
namespace {

using guest::GuestDevice;
namespace protocol = input_service;

constexpr const char* kActiveSession = "1";
constexpr uid_t kInactiveUid = 1001;  // a user whose session is in the background
constexpr const char* kInactiveSession = "2";

// The guest's services for the whole run: the bus and the login manager.
class GuestSystem : public ::testing::Environment {
 public:
  void SetUp() override {
    std::ofstream users("/etc/passwd", std::ios::app);
    for (const uid_t uid : {kOrdinaryUid, kInactiveUid})
      users << "user" << uid << ":x:" << uid << ":" << uid << "::/tmp:/bin/sh\n";
    users.close();
    bus.emplace();
    ASSERT_TRUE(bus->ready()) << "the private system bus did not start";
    ::setenv("DBUS_SYSTEM_BUS_ADDRESS", PrivateSystemBus::address().c_str(), 1);
    logind.emplace(PrivateSystemBus::address());
    ASSERT_TRUE(logind->named()) << "the stand-in did not get org.freedesktop.login1";
    logind->addSession(kActiveSession, kOrdinaryUid, "seat0", true);
    logind->addSession(kInactiveSession, kInactiveUid, "seat0", false);
  }
  void TearDown() override {
    logind.reset();
    bus.reset();
  }
  std::optional<PrivateSystemBus> bus;
  std::optional<test::StandInLogind> logind;
};
GuestSystem* guestSystem = nullptr;

// This binary as an ordinary user's process in the given role.
GuestProcess::Options programAs(uid_t uid, const std::string& role) {
  return {.argv = asOrdinaryUser(uid, {"/test-program", "as-program", role}),
          .prefix = "program(" + std::to_string(uid) + "): "};
}

// The service as its socket unit starts it: root, its listening socket as descriptor 3, the
// private system bus for the login manager.
GuestProcess::Options inputService(int socket) {
  return {.argv = {"/data/tavrin-inputd"},
          .environment = {"DBUS_SYSTEM_BUS_ADDRESS=" + PrivateSystemBus::address()},
          .prefix = "tavrin-inputd: ",
          .listenSocket = socket,
          .listenName = "tavrin-inputd.socket"};
}

// The devices of the whole run: the program's three kinds of pointing device, a keyboard, a
// keyboard and touchpad on one node, and a clickpad with a few letter keys on its node; the
// service as systemd starts it.
class InputServiceKernel : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // As tavrin-inputd.socket: ListenSequentialPacket.
    socket_ = listeningSocket(protocol::kSocketPath, SOCK_SEQPACKET);
    service_ = new GuestProcess(inputService(socket_));
    trackpad_ = GuestDevice::magicTrackpad2().release();
    mouse_ = GuestDevice::magicMouse("aa:bb:cc:dd:ee:40").release();
    pad_ = GuestDevice::clickpad({.name = "Tavrin service clickpad"}).release();
    keyboard_ = GuestDevice::keyboard("Tavrin service keyboard").release();
    // A keyboard's whole main block on the touchpad's node, as one-piece wireless keyboards with
    // a touchpad have it.
    std::vector<unsigned> keys;
    for (unsigned key = KEY_ESC; key <= KEY_KPDOT; ++key) keys.push_back(key);
    combined_ =
        GuestDevice::clickpad(
            {.name = "Tavrin keyboard and touchpad", .product = 0x5690, .keyboardKeys = keys})
            .release();
    // Too few keys for a keyboard to udev, but the top letter row types.
    std::vector<unsigned> letters;
    for (unsigned key = KEY_Q; key <= KEY_P; ++key) letters.push_back(key);
    lettered_ =
        GuestDevice::clickpad(
            {.name = "Tavrin lettered clickpad", .product = 0x5691, .keyboardKeys = letters})
            .release();
  }
  static void TearDownTestSuite() {
    for (GuestDevice* device : {trackpad_, mouse_, pad_, keyboard_, combined_, lettered_})
      delete device;
    delete service_;
    ::close(socket_);
  }
  void SetUp() override {
    ASSERT_GE(socket_, 0);
    ASSERT_FALSE(service_->waitForExit(0)) << "the service ended";
    trackpadNode_ = findNode(GuestDevice::kMagicTrackpad2Name, "", false, 10);
    mouseNode_ = findNode(GuestDevice::kMagicMouseName, "", false, 10);
    padNode_ = findNode("Tavrin service clickpad");
    keyboardNode_ = findNode("Tavrin service keyboard");
    combinedNode_ = findNode("Tavrin keyboard and touchpad");
    letteredNode_ = findNode("Tavrin lettered clickpad");
    ASSERT_FALSE(trackpadNode_.empty() || mouseNode_.empty() || padNode_.empty() ||
                 keyboardNode_.empty() || combinedNode_.empty() || letteredNode_.empty());
  }
  static Lines& serviceSaid() { return service_->lines(); }

  static int socket_;
  static GuestProcess* service_;
  static GuestDevice* trackpad_;
  static GuestDevice* mouse_;
  static GuestDevice* pad_;
  static GuestDevice* keyboard_;
  static GuestDevice* combined_;
  static GuestDevice* lettered_;
  std::string trackpadNode_, mouseNode_, padNode_, keyboardNode_, combinedNode_, letteredNode_;
};
int InputServiceKernel::socket_ = -1;
GuestProcess* InputServiceKernel::service_ = nullptr;
GuestDevice* InputServiceKernel::trackpad_ = nullptr;
GuestDevice* InputServiceKernel::mouse_ = nullptr;
GuestDevice* InputServiceKernel::pad_ = nullptr;
GuestDevice* InputServiceKernel::keyboard_ = nullptr;
GuestDevice* InputServiceKernel::combined_ = nullptr;
GuestDevice* InputServiceKernel::lettered_ = nullptr;

// The process an ordinary user runs holds nothing of its own: no capability, no input node,
// no uinput; and the login manager it asks knows its session, active or not. Whatever the
// program holds later came through the service.
TEST_F(InputServiceKernel, AnOrdinaryUserHasNoDeviceOfItsOwn) {
  for (const auto& [uid, session, active] : {std::tuple{kOrdinaryUid, kActiveSession, "1"},
                                             std::tuple{kInactiveUid, kInactiveSession, "0"}}) {
    GuestProcess program(programAs(uid, "whoami"));
    ASSERT_TRUE(program.waitForExit(20));
    EXPECT_EQ(program.status(), 0);
    Lines& said = program.lines();
    EXPECT_TRUE(said.waitFor({"uid " + std::to_string(uid) + " " + std::to_string(uid)}));
    EXPECT_TRUE(said.waitFor({"capabilities 0000000000000000 0000000000000000"}));
    EXPECT_TRUE(said.waitFor({"uinput EACCES"}));
    EXPECT_TRUE(said.waitFor({"input nodes opened 0 of"}));
    EXPECT_TRUE(said.waitFor(
        {"session " + test::StandInLogind::sessionPath(session) + " active " + active}));
  }
}

// What the service answers a request, asked by an ordinary user's process through the program's
// client: "granted" (a descriptor came) or "refused <reason>".
std::string ask(GuestProcess& asker, const std::string& request) {
  const std::size_t from = asker.lines().size();
  asker.tell(request);
  const auto answer = asker.lines().waitFor({"answer "}, from, 15);
  return answer ? answer->substr(std::strlen("answer ")) : "no answer";
}

// Keyboards, a keyboard in one device with a touchpad, a clickpad with letter keys, and anything
// at all for a user whose session is in the background: refused, each refusal logged (the service
// logs to its standard error, which systemd puts in the journal) with the node and the peer; a
// touchpad for the user at the seat: granted.
TEST_F(InputServiceKernel, KeyboardsAndABackgroundSessionAreRefusedAndLogged) {
  {
    GuestProcess asker(programAs(kOrdinaryUid, "ask"));
    for (const auto& [request, node] : {std::pair{"open " + keyboardNode_, keyboardNode_},
                                        std::pair{"open " + combinedNode_, combinedNode_},
                                        std::pair{"clone " + keyboardNode_, keyboardNode_},
                                        std::pair{"clone " + combinedNode_, combinedNode_},
                                        std::pair{"open " + letteredNode_, letteredNode_},
                                        std::pair{"clone " + letteredNode_, letteredNode_}}) {
      const std::size_t logged = serviceSaid().size();
      EXPECT_EQ(ask(asker, request).rfind("refused ", 0), 0u) << request;
      EXPECT_TRUE(
          serviceSaid().waitFor({"Refused", node, "uid " + std::to_string(kOrdinaryUid)}, logged))
          << "no refusal of " << request << " logged";
    }
    EXPECT_TRUE(serviceSaid().waitFor({"Refused", letteredNode_, "keys that type: KEY_Q"}))
        << "the lettered clickpad's refusal does not say why";
    EXPECT_EQ(ask(asker, "open " + padNode_), "granted");
    EXPECT_EQ(ask(asker, "pointer"), "granted");
  }
  EXPECT_TRUE(waitUntilNoVirtualDevices(2)) << "the pointer of a peer that went is left";
  GuestProcess background(programAs(kInactiveUid, "ask"));
  for (const std::string& request :
       {"open " + padNode_, "clone " + padNode_, std::string("pointer")}) {
    const std::size_t logged = serviceSaid().size();
    EXPECT_EQ(ask(background, request).rfind("refused ", 0), 0u) << request;
    EXPECT_TRUE(serviceSaid().waitFor({"Refused", "uid " + std::to_string(kInactiveUid)}, logged))
        << "no refusal of " << request << " for the background session logged";
  }
}

using Contact = GuestDevice::Contact;

// Opening the nodes itself (as root here, as a member of the group "input" would), the program
// takes the touchpad, the mouse and the clickpad, and leaves the nodes with keys that type alone:
// their events still reach every other reader.
TEST_F(InputServiceKernel, OpeningTheNodesItselfTheProgramLeavesTheNodesWithTypingKeysAlone) {
  Output lettered(letteredNode_);
  Output combined(combinedNode_);
  ASSERT_TRUE(lettered.ok() && combined.ok());
  Engine engine({"trackpadThreeClick", "mouseThreeClick"}, {}, Engine::Reading::programDevices);
  const auto holds = [&](std::size_t count) {
    for (int tries = 0; tries < 500 && engine.services.grabbedDeviceCount() != count; ++tries)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return engine.services.grabbedDeviceCount() == count;
  };
  EXPECT_TRUE(holds(3)) << "holds " << engine.services.grabbedDeviceCount();
  for (const auto& [device, node] :
       {std::pair{lettered_, &lettered}, std::pair{combined_, &combined}}) {
    device->button(1);
    device->button(0);
    Output* output = node;  // a structured binding is no lambda's to capture in C++20
    EXPECT_TRUE(output->waitFor([output](auto&) { return output->keys(BTN_LEFT).size() == 2; }))
        << "a node with keys that type was grabbed";
  }
  EXPECT_EQ(engine.services.grabbedDeviceCount(), 3u);
}
std::vector<GuestDevice::HidTouch> threeOnTrackpad(int pressure = 30, int dx = 0) {
  return {{1, -1500 + dx, 0, pressure}, {2, 0 + dx, 200, pressure}, {3, 1500 + dx, 0, pressure}};
}
std::vector<GuestDevice::HidTouch> threeOnMouse(int jiggle = 0, bool down = true) {
  return {{1, -600 + jiggle, 200, 30, down},
          {2, -100 + jiggle, 600, 30, down},
          {3, 400 + jiggle, 200, 30, down}};
}

// A three-finger click on each of the three devices, as the kernel tests of the tap make them.
void clickWithThreeFingers(GuestDevice& device, const std::string& kind, int idBase) {
  if (kind == "clickpad") {
    device.touches(GuestDevice::threeFingers(idBase), 3);
    device.touches(GuestDevice::threeFingers(idBase, 2), 3);
    device.button(1);
    device.button(0);
    device.touches(GuestDevice::lift(3), 0);
  } else if (kind == "trackpad") {
    device.trackpadReport(threeOnTrackpad(), false);
    device.trackpadReport(threeOnTrackpad(30, 5), false);
    device.trackpadReport(threeOnTrackpad(30, 5), true);
    device.trackpadReport(threeOnTrackpad(30, 5), false);
    device.trackpadReport({}, false);
  } else {
    // Each report changes a unit, or the kernel would send nothing.
    device.mouseReport(threeOnMouse(), 0);
    device.mouseReport(threeOnMouse(1), 0);
    device.mouseReport(threeOnMouse(1), 1);
    device.mouseReport(threeOnMouse(), 0);
    device.mouseReport(threeOnMouse(0, false), 0);
  }
}

// The program as the user at the seat runs it, for the tests that follow one another on it: its
// touchpad, Magic Mouse and clickpad come from the service.
class ProgramThroughTheService : public InputServiceKernel {
 protected:
  static void SetUpTestSuite() {
    InputServiceKernel::SetUpTestSuite();
    program_ = new GuestProcess(programAs(kOrdinaryUid, "program"));
  }
  static void TearDownTestSuite() {
    delete program_;
    program_ = nullptr;
    InputServiceKernel::TearDownTestSuite();
  }
  // Asks the program how many devices its tap holds, waiting until it holds `count`.
  static bool programHolds(std::size_t count, double seconds = 15) {
    const std::size_t from = program_->lines().size();
    program_->tell("wait-grabbed " + std::to_string(count));
    return program_->lines()
        .waitFor({"grabbed " + std::to_string(count) + " "}, from, seconds)
        .has_value();
  }
  std::string pointerNode() { return findNode(kPointerName, "tavrin-virtual/", true); }
  static GuestProcess* program_;
};
GuestProcess* ProgramThroughTheService::program_ = nullptr;

TEST_F(ProgramThroughTheService, GetsItsDevicesAndTheirClicksComeThrough) {
  ASSERT_TRUE(programHolds(3)) << "the program did not get its touchpad, mouse and clickpad";
  // Each answer lists the devices (MTDeviceCreateList): what the program holds is looked at
  // through its own descriptors, not asked of the service again.
  const std::size_t asked = serviceSaid().count("Granted");
  for (int answer = 0; answer < 5; ++answer) ASSERT_TRUE(programHolds(3));
  EXPECT_EQ(serviceSaid().count("Granted"), asked) << "listing the devices asked the service";
  HeldDescriptors held(program_->pid());
  // Read: the three sources; written: their clones and the virtual pointer; never /dev/uinput.
  std::vector<std::string> reading, writing;
  for (const HeldDescriptor& descriptor : held.list()) {
    EXPECT_NE(descriptor.path, "/dev/uinput");
    (descriptor.writable ? writing : reading).push_back(descriptor.path);
  }
  std::sort(reading.begin(), reading.end());
  std::vector<std::string> sources = {trackpadNode_, mouseNode_, padNode_};
  std::sort(sources.begin(), sources.end());
  EXPECT_EQ(reading, sources);
  EXPECT_EQ(writing.size(), 4u) << "three clones and the virtual pointer";

  // Each clone has its source's pointer capabilities exactly: its axes, motions, properties and
  // buttons, and no key that types; the virtual pointer no key but buttons, Shift and Control.
  const std::vector<unsigned> typing = typingKeys();
  const auto withoutTyping = [&](std::set<unsigned> keys) {
    for (const unsigned key : typing) keys.erase(key);
    return keys;
  };
  for (const auto& [source, name] : {std::pair{trackpadNode_, GuestDevice::kMagicTrackpad2Name},
                                     std::pair{mouseNode_, GuestDevice::kMagicMouseName},
                                     std::pair{padNode_, "Tavrin service clickpad"}}) {
    const std::string clone = findNode(name, "tavrin-virtual/", true);
    ASSERT_FALSE(clone.empty()) << "no clone of " << name;
    for (const unsigned type : {0u, unsigned{EV_ABS}, unsigned{EV_REL}})
      EXPECT_EQ(capabilitiesAt(clone, type), capabilitiesAt(source, type)) << name << " " << type;
    EXPECT_EQ(capabilitiesAt(clone, EV_KEY), withoutTyping(capabilitiesAt(source, EV_KEY))) << name;
  }
  const std::set<unsigned> pointerKeys = capabilitiesAt(pointerNode(), EV_KEY);
  EXPECT_FALSE(pointerKeys.empty());
  EXPECT_EQ(withoutTyping(pointerKeys), pointerKeys) << "the virtual pointer has a key that types";

  // The middle click comes on the virtual pointer, or on the clone where the press is changed in
  // place (the mouse's).
  Output pointer(pointerNode());
  Output padClone(findNode("Tavrin service clickpad", "tavrin-virtual/", true));
  Output trackpadClone(findNode(GuestDevice::kMagicTrackpad2Name, "tavrin-virtual/", true));
  Output mouseClone(findNode(GuestDevice::kMagicMouseName, "tavrin-virtual/", true));
  ASSERT_TRUE(pointer.ok() && padClone.ok() && trackpadClone.ok() && mouseClone.ok());
  const auto middleClicksSeen = [&] {
    return middleClicks({&pointer, &padClone, &trackpadClone, &mouseClone});
  };
  int clicks = 0;
  for (const auto& [device, kind] : {std::pair{pad_, "clickpad"}, std::pair{trackpad_, "trackpad"},
                                     std::pair{mouse_, "mouse"}}) {
    clickWithThreeFingers(*device, kind, 10 + clicks * 10);
    ++clicks;
    EXPECT_TRUE(waitForAll({&pointer, &padClone, &trackpadClone, &mouseClone},
                           [&] { return middleClicksSeen() >= clicks; }))
        << "no middle click from the " << kind;
    EXPECT_EQ(middleClicksSeen(), clicks) << kind;
  }
}

// Every key that types, pressed through every descriptor the program holds (taken from it as it
// holds them): no device holds a key down, no reader of any node sees one. A button through the
// virtual pointer's descriptor shows that the writes arrive.
TEST_F(ProgramThroughTheService, NoKeyTypesThroughAnyDescriptorTheProgramHolds) {
  ASSERT_TRUE(programHolds(3));
  const std::vector<unsigned> keys = typingKeys();
  ASSERT_TRUE(std::find(keys.begin(), keys.end(), KEY_A) != keys.end());
  std::vector<std::unique_ptr<Output>> readers;
  for (const std::string& node : KeyboardModifiers::eventNodes())
    readers.push_back(std::make_unique<Output>(node));

  HeldDescriptors held(program_->pid());
  ASSERT_FALSE(held.list().empty());
  int written = 0;
  for (const HeldDescriptor& descriptor : held.list()) {
    if (writeKeys(descriptor.copy, keys, 1) > 0) ++written;
  }
  EXPECT_GE(written, 4) << "the clones' and the virtual pointer's descriptors take writes";
  for (const std::string& node : KeyboardModifiers::eventNodes())
    EXPECT_TRUE(keysDownAt(node, keys).empty())
        << node << " holds a key pressed through the program";
  for (const HeldDescriptor& descriptor : held.list()) writeKeys(descriptor.copy, keys, 0);

  const std::string pointerPath = pointerNode();
  for (const HeldDescriptor& descriptor : held.list()) {
    if (descriptor.path == pointerPath) {
      writeKeys(descriptor.copy, {BTN_MIDDLE}, 1);
      writeKeys(descriptor.copy, {BTN_MIDDLE}, 0);
    }
  }
  for (auto& reader : readers) {
    reader->waitFor([](auto&) { return false; }, 0.2);
    for (const input_event& event : reader->events) {
      EXPECT_FALSE(event.type == EV_KEY &&
                   std::find(keys.begin(), keys.end(), event.code) != keys.end())
          << "key " << event.code << " came out";
    }
  }
  // The button written came out on the virtual pointer.
  bool sawMiddle = false;
  for (auto& reader : readers)
    sawMiddle = sawMiddle || reader->keys(BTN_MIDDLE) == std::vector<int>{1, 0};
  EXPECT_TRUE(sawMiddle) << "the writes through the program's descriptors never arrived";
}

// A reader of a node on a thread of its own that sleeps in poll and reads the moment events come,
// as the desktop's input stack reads, until the device goes.
class LiveReader {
 public:
  explicit LiveReader(const std::string& node)
      : fd_(::open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)), thread_([this] { run(); }) {}
  ~LiveReader() {
    stopping_ = true;
    thread_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  bool gone() const { return gone_; }
  std::vector<int> keys(unsigned code) {
    std::lock_guard lock(mutex_);
    std::vector<int> values;
    for (const input_event& event : events_)
      if (event.type == EV_KEY && event.code == code) values.push_back(event.value);
    return values;
  }

 private:
  void run() {
    while (!stopping_ && !gone_ && fd_ >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) <= 0) continue;
      input_event events[64];
      const ssize_t got = ::read(fd_, events, sizeof events);
      if (got < 0 && errno == ENODEV) gone_ = true;
      if (got <= 0) continue;
      std::lock_guard lock(mutex_);
      events_.insert(events_.end(), events, events + got / static_cast<ssize_t>(sizeof *events));
    }
  }
  const int fd_;
  std::atomic<bool> stopping_{false};
  std::atomic<bool> gone_{false};
  std::mutex mutex_;
  std::vector<input_event> events_;  // under mutex_
  std::thread thread_;
};

// Whether every descriptor is dead: a read or a write gives ENODEV (revoked), or the file is
// one it never could write.
bool allRevoked(const HeldDescriptors& held) {
  for (const HeldDescriptor& descriptor : held.list()) {
    input_event event{};
    if (descriptor.writable) {
      event.type = EV_SYN;
      if (::write(descriptor.copy, &event, sizeof event) >= 0 || errno != ENODEV) return false;
    } else {
      const int flags = ::fcntl(descriptor.copy, F_GETFL);
      ::fcntl(descriptor.copy, F_SETFL, flags | O_NONBLOCK);
      if (::read(descriptor.copy, &event, sizeof event) >= 0 || errno != ENODEV) return false;
    }
  }
  return true;
}

// The session goes to the background with a middle press held: within a second every descriptor
// the program holds reads and writes nothing, the desktop sees the press released, and no device
// of the program is left. Back in front, the program gets its devices again and a click comes
// through.
TEST_F(ProgramThroughTheService, ABackgroundSessionLosesEverythingAndGetsItBack) {
  ASSERT_TRUE(programHolds(3));
  LiveReader pointer(pointerNode());
  ASSERT_TRUE(pointer.ok());
  pad_->touches(GuestDevice::threeFingers(70), 3);
  pad_->touches(GuestDevice::threeFingers(70, 1), 3);
  pad_->button(1);
  ASSERT_TRUE(eventually([&] { return pointer.keys(BTN_MIDDLE) == std::vector<int>{1}; }));

  HeldDescriptors held(program_->pid());
  const double start = nowSeconds();
  guestSystem->logind->setActive(kActiveSession, false);
  const bool revoked = eventually([&] { return allRevoked(held); }, 5);
  const double revokedAfter = nowSeconds() - start;
  EXPECT_TRUE(revoked);
  EXPECT_LT(revokedAfter, 1.0);
  std::printf("figure: every descriptor revoked %.0f ms after the session went inactive\n",
              revokedAfter * 1000);
  EXPECT_TRUE(eventually([&] { return pointer.gone(); }, 2));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}))
      << "the held press was not released";
  EXPECT_TRUE(waitUntilNoVirtualDevices(2)) << "a device of the program is left";
  pad_->button(0);
  pad_->touches(GuestDevice::lift(3), 0);

  const double back = nowSeconds();
  guestSystem->logind->setActive(kActiveSession, true);
  ASSERT_TRUE(programHolds(3)) << "the program did not get its devices back";
  std::printf("figure: devices back %.0f ms after the session became active\n",
              (nowSeconds() - back) * 1000);
  Output again(pointerNode());
  ASSERT_TRUE(again.ok());
  clickWithThreeFingers(*pad_, "clickpad", 80);
  EXPECT_TRUE(again.waitFor([&](auto&) { return middleClicks({&again}) >= 1; }));
  EXPECT_EQ(middleClicks({&again}), 1);
}

// The program killed with a middle press held: the service, its peer gone, lets the press go and
// leaves no device behind. (Last: the suite's program is gone after it.)
TEST_F(ProgramThroughTheService, KilledWithAPressHeldLeavesNothingPressedOrBehind) {
  ASSERT_TRUE(programHolds(3));
  LiveReader pointer(pointerNode());
  ASSERT_TRUE(pointer.ok());
  pad_->touches(GuestDevice::threeFingers(90), 3);
  pad_->touches(GuestDevice::threeFingers(90, 1), 3);
  pad_->button(1);
  ASSERT_TRUE(eventually([&] { return pointer.keys(BTN_MIDDLE) == std::vector<int>{1}; }));
  const std::size_t logged = serviceSaid().size();
  ::kill(program_->pid(), SIGKILL);
  EXPECT_TRUE(program_->waitForExit(5));
  EXPECT_TRUE(eventually([&] { return pointer.gone(); }, 2));
  EXPECT_EQ(pointer.keys(BTN_MIDDLE), (std::vector<int>{1, 0}))
      << "the held press was not released";
  EXPECT_TRUE(waitUntilNoVirtualDevices(2)) << "a device of the killed program is left";
  EXPECT_TRUE(
      serviceSaid().waitFor({"Disconnected", "uid " + std::to_string(kOrdinaryUid)}, logged));
  pad_->button(0);
  pad_->touches(GuestDevice::lift(3), 0);
}

// The roles of the program's side.

// Its ids, capabilities, what it can open and what the login manager says of it.
int whoami() {
  std::cout << "uid " << ::getuid() << " " << ::geteuid() << "\n";
  std::ifstream status("/proc/self/status");
  std::string line, effective, bounding;
  while (std::getline(status, line)) {
    if (line.rfind("CapEff:", 0) == 0) effective = line.substr(line.find_first_not_of(" \t", 7));
    if (line.rfind("CapBnd:", 0) == 0) bounding = line.substr(line.find_first_not_of(" \t", 7));
  }
  std::cout << "capabilities " << effective << " " << bounding << "\n";
  const int uinput = ::open("/dev/uinput", O_RDWR | O_CLOEXEC);
  std::cout << "uinput "
            << (uinput >= 0       ? "opened"
                : errno == EACCES ? "EACCES"
                                  : std::strerror(errno))
            << "\n";
  int opened = 0;
  const std::vector<std::string> nodes = KeyboardModifiers::eventNodes();
  for (const std::string& node : nodes) {
    const int fd = ::open(node.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ++opened;
  }
  std::cout << "input nodes opened " << opened << " of " << nodes.size() << "\n";
  sd_bus* bus = nullptr;
  sd_bus_message* reply = nullptr;
  sd_bus_error error = SD_BUS_ERROR_NULL;
  const char* path = nullptr;
  int active = -1;
  if (::sd_bus_open_system(&bus) >= 0 &&
      ::sd_bus_call_method(bus, "org.freedesktop.login1", "/org/freedesktop/login1",
                           "org.freedesktop.login1.Manager", "GetSessionByPID", &error, &reply, "u",
                           static_cast<std::uint32_t>(::getpid())) >= 0 &&
      ::sd_bus_message_read(reply, "o", &path) >= 0) {
    ::sd_bus_get_property_trivial(bus, "org.freedesktop.login1", path,
                                  "org.freedesktop.login1.Session", "Active", &error, 'b', &active);
  }
  std::cout << "session "
            << (path != nullptr            ? path
                : error.message != nullptr ? error.message
                                           : "none")
            << " active " << active << "\n";
  ::sd_bus_message_unref(reply);
  ::sd_bus_error_free(&error);
  ::sd_bus_flush_close_unref(bus);
  std::cout.flush();
  return 0;
}

// Asks the service what each line of the standard input says ("open NODE", "clone NODE",
// "pointer") through the program's client and answers "answer granted" or "answer refused …",
// keeping what it was given until the input ends.
int askService() {
  std::string error;
  auto client = InputServiceClient::connect(protocol::kSocketPath, error);
  if (!client) {
    std::cout << "answer no service: " << error << std::endl;
    return 1;
  }
  std::vector<int> granted;
  for (std::string line; std::getline(std::cin, line);) {
    const std::size_t space = line.find(' ');
    const std::string verb = line.substr(0, space);
    protocol::Request request;
    request.devnode = space == std::string::npos ? "" : line.substr(space + 1);
    request.kind = verb == "open"    ? protocol::RequestKind::open
                   : verb == "clone" ? protocol::RequestKind::clone
                                     : protocol::RequestKind::pointer;
    int fd = -1;
    const protocol::Reply reply = client->ask(request, fd);
    if (fd >= 0) granted.push_back(fd);
    std::cout << "answer "
              << (reply.kind == protocol::ReplyKind::granted && fd >= 0 ? "granted"
                                                                        : "refused " + reply.reason)
              << std::endl;
  }
  for (const int fd : granted) ::close(fd);
  return 0;
}

// Whether the engine's tap holds `count` devices and its listener registered every multi-touch
// mouse among them (their clicks need it).
bool engineHolds(Engine& engine, std::size_t count) {
  if (engine.services.grabbedDeviceCount() != count) return false;
  platform::MultitouchFramework& framework = engine.inputDevices->multitouch();
  bool registered = true;
  for (const platform::MTDeviceRef device : framework.MTDeviceCreateList()) {
    std::int32_t family = 0;
    std::uint64_t id = 0;
    framework.MTDeviceGetFamilyID(device, family);
    framework.MTDeviceGetDeviceID(device, id);
    if (family != platform::kMTFamilyMultiTouchMouse) continue;
    engine.deviceQueue->sync(
        [&] { registered = registered && engine.listener->mouseRegistrar().isRegistered(id); });
  }
  return registered;
}

// The program's composition with the gestures of the kernel tests' clicks, its main thread
// running the main queue as the program's does. Told "wait-grabbed N" on its input, it answers
// "grabbed N <milliseconds>" once its tap holds N devices (every multi-touch mouse registered).
int runProgram() {
  StderrLog log;
  std::unique_ptr<InputAccess> access = InputAccess::forThisProgram(log);
  Engine engine({"trackpadThreeClick", "mouseThreeClick"}, {}, Engine::Reading::programDevices,
                access.get());
  MainQueue& queue = engine.dispatch.mainQueue();
  const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  queue.setWakeHandler([wake] {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wake, &one, sizeof one);
  });
  constexpr std::size_t kNothingAwaited = SIZE_MAX;
  std::size_t awaited = kNothingAwaited;
  double askedAt = 0;
  std::string pending;
  for (;;) {
    queue.runDue();
    if (awaited != kNothingAwaited && engineHolds(engine, awaited)) {
      std::cout << "grabbed " << awaited << " " << static_cast<int>((nowSeconds() - askedAt) * 1000)
                << std::endl;
      awaited = kNothingAwaited;
    }
    int timeoutMs =
        awaited != kNothingAwaited ? 10 : -1;  // the tap's count changes on other threads
    if (const auto due = queue.nextDue()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*due - TaskList::Clock::now());
      const int dueMs = static_cast<int>(std::max<std::int64_t>(0, left.count()));
      timeoutMs = timeoutMs < 0 ? dueMs : std::min(timeoutMs, dueMs);
    }
    pollfd fds[2] = {{0, POLLIN, 0}, {wake, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) < 0) continue;
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t drained = ::read(wake, &count, sizeof count);
    if (fds[0].revents == 0) continue;
    char buffer[256];
    const ssize_t got = ::read(0, buffer, sizeof buffer);
    if (got <= 0) break;  // the test ended
    pending.append(buffer, static_cast<std::size_t>(got));
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos;) {
      const std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      if (line.rfind("wait-grabbed ", 0) == 0) {
        awaited = std::stoul(line.substr(13));
        askedAt = nowSeconds();
      }
    }
  }
  queue.setWakeHandler({});
  ::close(wake);
  return 0;
}

int runAsProgram(const std::string& role) {
  if (role == "program") return runProgram();
  if (role == "whoami") return whoami();
  if (role == "ask") return askService();
  std::cerr << "unknown role " << role << "\n";
  return 2;
}

}  // namespace
}  // namespace tavrin::linux_os::kernel

int main(int argc, char** argv) {
  using namespace tavrin::linux_os::kernel;
  if (argc == 3 && std::string(argv[1]) == "as-program") return runAsProgram(argv[2]);
  ::testing::InitGoogleTest(&argc, argv);
  guestSystem = new GuestSystem;
  ::testing::AddGlobalTestEnvironment(guestSystem);
  return RUN_ALL_TESTS();
}
