// MDIO command words, the indirect route, polls, bursts and the FPGA RAM.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "fakes.h"
#include "phy/board_primitives.h"

using namespace phylab;
using namespace phylab::testing;

namespace {
std::string word(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04X %04X", v >> 16, v & 0xFFFF);
  return buf;
}
}  // namespace

class BoardPathTest : public ::testing::Test, protected FakeBoardStack {
 protected:
  BoardPathTest() {
    serial.set_port_name("/dev/fakeboard");
    EXPECT_EQ(serial.reconnect_com_port(), 0);
  }
  // Command words written to FPGA register 3, in order.
  std::vector<std::string> command_words() const {
    std::vector<std::string> out;
    for (const auto& f : device.frames)
      if (f[0] == kFrameWrite && frame_address(f) == kFpgaMdioCommand) out.push_back(word(frame_data(f)));
    return out;
  }

};

TEST_F(BoardPathTest, CommandWordsOfDirectAndIndirectAccess) {
  device.phy_regs[{0, 2}] = 0x2000;
  EXPECT_EQ(mdio.read_phy_register(2, kCoreDut, 0), 0x2000);
  mdio.write_phy_register(0, 0x1140, kCoreDut, 0);
  mdio.read_phy_register(0x0F05, kCoreDut, 0);
  EXPECT_EQ(command_words(),
            (std::vector<std::string>{"0202 0000", "0000 0000", "0100 1140", "0000 0000", "010D 001F", "0000 0000",
                                      "010E 0F05", "0000 0000", "010D 401F", "0000 0000", "020E 0000",
                                      "0000 0000"}));
}

TEST_F(BoardPathTest, ThirtyIsDirectThirtyOneIsIndirect) {
  mdio.read_phy_register(30, kCoreDut, 0);
  EXPECT_EQ(command_words().size(), 2u);
  device.frames.clear();
  mdio.read_phy_register(31, kCoreDut, 0);
  EXPECT_EQ(command_words().size(), 8u);
  EXPECT_EQ(command_words()[2], "010E 001F");
}

// ADDAR holds 16 bits; a larger address would spill into the command word's
// register, opcode and PHY address fields and reach another register.
TEST_F(BoardPathTest, AddressesBeyondSixteenBitsNeverReachTheBus) {
  mdio.read_phy_register(0xFFFF, kCoreDut, 0);
  EXPECT_EQ(command_words()[2], "010E FFFF");
  device.frames.clear();
  for (uint32_t reg : {0x10000u, 0x20005u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(reg);
    EXPECT_FALSE(mdio.write_phy_register(reg, 5, kCoreDut, 0));
    EXPECT_EQ(mdio.read_phy_register(reg, kCoreDut, 0), 0);
    EXPECT_TRUE(command_words().empty());
  }
}

TEST_F(BoardPathTest, WritesOnlyTheLow16BitsAndCoresShareAddressZero) {
  mdio.write_phy_register(4, 0x7ABCD, kCoreTs, 2);
  EXPECT_EQ(command_words()[0], "0104 ABCD");
  EXPECT_EQ(mdio.phy_address(kCoreTs, 1), mdio.phy_address(kCoreDut, 0));
  mdio.dut_phy_address = 3;
  EXPECT_EQ(mdio.phy_address(kCoreDut, 1), 3u);
  EXPECT_EQ(mdio.phy_address(kCoreDut, 2), 0u);
}

TEST_F(BoardPathTest, ReadResultIsUnmasked) {
  device.reply_override = [](uint32_t) { return Bytes{0x00, 0x01, 0x23, 0x45}; };
  EXPECT_EQ(mdio.read_phy_register(5, kCoreDut, 0), 0x12345);
}

TEST_F(BoardPathTest, PollReturnsAtOnceWhenTheBitIsSet) {
  device.phy_regs[{0, 0x1E}] = 0x0002;
  EXPECT_EQ(board.poll_bit(0x1E, 1, 100, false, true, kCoreDut, 0), 0);
  EXPECT_EQ(command_words().size(), 2u);  // one read
}

TEST_F(BoardPathTest, PollTimesOutAndALateReadCountsAsTimeout) {
  device.fpga[0x40] = 0;
  EXPECT_EQ(board.poll_bit(0x40, 0, 50, false, false, kCoreDut, 0), -1);
  // The bit is set but the read itself ends after the deadline.
  device.fpga[0x40] = 1;
  device.reply_delay_ms = 60;
  EXPECT_EQ(board.poll_bit(0x40, 0, 50, false, false, kCoreDut, 0), -1);
}

class FakeMii final : public MiiReader {
 public:
  RegisterRead read_mii(int mii, int reg) override {
    calls.push_back({mii, reg});
    if (on_read) on_read();
    return answer;
  }
  RegisterRead answer;
  std::vector<std::pair<int, int>> calls;
  std::function<void()> on_read;  // e.g. the time a read takes
};

// A done bit polled with an interval: one read per interval until the
// timeout, however fast the chassis answers; a chassis slower than the
// interval is not waited for beyond its own time; a set bit ends it at once.
TEST_F(BoardPathTest, ChassisPollReadsAtMostOncePerInterval) {
  struct Case {
    const char* name;
    uint32_t read_ms;
    uint32_t interval_ms;
    size_t reads;  // in a 50 ms timeout
  };
  const Case cases[] = {
      {"chassis at once, 1 ms", 0, 1, 51},
      {"chassis at once, 10 ms", 0, 10, 6},
      {"chassis slower than the interval", 5, 1, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMii mii;
    board.mii = &mii;
    mii.answer = {true, 0x0000};
    mii.on_read = [&] { clock.advance(c.read_ms); };
    EXPECT_EQ(board.smb_poll_bit("1e", 15, 50, true, 7, c.interval_ms), -1);
    EXPECT_EQ(mii.calls.size(), c.reads);

    mii.calls.clear();
    mii.answer = {true, 0x8000};
    const uint32_t before = clock.now_ms();
    EXPECT_EQ(board.smb_poll_bit("1e", 15, 50, true, 7, c.interval_ms), 0);
    EXPECT_EQ(mii.calls.size(), 1u);
    EXPECT_EQ(clock.now_ms() - before, c.read_ms);
  }
}

TEST_F(BoardPathTest, ChassisPollReadsThroughTheMiiPath) {
  FakeMii mii;
  board.mii = &mii;
  mii.answer = {true, 0x8000};
  EXPECT_EQ(board.smb_poll_bit("1e", 15, 100, true, 7), 0);
  EXPECT_EQ(mii.calls, (std::vector<std::pair<int, int>>{{7, 0x1E}}));
  EXPECT_EQ(board.smb_poll_bit("1e", 15, 100, false, 7), -1);  // read flag clear: always a timeout
  EXPECT_EQ(mii.calls.size(), 1u);
}

TEST_F(BoardPathTest, ChassisPollTellsAFailedReadFromAllOnes) {
  FakeMii mii;
  board.mii = &mii;
  mii.answer = {false, 0xFFFF};  // failed: whatever the value says, no bit is met
  EXPECT_EQ(board.smb_poll_bit("155", 12, 50, true, 0), -1);
  // It kept asking until the deadline, waiting a moment after each refusal.
  EXPECT_GT(mii.calls.size(), 10u);
  EXPECT_LT(mii.calls.size(), 100u);
  mii.answer = {true, 0xFFFF};  // a register that really reads all ones
  EXPECT_EQ(board.smb_poll_bit("155", 12, 50, true, 0), 0);
}

TEST_F(BoardPathTest, BoardPollTakesAFailedReadAsBitClear) {
  // The FPGA answers three bytes of all ones: a short reply, not a reading.
  device.reply_override = [](uint32_t) { return Bytes{0xFF, 0xFF, 0xFF}; };
  EXPECT_EQ(board.poll_bit(0x40, 0, 50, false, false, kCoreDut, 0), -1);
  device.reply_override = nullptr;
  device.fpga[0x40] = 0xFFFFFFFF;
  EXPECT_EQ(board.poll_bit(0x40, 0, 50, false, false, kCoreDut, 0), 0);
}

class BurstTest : public BoardPathTest {
 protected:
  BurstTest() {
    // Each element is its address, `width` bytes wide.
    usb_driver.reply = [this](const Bytes& f) {
      Bytes out;
      const uint32_t n = frame_length(f);
      const uint32_t width = 1u << f[9];
      for (uint32_t i = 0; i < n && out.size() < n - short_by; ++i) {
        const uint32_t v = frame_address(f) + i / width;
        out.push_back(static_cast<uint8_t>(v >> (8 * (width - 1 - i % width))));
      }
      return out;
    };
  }
  uint32_t short_by = 0;
};

TEST_F(BurstTest, SplitsAtOneThousandElements) {
  struct Case {
    int count;
    std::vector<std::pair<uint32_t, uint32_t>> frames;  // address, bytes
  };
  for (const Case& c : {Case{2000, {{0x100, 4000}, {0x100 + 1000, 4000}}},
                        Case{1500, {{0x100, 4000}, {0x100 + 1000, 2000}}}, Case{1000, {{0x100, 4000}}}}) {
    usb_driver.frames.clear();
    std::vector<int32_t> values(static_cast<size_t>(c.count));
    ASSERT_TRUE(board.read_fpga_burst(values, 0x100, c.count, 4)) << c.count;
    std::vector<std::pair<uint32_t, uint32_t>> got;
    for (const auto& f : usb_driver.frames) got.emplace_back(frame_address(f), frame_length(f));
    EXPECT_EQ(got, c.frames) << c.count;
    EXPECT_EQ(values.front(), 0x100);
    EXPECT_EQ(values.back(), 0x100 + c.count - 1);
  }
  EXPECT_FALSE(usb.is_open());
  EXPECT_TRUE(usb_errors.lines().empty());
}

TEST_F(BurstTest, ShortBurstIsPaddedWithZerosAndListed) {
  short_by = 6;  // 10 of 16 bytes
  std::vector<int32_t> values(4, -1);
  ASSERT_TRUE(board.read_fpga_burst(values, 0x20, 4, 4));
  EXPECT_EQ(values, (std::vector<int32_t>{0x20, 0x21, 0x0000, 0}));
  ASSERT_FALSE(usb_errors.lines().empty());
  EXPECT_EQ(usb_errors.lines().back(), "Error: Burst Length is 10 instead of 16");
}

TEST_F(BurstTest, ElementsBeyondTheArrayAreSkippedAndNoDeviceFails) {
  std::vector<int32_t> values(2);
  ASSERT_TRUE(board.read_fpga_burst(values, 0x20, 3, 2));
  EXPECT_EQ(values, (std::vector<int32_t>{0x20, 0x21}));
  usb_driver.devices = 0;
  EXPECT_FALSE(board.read_fpga_burst(values, 0x20, 3, 4));
}

TEST_F(BoardPathTest, RamWriteUsesFiveAddressBitsAndSelect) {
  ASSERT_TRUE(board.write_fpga_ram(0x25, 0x1BEEF, 1));
  ASSERT_EQ(device.frames.size(), 2u);
  EXPECT_EQ(frame_address(device.frames[0]), kFpgaRamAccess);
  EXPECT_EQ(frame_data(device.frames[0]), 0xBEEFu + (5u << 16) + (1u << 21) + (1u << 23) + (1u << 24));
  EXPECT_EQ(frame_data(device.frames[1]), 0u);
  EXPECT_FALSE(usb.is_open());
}

TEST_F(BoardPathTest, RamReadRaisesBit31AroundTheAccess) {
  device.fpga[3] = 0;
  ASSERT_TRUE(board.read_fpga_ram(0x7FF));
  std::vector<std::pair<uint32_t, uint32_t>> writes;
  for (const auto& f : device.frames)
    if (f[0] == kFrameWrite) writes.emplace_back(frame_address(f), frame_data(f));
  EXPECT_EQ(writes, (std::vector<std::pair<uint32_t, uint32_t>>{
                        {3, 0x80000000u}, {0x50, 0x3FFu + (1u << 21)}, {0x50, 0}, {3, 0}}));
}

TEST_F(BoardPathTest, RamOperationsWithoutUsbReportFailure) {
  usb_driver.devices = 0;
  EXPECT_FALSE(board.write_fpga_ram(1, 2, 0));
  EXPECT_FALSE(board.read_fpga_ram(1));
  EXPECT_TRUE(device.frames.empty());
}

// Ctrl-C or Stop in the middle of a poll: the poll is a wait like any other
// and ends at the next reading, long before its timeout.
TEST_F(BoardPathTest, PollsEndOnceTheClocksWaitsAreCancelled) {
  FakeMii mii;
  board.mii = &mii;
  mii.answer = {false, 0};  // a refusing chassis: without the stop the poll runs to its timeout
  clock.on_events = [&] {
    if (mii.calls.size() == 3) clock.cancellation().cancel();
  };
  const uint32_t start = clock.now_ms();
  EXPECT_EQ(board.smb_poll_bit("1e", 15, 60000, true, 7), -1);
  EXPECT_EQ(mii.calls.size(), 3u);

  clock.on_events = nullptr;
  device.fpga[0x40] = 0;
  device.reply_delay_ms = 1;
  EXPECT_EQ(board.poll_bit(0x40, 0, 60000, false, false, kCoreDut, 0), -1);
  EXPECT_LT(clock.now_ms() - start, 1000u);
}
