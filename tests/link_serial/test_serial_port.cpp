/*
 * Tests SerialPort against a real PosixSerialDevice on a pty, with WatchedDevice between them to
 * count the calls the port makes and to inject faults the real device cannot produce. A BoardPeer
 * on the pty's master reads each frame and answers read frames from its queue, a VirtualClock
 * takes the place of time for reconnect waits, and a RecordingSink captures every message shown to
 * the user. The cases check frame bytes and reply handling, that stale input is discarded only
 * before a read frame, that flushes are skipped once a reply has proved receipt, the exact text of
 * each open failure, reconnect timing and its refusal of a different device behind the same name,
 * the notice about low-latency mode, and the default port name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "link/serial_port.h"
#include "fakes.h"
#include "link/posix_serial_device.h"
#include "pty_peer.h"

namespace phylab {
namespace {

using test::BoardPeer;
using test::Pty;
using ::testing::HasSubstr;
using namespace std::chrono_literals;

// Shared ending of the "not available" warnings; the tests compare it exactly.
const std::string kNotAvailableTail = " not available. Use Serial settings (on the main menu) to setup your ports.";

using Box = testing::RecordedMessage;
using RecordingSink = testing::RecordingMessages;

// The real device with a window on the calls the link makes, and one fault
// the real device cannot be talked into.
class WatchedDevice final : public SerialDevice {
 public:
  // Only a reference is held, so the wrapped device must outlive this wrapper; the fixture
  // declares it first for that reason.
  explicit WatchedDevice(SerialDevice& inner) : inner_(inner) {}

  bool open(const std::string& path) override {
    opened_path = path;
    // A refused open returns before the real device is touched, so the pty stays free and
    // last_error reports the injected errno.
    if (refuse_open != 0) return false;
    return inner_.open(path);
  }
  bool is_open() const override { return inner_.is_open(); }
  bool set_timeouts(const CommTimeouts& t) override {
    // Once timeouts are refused, refused stays set, and every later last_error reports EIO unless
    // an open refusal takes precedence.
    if (refuse_timeouts) {
      refused = true;
      return false;
    }
    return inner_.set_timeouts(t);
  }
  bool apply_line_settings(const LineSettings& s) override { return inner_.apply_line_settings(s); }
  long write(const uint8_t* data, size_t size) override {
    ++writes;
    return inner_.write(data, size);
  }
  long read(uint8_t* buffer, size_t capacity, size_t expected) override {
    ++reads;
    last_expected = expected;
    return inner_.read(buffer, capacity, expected);
  }
  void discard_input() override {
    ++discards;
    inner_.discard_input();
  }
  bool flush() override {
    ++flushes;
    return inner_.flush();
  }
  bool close() override { return inner_.close(); }
  int last_error() const override { return refuse_open != 0 ? refuse_open : refused ? EIO : inner_.last_error(); }
  // A pseudo-terminal has no latency timer; these stand in for the driver of
  // a USB serial adapter.
  LowLatency request_low_latency() override {
    ++low_latency_requests;
    // Without an injected outcome the call reaches the real device, which for a pty reports
    // NotApplicable.
    return low_latency ? *low_latency : inner_.request_low_latency();
  }
  // Always the injected name, never the real device's, which is empty for a pty.
  std::string latency_timer_file() const override { return latency_file; }
  std::string identity() const override { return inner_.identity(); }

  std::string opened_path;
  int refuse_open = 0;  // an errno the open fails with, as for a user without access
  bool refuse_timeouts = false;
  bool refused = false;
  std::optional<LowLatency> low_latency;
  std::string latency_file;
  size_t last_expected = 0;
  int writes = 0;
  int reads = 0;
  int discards = 0;
  int flushes = 0;
  int low_latency_requests = 0;

 private:
  SerialDevice& inner_;
};

class LinkSerialPort : public ::testing::Test {
 protected:
  // The name is stored without a colon; reconnect_com_port opens it with one added, as opened_path
  // shows.
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    port.set_port_name(pty.path());
  }
  // On failure the message gives the number of recorded messages, hinting why the open failed.
  void open_port() { ASSERT_TRUE(port.open_com_port(pty.path() + ":", kBoardLineSettings)) << sink.boxes.size(); }
  // True when nobody holds the pty: a fresh device can take it exclusively.
  bool pty_is_free() {
    PosixSerialDevice other;
    return other.open(pty.path());
  }

  // Members are built in this order: the port is built last from references to the device, the
  // clock and the sink, and is destroyed first, before anything it refers to.
  Pty pty;
  PosixSerialDevice posix;
  WatchedDevice device{posix};
  VirtualClock clock;
  RecordingSink sink;
  SerialPort port{device, clock, sink};
};

TEST_F(LinkSerialPort, FramesGoOutByteForByteAndTheReplyComesBackInOrder) {
  open_port();
  BoardPeer board(pty);

  // The write frame is 14 bytes: a lead byte, a four-byte address, a four-byte count, the trailing
  // argument 2 and four data bytes, as frames[0] below lays out.
  EXPECT_EQ(port.send_write_frame(address_text(0), "00000001", 2), 14u);
  board.answer({{0x12, 0x34, 0x56, 0x78}});
  EXPECT_EQ(port.send_read_frame(address_text(8), 4, 2), (Bytes{0x12, 0x34, 0x56, 0x78}));
  // The port passes the frame's byte count of 4 to the device as the number of bytes it expects
  // back.
  EXPECT_EQ(device.last_expected, 4u);

  const std::vector<Bytes> frames = board.frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], (Bytes{0x44, 0, 0, 0, 0, 0, 0, 0, 4, 2, 0, 0, 0, 1}));
  EXPECT_EQ(frames[1], (Bytes{0x77, 0, 0, 0, 8, 0, 0, 0, 4, 2}));
  // No flush is needed: the reply shows the board received both frames.
  EXPECT_EQ(device.flushes, 0);
  EXPECT_TRUE(sink.boxes.empty());
}

// A board answer, given as chunks written with gap between them, the bytes the read must return,
// and how many flushes the port must make.
struct ReplyCase {
  const char* name;
  std::vector<Bytes> chunks;  // written by the board one after another
  std::chrono::milliseconds gap;
  Bytes expected;
  int flushes;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class LinkSerialPortReply : public LinkSerialPort, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(LinkSerialPortReply, ReadHandsBackWhatTheBoardSent) {
  const ReplyCase& c = GetParam();
  open_port();
  BoardPeer board(pty);
  board.answer(c.chunks, c.gap);
  EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), c.expected);
  EXPECT_EQ(device.flushes, c.flushes);
  EXPECT_TRUE(sink.boxes.empty());
}

// A reply longer or shorter than asked for is returned as it comes; in slow_board the board writes
// nothing, waits 60 ms, then sends all four bytes, which must still arrive within the read's
// timeout; only a missing reply costs a flush.
INSTANTIATE_TEST_SUITE_P(
    LinkSerial, LinkSerialPortReply,
    ::testing::Values(
        ReplyCase{"exact", {{0x80, 0, 0, 1}}, 0ms, {0x80, 0, 0, 1}, 0},
        ReplyCase{"short_taken_as_it_comes", {{0, 1, 2}}, 0ms, {0, 1, 2}, 0},
        ReplyCase{"extra_bytes_all_returned", {{1, 2, 3, 4, 5, 6}}, 0ms, {1, 2, 3, 4, 5, 6}, 0},
        // Line-editing and flow-control characters must pass untouched.
        ReplyCase{"control_bytes_unchanged",
                  {{0x0D, 0x11, 0x13, 0x03, 0x0A, 0x7F, 0x00, 0xFF}},
                  0ms,
                  {0x0D, 0x11, 0x13, 0x03, 0x0A, 0x7F, 0x00, 0xFF},
                  0},
        ReplyCase{"slow_board_within_the_timeout", {{}, {0xCA, 0xFE, 0xBE, 0xEF}}, 60ms, {0xCA, 0xFE, 0xBE, 0xEF}, 0},
        ReplyCase{"no_reply_is_empty_and_flushed", {}, 0ms, {}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A first exchange that does not end in exactly four bytes, after which a stray byte arrives.
struct UntidyReply {
  const char* name;
  std::vector<Bytes> chunks;  // the board's answer to the first read frame
  Bytes first;                // what the first read hands back
};

void PrintTo(const UntidyReply& c, std::ostream* os) { *os << c.name; }

class LinkSerialPortStaleInput : public LinkSerialPort, public ::testing::WithParamInterface<UntidyReply> {};

TEST_P(LinkSerialPortStaleInput, LateBytesOfAnUntidyExchangeAreNotTakenForTheNextReply) {
  const UntidyReply& c = GetParam();
  open_port();
  BoardPeer board(pty);
  board.answer(c.chunks);
  EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), c.first);

  // The byte arrives after the first read has returned, so it sits in the slave's queue until
  // something discards it.
  pty.send({0xEE});  // more of the first answer, after the link gave up on it
  ASSERT_TRUE(pty.wait_queued_input(1));
  // A write frame gets no reply, so it has no reason to touch the input...
  EXPECT_EQ(port.send_write_frame(address_text(3), "00000000", 2), 14u);
  EXPECT_EQ(pty.queued_input(), 1);

  // ...and the next read frame drops it before it goes out.
  board.answer({{0x00, 0x00, 0x79, 0x49}});
  // The reply matches only if the stray 0xEE was discarded before the read frame went out;
  // otherwise it would lead the bytes read.
  EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), (Bytes{0x00, 0x00, 0x79, 0x49}));
}

INSTANTIATE_TEST_SUITE_P(LinkSerial, LinkSerialPortStaleInput,
                         ::testing::Values(UntidyReply{"no_reply", {}, {}},
                                         UntidyReply{"short_reply", {{0x00, 0x01, 0x02}}, {0x00, 0x01, 0x02}},
                                         UntidyReply{"long_reply", {{1, 2, 3, 4, 5}}, {1, 2, 3, 4, 5}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Each round makes three frame writes and one read; discards stays at the single one made when the
// port opened, and flushes stays at 0 because each round's reply shows the board had every frame.
TEST_F(LinkSerialPort, MdioReadMakesOnlyTheCallsItsFramesNeed) {
  open_port();
  BoardPeer board(pty);
  // MDIO reads as the FPGA access makes them: command word, read of the data
  // register with the flush after it, end word.
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    board.answer({{0x00, 0x00, 0x79, 0x49}});
    EXPECT_EQ(port.send_write_frame(address_text(3), "02210000", 2), 14u);
    EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), (Bytes{0x00, 0x00, 0x79, 0x49}));
    // This flush follows the read's reply, so the port has nothing to wait for and skips the
    // device flush.
    port.flush_com_port();
    EXPECT_EQ(port.send_write_frame(address_text(3), "00000000", 2), 14u);
    EXPECT_EQ(device.writes, 3 * round);
    EXPECT_EQ(device.reads, round);
    // What the line held before the port was opened is dropped once; after a
    // reply taken whole there is nothing stale to drop.
    EXPECT_EQ(device.discards, 1);
    EXPECT_EQ(device.flushes, 0) << "the reply showed that the board had every frame";
  }

  // A flush after a frame that got no reply still waits for it to leave.
  port.flush_com_port();
  EXPECT_EQ(device.flushes, 1);
  port.flush_com_port();
  EXPECT_EQ(device.flushes, 1);
  // Three frames per round over two rounds make six.
  EXPECT_EQ(board.frames(6).size(), 6u);
}

// A port that was never opened returns 0 and an empty reply, and shows no message.
TEST_F(LinkSerialPort, NeverOpenedPortFailsSilently) {
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(port.send_write_frame(address_text(0), "00000001", 2), 0u);
  EXPECT_EQ(port.send_read_frame(address_text(8), 4, 2), Bytes{});
  port.flush_com_port();
  port.close_com_port();
  EXPECT_TRUE(sink.boxes.empty());
}

// With the master closed the write fails, so 0 bytes are reported and the read comes back empty,
// again without a message.
TEST_F(LinkSerialPort, BoardGoneMeansNoWriteAndAnEmptyReply) {
  open_port();
  pty.close_master();
  EXPECT_EQ(port.send_write_frame(address_text(0), "00000001", 2), 0u);
  EXPECT_EQ(port.send_read_frame(address_text(8), 4, 2), Bytes{});
  EXPECT_TRUE(sink.boxes.empty());
}

// An open that must fail, and the one message it must show.
struct OpenFailure {
  const char* name;
  std::string port;  // "" stands for the pty
  std::string settings;
  bool refuse_timeouts;
  MessageKind kind;
  std::string text;  // "{port}" stands for the name handed to open_com_port
};

void PrintTo(const OpenFailure& c, std::ostream* os) { *os << c.name; }

class LinkSerialPortOpenFailure : public LinkSerialPort, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(LinkSerialPortOpenFailure, ShowsOneMessageAndLeavesThePortClosed) {
  const OpenFailure& c = GetParam();
  // The name passed to open_com_port always ends in a colon; an empty port field means the
  // fixture's pty.
  const std::string name = (c.port.empty() ? pty.path() : c.port) + ":";
  std::string text = c.text;
  // 6 is the length of "{port}".
  if (const size_t at = text.find("{port}"); at != std::string::npos) text.replace(at, 6, name);
  device.refuse_timeouts = c.refuse_timeouts;

  EXPECT_FALSE(port.open_com_port(name, c.settings));
  EXPECT_EQ(sink.boxes, (std::vector<Box>{{c.kind, text}}));
  EXPECT_FALSE(port.is_open());
  // A failed open must leave nothing holding the device.
  EXPECT_TRUE(pty_is_free());
}

// A missing path or a non-terminal gives the Warning; a refused timeout gives WatchedDevice's EIO;
// settings text that does not parse fails at "build", while 12345 parses but fails at "set" with
// the EINVAL seen in the POSIX tests.
INSTANTIATE_TEST_SUITE_P(
    LinkSerial, LinkSerialPortOpenFailure,
    ::testing::Values(
        OpenFailure{"missing_device", "/dev/phylab-no-such-tty", kBoardLineSettings, false, MessageKind::Warning,
                    "Com Port {port}" + kNotAvailableTail},
        OpenFailure{"not_a_terminal", "/dev/null", kBoardLineSettings, false, MessageKind::Warning,
                    "Com Port {port}" + kNotAvailableTail},
        OpenFailure{"timeouts_refused", "", kBoardLineSettings, true, MessageKind::Information,
                    "Unable to set timeouts for port {port} Error: 5"},
        OpenFailure{"unknown_parity", "", "460800,x,8,1", false, MessageKind::Information,
                    "Unable to build Comm DCB 460800,x,8,1 Error: 22"},
        OpenFailure{"not_a_mode_text", "", "fast", false, MessageKind::Information,
                    "Unable to build Comm DCB fast Error: 22"},
        OpenFailure{"rate_the_line_cannot_run", "", "12345,n,8,1", false, MessageKind::Information,
                    "Unable to set Comm DCB 12345,n,8,1 Error: 22"}),
    [](const auto& info) { return std::string(info.param.name); });

// EACCES is injected, so the real device is never opened; the message adds the errno text after
// the usual warning and tells the user how to join the dialout group.
TEST_F(LinkSerialPort, PermissionDeniedSaysHowToJoinTheDialoutGroup) {
  device.refuse_open = EACCES;
  const std::string name = pty.path() + ":";
  EXPECT_FALSE(port.open_com_port(name, kBoardLineSettings));
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_EQ(sink.boxes[0].kind, MessageKind::Warning);
  EXPECT_THAT(sink.boxes[0].text, ::testing::StartsWith("Com Port " + name + kNotAvailableTail + " Permission denied"));
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("sudo adduser $USER dialout"));
  EXPECT_FALSE(port.is_open());
}

// The second port's exclusive open fails while the first keeps the device, which stays open.
TEST_F(LinkSerialPort, SecondUserOfTheDeviceIsTurnedAway) {
  open_port();
  PosixSerialDevice other_posix;
  WatchedDevice other_device{other_posix};
  RecordingSink other_sink;
  SerialPort other(other_device, clock, other_sink);
  EXPECT_FALSE(other.open_com_port(pty.path() + ":", kBoardLineSettings));
  EXPECT_EQ(other_sink.boxes, (std::vector<Box>{{MessageKind::Warning, "Com Port " + pty.path() + ":" + kNotAvailableTail}}));
  EXPECT_TRUE(port.is_open());
}

// Each reconnect advances the virtual clock by 4000 ms, so after round 2 it reads 8000;
// events_processed stays 0 because no events are handled during the wait.
TEST_F(LinkSerialPort, ReconnectWaitsFourSecondsWithEventsOffThenOpens) {
  for (int round = 1; round <= 2; ++round) {  // from closed, then from open
    SCOPED_TRACE(round);
    EXPECT_EQ(port.reconnect_com_port(), 0);
    EXPECT_EQ(clock.now_ms(), 4000u * round);
    EXPECT_EQ(clock.events_processed, 0u);
    EXPECT_EQ(device.opened_path, pty.path() + ":");
    EXPECT_TRUE(port.is_open());
  }
  EXPECT_TRUE(sink.boxes.empty());

  BoardPeer board(pty);
  board.answer({{0, 0, 0, 7}});
  EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), (Bytes{0, 0, 0, 7}));

  port.close_com_port();
  EXPECT_FALSE(port.is_open());
  EXPECT_TRUE(pty_is_free());
}

// The wait happens before the open is tried, so the clock still advances 4000 ms when the open
// fails; the failed open's warning is followed by a second message from the reconnect.
TEST_F(LinkSerialPort, ReconnectFailureShowsBothMessages) {
  const std::string missing = "/dev/phylab-no-such-tty";
  port.set_port_name(missing);
  EXPECT_EQ(port.reconnect_com_port(), -1);
  EXPECT_EQ(clock.now_ms(), 4000u);
  EXPECT_EQ(clock.events_processed, 0u);
  EXPECT_EQ(sink.boxes, (std::vector<Box>{{MessageKind::Warning, "Com Port " + missing + ":" + kNotAvailableTail},
                                          {MessageKind::Information, missing + " Not available!"}}));
  EXPECT_FALSE(port.is_open());
}

// An injected low-latency outcome and how many messages three reconnects must show.
struct LowLatencyCase {
  const char* name;
  LowLatency outcome;
  size_t notices;
};

void PrintTo(const LowLatencyCase& c, std::ostream* os) { *os << c.name; }

class LinkSerialPortLowLatency : public LinkSerialPort, public ::testing::WithParamInterface<LowLatencyCase> {};

TEST_P(LinkSerialPortLowLatency, EveryOpenAsksARefusalIsNoticedOnce) {
  const LowLatencyCase& c = GetParam();
  device.low_latency = c.outcome;
  device.latency_file = "/sys/class/tty/ttyUSB0/device/latency_timer";
  // Low-latency mode is requested on every open, but a refusal is reported only once across the
  // three opens.
  for (int round = 1; round <= 3; ++round) ASSERT_EQ(port.reconnect_com_port(), 0);
  EXPECT_EQ(device.low_latency_requests, 3);
  ASSERT_EQ(sink.boxes.size(), c.notices);
  if (c.notices == 0) return;
  EXPECT_EQ(sink.boxes[0].kind, MessageKind::Notice);
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("The driver of " + pty.path() + " refused low-latency mode"));
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("echo 1 | sudo tee /sys/class/tty/ttyUSB0/device/latency_timer"));
  // The link works on: frames still go out and come back.
  BoardPeer board(pty);
  board.answer({{0, 0, 0, 9}});
  EXPECT_EQ(port.send_read_frame(address_text(2), 4, 2), (Bytes{0, 0, 0, 9}));
}

INSTANTIATE_TEST_SUITE_P(LinkSerial, LinkSerialPortLowLatency,
                         ::testing::Values(LowLatencyCase{"granted", LowLatency::On, 0},
                                         LowLatencyCase{"nothing_to_set", LowLatency::NotApplicable, 0},
                                         LowLatencyCase{"refused", LowLatency::Refused, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// With no latency timer file the notice names the usual location, with a placeholder for the
// device.
TEST_F(LinkSerialPort, RefusedLowLatencyWithoutATimerFileNamesWhereItUsuallyIs) {
  device.low_latency = LowLatency::Refused;
  open_port();
  ASSERT_EQ(sink.boxes.size(), 1u);
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("/sys/bus/usb-serial/devices/<ttyUSBn>/latency_timer"));
}

// A symbolic link the test points at one device or another, as a udev name
// or the bench's stable link would be.
class PortLink {
 public:
  // The process id in the name keeps concurrent test runs from sharing one link.
  PortLink() : path_(::testing::TempDir() + "phylab_board_link_" + std::to_string(::getpid())) {}
  ~PortLink() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }
  void point_at(const std::string& device) {
    // create_symlink fails if the path already exists, so the old link is removed first.
    std::filesystem::remove(path_);
    std::filesystem::create_symlink(device, path_);
  }

 private:
  std::string path_;
};

// The identity the POSIX device gives the device at `path`.
std::string identity_of(const std::string& path) {
  PosixSerialDevice probe;
  if (!probe.open(path)) return "(cannot open " + path + ")";
  return probe.identity();
}

// The port remembers the identity of the device it first reached through the link; when the link
// then leads to another pty, reconnect must refuse it, name both identities, and leave that device
// free.
TEST_F(LinkSerialPort, ReconnectRefusesAnotherDeviceBehindTheBoardsName) {
  Pty other;
  ASSERT_TRUE(other.ok());
  PortLink link;
  link.point_at(pty.path());
  port.set_port_name(link.path());
  ASSERT_EQ(port.reconnect_com_port(), 0);
  const std::string board_device = posix.identity();

  link.point_at(other.path());
  const std::string other_device = identity_of(other.path());
  ASSERT_NE(board_device, other_device);
  EXPECT_EQ(port.reconnect_com_port(), -1);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_EQ(sink.boxes[0].kind, MessageKind::Warning);
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("Com Port " + link.path() + ": now leads to another device"));
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("(" + other_device + ")"));
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("the board's (" + board_device + ")"));
  EXPECT_EQ(sink.boxes[1], (Box{MessageKind::Information, link.path() + " Not available!"}));
  EXPECT_FALSE(port.is_open());
  EXPECT_EQ(identity_of(other.path()), other_device) << "the other device is left free";

  // The board's own device back behind the name is taken again.
  link.point_at(pty.path());
  EXPECT_EQ(port.reconnect_com_port(), 0);
  // Choosing the port again accepts whatever the name leads to now.
  link.point_at(other.path());
  port.set_port_name(link.path());
  EXPECT_EQ(port.reconnect_com_port(), 0);
  EXPECT_EQ(posix.identity(), other_device);
  EXPECT_EQ(sink.boxes.size(), 2u);
}

// The identity includes when the node was made, so a pseudo-terminal number reused by a newer pty
// must be refused even though its path is the same.
TEST(LinkSerialPortReuse, ReconnectRefusesAPseudoTerminalNumberHandedToAnotherProgram) {
  auto board = std::make_unique<Pty>();
  ASSERT_TRUE(board->ok());
  const std::string path = board->path();
  PosixSerialDevice posix;
  VirtualClock clock;
  RecordingSink sink;
  SerialPort port(posix, clock, sink);
  port.set_port_name(path);
  ASSERT_EQ(port.reconnect_com_port(), 0);
  const std::string board_device = posix.identity();

  // The board's terminal goes away; the next one made usually gets its number.
  port.close_com_port();
  board.reset();
  // The pause ensures that the new node's timestamp differs from the old one's.
  std::this_thread::sleep_for(20ms);  // past the clock tick that stamped the old node
  std::vector<std::unique_ptr<Pty>> made;
  while (made.size() < 32 && (made.empty() || made.back()->path() != path)) made.push_back(std::make_unique<Pty>());
  if (made.back()->path() != path) GTEST_SKIP() << "another program took " << path << " first";
  const std::string reused = identity_of(path);
  ASSERT_NE(reused, board_device);

  EXPECT_EQ(port.reconnect_com_port(), -1);
  ASSERT_EQ(sink.boxes.size(), 2u);
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("(" + reused + ")"));
  EXPECT_THAT(sink.boxes[0].text, HasSubstr("(" + board_device + ")"));
  EXPECT_EQ(sink.boxes[1], (Box{MessageKind::Information, path + " Not available!"}));
}

// An unset or empty PHYLAB_PORT gives /dev/ttyUSB0; any other value is used as it stands.
TEST(LinkSerialPortName, ComesFromTheEnvironmentElseTheUsualConverter) {
  const char* saved = std::getenv("PHYLAB_PORT");
  // The value is copied before setenv runs, since setenv may invalidate the pointer getenv
  // returned; the variable is restored after the cases, or unset if it was unset.
  const std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
  struct Case {
    std::optional<std::string> env;
    std::string expected;
  };
  for (const Case& c : {Case{std::nullopt, "/dev/ttyUSB0"}, Case{"", "/dev/ttyUSB0"}, Case{"/dev/ttyS3", "/dev/ttyS3"}}) {
    SCOPED_TRACE(c.env.value_or("(unset)"));
    if (c.env) {
      setenv("PHYLAB_PORT", c.env->c_str(), 1);
    } else {
      unsetenv("PHYLAB_PORT");
    }
    EXPECT_EQ(default_port_name(), c.expected);
  }
  if (restore) {
    setenv("PHYLAB_PORT", restore->c_str(), 1);
  } else {
    unsetenv("PHYLAB_PORT");
  }
}

}  // namespace
}  // namespace phylab
