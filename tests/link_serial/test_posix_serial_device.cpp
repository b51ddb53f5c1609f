/*
 * Drives PosixSerialDevice through real POSIX calls, with a Pty from pty_peer.h standing in for
 * the board's serial line. The tests cover which paths open refuses and with which errno,
 * exclusive opening, failures on a closed device, the termios state that line settings leave on
 * the slave, the identity a device reports, the rules that end a read, discarding input, a write
 * blocked by a full queue, and hang-up of the master side. Where the device's effect has to be
 * checked, the Pty's own slave descriptor is read, so the check does not rest on the device's own
 * view.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "link/serial_port.h"
#include "link/posix_serial_device.h"
#include "pty_peer.h"

namespace phylab {
namespace {

using test::Pty;
using namespace std::chrono_literals;

// Generous bound: the read must end by its own rule, long before the
// 20-second timeout that would otherwise end it.
constexpr auto kDidNotHang = 5s;

// A path open must refuse, together with the errno that last_error must then report.
struct RefusedPath {
  const char* name;
  std::string path;
  int error;
};

void PrintTo(const RefusedPath& c, std::ostream* os) { *os << c.name; }

class PosixSerialOpenRefused : public testing::TestWithParam<RefusedPath> {};

TEST_P(PosixSerialOpenRefused, FailsWithTheErrorOfTheCall) {
  const RefusedPath& c = GetParam();
  // The regular file is made before the open, so the path exists and the refusal comes from it not
  // being a terminal; it is removed again at the end.
  if (c.name == std::string("regular_file")) std::ofstream(c.path) << "not a terminal";
  PosixSerialDevice device;
  EXPECT_FALSE(device.open(c.path));
  EXPECT_FALSE(device.is_open());
  EXPECT_EQ(device.last_error(), c.error);
  if (c.name == std::string("regular_file")) std::remove(c.path.c_str());
}

// open drops a trailing colon, as the exclusive-open test shows by succeeding on path + ":", so
// ":" alone leaves no path and fails like a missing device.
INSTANTIATE_TEST_SUITE_P(
    LinkSerial, PosixSerialOpenRefused,
    testing::Values(RefusedPath{"missing_device", "/dev/phylab-no-such-tty:", ENOENT},
                    RefusedPath{"null_device", "/dev/null", ENOTTY},
                    RefusedPath{"regular_file", testing::TempDir() + "phylab_not_a_tty", ENOTTY},
                    RefusedPath{"directory", "/tmp", EISDIR}, RefusedPath{"only_the_colon", ":", ENOENT}),
    [](const auto& info) { return std::string(info.param.name); });

// While the first device holds the pty, a second open gets EBUSY; once the first closes, the same
// pty can be taken again.
TEST(LinkSerialPosix, OpenIsExclusiveUntilClosed) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialDevice first, second;
  ASSERT_TRUE(first.open(pty.path() + ":")) << first.last_error();
  EXPECT_FALSE(second.open(pty.path()));
  EXPECT_EQ(second.last_error(), EBUSY);

  ASSERT_TRUE(first.close());
  EXPECT_TRUE(second.open(pty.path())) << second.last_error();
  // Opening again on an open device gives up the old descriptor first.
  EXPECT_TRUE(second.open(pty.path())) << second.last_error();
}

// Each call on a device that was never opened fails, and the errno left at the end is EBADF.
TEST(LinkSerialPosix, CallsOnAClosedDeviceFail) {
  PosixSerialDevice device;
  uint8_t byte = 0;
  EXPECT_FALSE(device.set_timeouts(kBoardTimeouts));
  EXPECT_FALSE(device.apply_line_settings(LineSettings{460800}));
  EXPECT_EQ(device.write(&byte, 1), -1);
  EXPECT_EQ(device.read(&byte, 1, 1), -1);
  EXPECT_FALSE(device.flush());
  EXPECT_FALSE(device.close());
  EXPECT_EQ(device.last_error(), EBADF);
}

TEST(LinkSerialPosix, LineSettingsMakeARawLineAtTheRequestedRate) {
  Pty pty;
  ASSERT_TRUE(pty.ok());
  PosixSerialDevice device;
  ASSERT_TRUE(device.open(pty.path()));
  // The board's line settings are applied; the termios read back through the Pty's slave must show
  // both speeds at 460800, a local receiver, 8 data bits and no line editing, echo, signals,
  // output processing, CR translation or XON/XOFF.
  ASSERT_TRUE(device.apply_line_settings(*build_line_settings(kBoardLineSettings)));

  termios tio{};
  ASSERT_EQ(tcgetattr(pty.slave(), &tio), 0);
  EXPECT_EQ(cfgetospeed(&tio), B460800);
  EXPECT_EQ(cfgetispeed(&tio), B460800);
  EXPECT_EQ(tio.c_cflag & (CLOCAL | CREAD), tcflag_t{CLOCAL | CREAD});
  EXPECT_EQ(tio.c_cflag & CSIZE, tcflag_t{CS8});
  EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(tio.c_oflag & OPOST, 0u);
  EXPECT_EQ(tio.c_iflag & (ICRNL | IXON), 0u);

  // 12345 parses as text but is not a rate the line can run, so only apply_line_settings fails,
  // with EINVAL.
  LineSettings odd_rate = *build_line_settings("12345,n,8,1");
  EXPECT_FALSE(device.apply_line_settings(odd_rate));
  EXPECT_EQ(device.last_error(), EINVAL);
}

// rfind with position 0 is a prefix test: the identity must start with the pseudo-terminal text.
// Reopening the same pty must give the same identity, another pty a different one, and a closed
// device an empty string.
TEST(LinkSerialPosix, PseudoTerminalIsKnownByItsNumberAndWhenItWasMade) {
  Pty board, other;
  ASSERT_TRUE(board.ok() && other.ok());
  PosixSerialDevice device;
  ASSERT_TRUE(device.open(board.path()));
  const std::string first = device.identity();
  EXPECT_EQ(first.rfind("pseudo-terminal 136:", 0), 0u) << first;
  // Nothing holds replies back on a pseudo-terminal: no low-latency mode to ask.
  EXPECT_EQ(device.request_low_latency(), LowLatency::NotApplicable);
  EXPECT_EQ(device.latency_timer_file(), "");

  ASSERT_TRUE(device.open(board.path()));
  EXPECT_EQ(device.identity(), first) << "the same device opened again";
  ASSERT_TRUE(device.open(other.path()));
  EXPECT_NE(device.identity(), first);
  ASSERT_TRUE(device.close());
  EXPECT_EQ(device.identity(), "");
}

// Each test in this fixture starts with the pty open and the board's line settings applied; the
// test itself sets the timeouts.
class LinkSerialPosixRead : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty.ok());
    ASSERT_TRUE(device.open(pty.path()));
    ASSERT_TRUE(device.apply_line_settings(*build_line_settings(kBoardLineSettings)));
  }

  // Reads once and reports the bytes and how long the read took.
  Bytes timed_read(size_t expected, std::chrono::steady_clock::duration* took) {
    // A buffer of 255 bytes is larger than any reply these tests provoke.
    uint8_t buffer[255];
    const auto start = std::chrono::steady_clock::now();
    const long n = device.read(buffer, sizeof buffer, expected);
    *took = std::chrono::steady_clock::now() - start;
    // A failed read returns a marker of two bytes that no test expects, so an error cannot pass
    // for an empty or short reply.
    return n < 0 ? Bytes{0xDE, 0xAD} : Bytes(buffer, buffer + n);
  }

  Pty pty;
  PosixSerialDevice device;
};

// Waiting until all six bytes are queued before reading ensures that the read sees them together;
// asked for 4, it still hands back all 6.
TEST_F(LinkSerialPosixRead, EndsOnceTheExpectedBytesArrivedTakingWhatElseIsQueued) {
  // A long silence interval and total: only the expected count can end it.
  ASSERT_TRUE(device.set_timeouts({20000, 0, 20000, 1, 10}));
  pty.send({1, 2, 3, 4, 5, 6});
  ASSERT_TRUE(pty.wait_queued_input(6));
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(timed_read(4, &took), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_LT(took, kDidNotHang);
}

TEST_F(LinkSerialPosixRead, EndsAfterSilenceFollowingTheLastByte) {
  // The silence interval is wide enough that a busy machine cannot split the
  // two sends into two replies.
  ASSERT_TRUE(device.set_timeouts({300, 0, 20000, 1, 10}));
  // The 5 ms pause is far below the 300 ms silence interval, so the read must join both sends; an
  // expected count of 0 leaves silence as the only rule that can end it.
  std::thread board([&] {
    pty.send({0xA1});
    std::this_thread::sleep_for(5ms);
    pty.send({0xA2, 0xA3});
  });
  std::chrono::steady_clock::duration took{};
  const Bytes got = timed_read(0, &took);
  board.join();
  EXPECT_EQ(got, (Bytes{0xA1, 0xA2, 0xA3}));
  EXPECT_LT(took, kDidNotHang);
}

// Nothing is sent, so only the total timeout in kBoardTimeouts can end the read; it must come back
// empty rather than with the error marker, and well within five seconds.
TEST_F(LinkSerialPosixRead, SilentLineEndsAtTheTotalTimeout) {
  ASSERT_TRUE(device.set_timeouts(kBoardTimeouts));
  std::chrono::steady_clock::duration took{};
  EXPECT_EQ(timed_read(4, &took), Bytes{});
  EXPECT_LT(took, kDidNotHang);
}

// The check reads the queue through the Pty's own slave descriptor, so it sees what discard_input
// really left behind.
TEST_F(LinkSerialPosixRead, DiscardDropsQueuedInput) {
  ASSERT_TRUE(device.set_timeouts(kBoardTimeouts));
  pty.send({0xEE, 0xEF});
  ASSERT_TRUE(pty.wait_queued_input(2));
  device.discard_input();
  EXPECT_EQ(pty.queued_input(), 0);
}

// The driver's queue holds a frame at once; these fill it so that the write
// has to wait for room.
TEST_F(LinkSerialPosixRead, WriteIntoAFullQueueWaitsForRoomWithinItsTimeout) {
  // The 256 KiB block is far larger than the pty's queue, so the first write cannot finish while
  // nobody reads the master side.
  const Bytes block(256 * 1024, 0x5A);
  // Nobody reads the other side: the write gives up at its total timeout and
  // reports what went out.
  ASSERT_TRUE(device.set_timeouts({0, 0, 0, 0, 150}));
  const auto start = std::chrono::steady_clock::now();
  const long partial = device.write(block.data(), block.size());
  EXPECT_GT(partial, 0);
  EXPECT_LT(partial, static_cast<long>(block.size()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, kDidNotHang);

  // With the board reading, every byte goes out.
  std::atomic<size_t> drained{0};
  std::atomic<bool> stop{false};
  std::thread board([&] {
    uint8_t chunk[4096];
    while (!stop) {
      // The 10 ms poll timeout keeps the loop checking the stop flag when no data comes.
      pollfd p{pty.master(), POLLIN, 0};
      if (poll(&p, 1, 10) > 0) {
        const ssize_t n = ::read(pty.master(), chunk, sizeof chunk);
        if (n > 0) drained += static_cast<size_t>(n);
      }
    }
  });
  ASSERT_TRUE(device.set_timeouts({0, 0, 0, 0, 20000}));
  EXPECT_EQ(device.write(block.data(), block.size()), static_cast<long>(block.size()));
  const auto until = std::chrono::steady_clock::now() + kDidNotHang;
  // The wait is bounded by kDidNotHang, so a lost byte fails the count check below instead of
  // hanging the test.
  while (drained < static_cast<size_t>(partial) + block.size() && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(1ms);
  }
  stop = true;
  board.join();
  EXPECT_EQ(drained, static_cast<size_t>(partial) + block.size());
}

// Closing the master hangs up the line; both a read and a write must then fail with -1, and the
// read must leave a nonzero errno.
TEST_F(LinkSerialPosixRead, HangUpOfTheOtherSideIsAnError) {
  ASSERT_TRUE(device.set_timeouts(kBoardTimeouts));
  pty.close_master();
  uint8_t buffer[16] = {1, 2};
  EXPECT_EQ(device.read(buffer, sizeof buffer, 4), -1);
  EXPECT_NE(device.last_error(), 0);
  EXPECT_EQ(device.write(buffer, 2), -1);
}

}  // namespace
}  // namespace phylab
