// FPGA register access: frames, reply decoding, the reconnect retry, the
// link-failure action and the restart probe, over a scripted board device.
#include <gtest/gtest.h>

#include "fakes.h"
#include "phy/mdio_access.h"
#include "link/fpga_access.h"

using namespace phylab;
using namespace phylab::testing;

class FpgaAccessTest : public ::testing::Test, protected FakeBoardStack {
 protected:
  FpgaAccessTest() {
    serial.set_port_name("/dev/fakeboard");
    fpga.link_failure_action = [this] { ++failures; };
  }
  // The first access of a run opens the port through the reconnect; most
  // tests start from an open port.
  void open_port() { ASSERT_EQ(serial.reconnect_com_port(), 0); device.frames.clear(); }

  int failures = 0;
};

struct ReplyCase {
  const char* name;
  Bytes reply;
  int32_t value;
};

class FpgaReadReply : public FpgaAccessTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(FpgaReadReply, DecodesFirstByteMostSignificant) {
  open_port();
  device.reply_override = [&](uint32_t) { return GetParam().reply; };
  EXPECT_EQ(fpga.read_fpga_register(8), GetParam().value);
  ASSERT_EQ(device.frames.size(), 1u);
  EXPECT_EQ(hex_bytes(device.frames[0]), "77 00 00 00 08 00 00 00 04 02");
  EXPECT_EQ(failures, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FpgaReadReply,
    ::testing::Values(ReplyCase{"four_bytes", {0x12, 0x34, 0x56, 0x78}, 0x12345678},
                      ReplyCase{"sign_bit", {0x80, 0x00, 0x00, 0x01}, -2147483647}),
    [](const auto& info) { return std::string(info.param.name); });

// A reply of the wrong length once: asked again after a reconnect, and the
// second, whole reply is the value.  Wrong twice: the failure action runs and
// the read fails as a lost reply does, value 0 (the bytes of a short reply
// are not the register's value) and counted as a failed read.
struct WrongLengthCase {
  const char* name;
  Bytes reply;
  int wrong_replies;
  bool ok;
  int32_t value;
};

class FpgaWrongLengthReply : public FpgaAccessTest, public ::testing::WithParamInterface<WrongLengthCase> {};

TEST_P(FpgaWrongLengthReply, IsAskedForAgainAfterAReconnect) {
  open_port();
  const WrongLengthCase& c = GetParam();
  device.fpga[8] = 0x2000;
  int wrong_left = c.wrong_replies;
  device.reply_override = [&](uint32_t) -> Bytes {
    if (wrong_left-- > 0) return c.reply;
    return {0x00, 0x00, 0x20, 0x00};
  };
  const FpgaRegisterRead r = fpga.read_fpga(8);
  EXPECT_EQ(r.ok, c.ok);
  EXPECT_EQ(r.value, c.value);
  EXPECT_EQ(device.frames.size(), 2u);
  EXPECT_EQ(device.opens, 2);  // the reconnect
  EXPECT_EQ(failures, c.ok ? 0 : 1);
  EXPECT_EQ(fpga.last_access_answered, c.ok);
  EXPECT_EQ(fpga.failed_reads, c.ok ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, FpgaWrongLengthReply,
    ::testing::Values(WrongLengthCase{"short_once", {0x00, 0x20, 0x00}, 1, true, 0x2000},
                      WrongLengthCase{"long_once", {0x00, 0x00, 0x20, 0x00, 0xA5}, 1, true, 0x2000},
                      WrongLengthCase{"short_twice", {0x00, 0x01, 0x02}, 2, false, 0},
                      WrongLengthCase{"one_byte_twice", {0x79}, 2, false, 0},
                      WrongLengthCase{"long_twice", {1, 2, 3, 4, 5}, 2, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct WriteCase {
  const char* name;
  uint32_t address;
  int64_t value;
  int16_t bytes;
  const char* frame;
};

class FpgaWriteFrame : public FpgaAccessTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(FpgaWriteFrame, SendsTheLowBytesOfTheValue) {
  open_port();
  const auto& c = GetParam();
  EXPECT_TRUE(fpga.write_fpga_register(c.address, c.value, c.bytes));
  ASSERT_EQ(device.frames.size(), 1u);
  EXPECT_EQ(hex_bytes(device.frames[0]), c.frame);
}

INSTANTIATE_TEST_SUITE_P(
    Frames, FpgaWriteFrame,
    ::testing::Values(
        WriteCase{"one_to_control", 0, 1, 4, "44 00 00 00 00 00 00 00 04 02 00 00 00 01"},
        WriteCase{"max_unsigned", 3, 4294967295LL, 4, "44 00 00 00 03 00 00 00 04 02 FF FF FF FF"},
        WriteCase{"minus_one", 3, -1, 4, "44 00 00 00 03 00 00 00 04 02 FF FF FF FF"},
        WriteCase{"five", 0x50, 5, 4, "44 00 00 00 50 00 00 00 04 02 00 00 00 05"},
        WriteCase{"five_digits_into_two_bytes", 0x1234, 0x12345, 2, "44 00 00 12 34 00 00 00 02 01 23 45"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FpgaAccessTest, FirstAccessReconnectsBeforeItSucceeds) {
  device.fpga[2] = 0x7949;
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(fpga.read_fpga_register(2), 0x7949);
  EXPECT_GE(clock.now_ms() - start, 4000u);
  EXPECT_EQ(device.opens, 1);
  EXPECT_EQ(device.opened_path, "/dev/fakeboard:");
  EXPECT_EQ(failures, 0);
  EXPECT_TRUE(messages.boxes.empty());
}

TEST_F(FpgaAccessTest, SilentBoardAfterReconnectRunsTheFailureActionAndReadsZero) {
  open_port();
  device.fpga[2] = 0x1234;
  device.silent_reads = 2;
  EXPECT_EQ(fpga.read_fpga_register(2), 0);
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(device.opens, 2);  // closed and opened again once
  // The next access works again.
  EXPECT_EQ(fpga.read_fpga_register(2), 0x1234);
  EXPECT_EQ(failures, 1);
}

TEST_F(FpgaAccessTest, OneSilentReplyIsRecoveredByTheReconnect) {
  open_port();
  device.fpga[2] = 0x55;
  device.silent_reads = 1;
  EXPECT_EQ(fpga.read_fpga_register(2), 0x55);
  EXPECT_EQ(failures, 0);
}

TEST_F(FpgaAccessTest, ReconnectThatCannotOpenShowsTheMessageAndFails) {
  open_port();
  device.failed_writes = 1;
  device.refuse_open = true;
  EXPECT_FALSE(fpga.write_fpga_register(3, 7));
  EXPECT_EQ(failures, 1);
  ASSERT_FALSE(messages.boxes.empty());
  EXPECT_EQ(messages.boxes.back().text, "/dev/fakeboard Not available!");
}

TEST_F(FpgaAccessTest, WriteRejectedTwiceFails) {
  open_port();
  device.failed_writes = 2;
  EXPECT_FALSE(fpga.write_fpga_register(3, 7));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(fpga.failed_writes, 1u);
  EXPECT_TRUE(fpga.write_fpga_register(3, 7));
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(fpga.failed_writes, 1u);
}

// A board that stays silent: the failure action runs once, and until the
// board answers again an access fails at once (no reconnect and its four
// seconds), counted; every 30 s one reconnect looks for the board again.
TEST_F(FpgaAccessTest, SilentBoardIsSaidOnceAndCostsNoReconnectPerAccess) {
  open_port();
  device.fpga[2] = 0x1234;
  device.silent_reads = 1000;
  EXPECT_EQ(fpga.read_fpga_register(2), 0);
  EXPECT_EQ(failures, 1);
  EXPECT_TRUE(fpga.board_silent());
  const int opens = device.opens;
  const uint32_t start = clock.now_ms();
  for (int i = 0; i < 5; ++i) EXPECT_FALSE(fpga.read_fpga(2).ok);
  EXPECT_TRUE(fpga.write_fpga_register(3, 7));  // the frame still goes out
  EXPECT_EQ(device.opens, opens);
  EXPECT_LE(clock.now_ms() - start, 5u * 256u);  // one read timeout each, no reconnect pause
  EXPECT_EQ(failures, 1);
  EXPECT_EQ(fpga.failed_reads, 6u);

  clock.advance(FpgaAccess::kSilentReconnectIntervalMs);
  EXPECT_FALSE(fpga.read_fpga(2).ok);
  EXPECT_EQ(device.opens, opens + 1);  // looked for the board again
  EXPECT_EQ(failures, 1);              // and said nothing new

  // The board answers again: the next silence is said again.
  device.silent_reads = 0;
  EXPECT_EQ(fpga.read_fpga_register(2), 0x1234);
  EXPECT_FALSE(fpga.board_silent());
  device.silent_reads = 2;
  EXPECT_EQ(fpga.read_fpga_register(2), 0);
  EXPECT_EQ(failures, 2);
}

TEST_F(FpgaAccessTest, CloseUsbFlagClosesTheDevice) {
  open_port();
  ASSERT_TRUE(usb.open_usb());
  fpga.write_fpga_register(3, 0, 4, true);
  EXPECT_FALSE(usb.is_open());
}

TEST_F(FpgaAccessTest, NoRestartProbeUnlessLastChipIsZero) {
  open_port();
  fpga.LastChip = -1;
  fpga.write_fpga_register(0, 1);
  EXPECT_EQ(device.frames.size(), 1u);
  EXPECT_TRUE(usb_driver.open_calls.empty());
}

TEST_F(FpgaAccessTest, RestartProbeStopsAtTheFirstPhyThatAnswersBmsr) {
  open_port();
  const MdioAccess mdio(fpga);  // sets the probe: BMSR after reset
  fpga.LastChip = 0;
  device.phy_regs[{1, 1}] = 0x7949;  // address 1 does not count
  device.phy_regs[{5, 1}] = 0x7949;
  fpga.write_fpga_register(0, 1);
  // write 1 to reg 0, write 1 to reg 4, then per address: command, read, 0.
  ASSERT_EQ(device.frames.size(), 2u + 6u * 3u);
  EXPECT_EQ(frame_address(device.frames[1]), 4u);
  EXPECT_EQ(frame_data(device.frames[2 + 5 * 3]), (1u << 16) + (1u << 25) + (5u << 27));
  EXPECT_FALSE(usb.is_open());
  EXPECT_EQ(device.mdio.size(), 6u);
}

TEST_F(FpgaAccessTest, RestartProbeGivesUpAfterThreeRounds) {
  open_port();
  const MdioAccess mdio(fpga);
  fpga.LastChip = 0;
  fpga.write_fpga_register(0, 1);
  EXPECT_EQ(device.mdio.size(), 96u);
  // Each round ends with a direct control write, bracketed by a USB open.
  int control_writes = 0;
  for (const auto& f : device.frames)
    if (f[0] == kFrameWrite && frame_address(f) == 0 && frame_data(f) == 1) ++control_writes;
  EXPECT_EQ(control_writes, 1 + 3);
  EXPECT_FALSE(usb.is_open());
}

TEST_F(FpgaAccessTest, RestartProbeEndsAtOnceWithoutUsb) {
  open_port();
  fpga.LastChip = 0;
  usb_driver.devices = 0;
  fpga.write_fpga_register(0, 1);
  EXPECT_EQ(device.frames.size(), 1u);
  EXPECT_EQ(usb_errors.lines().size(), 2u);
}
