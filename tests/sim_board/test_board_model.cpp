// The board's FPGA behind the frame: MDIO transactions, reply layout, the
// frame parser's resynchronisation and the paced line's timing arithmetic.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "sim/board/board_model.h"
#include "sim/board/board_serial_server.h"
#include "sim/board/frame_parser.h"
#include "frames.h"

namespace phylab::sim {
namespace {

using testing::ByteList;

// Each PHY register reads as 0x1000 + phy * 0x100 + reg, so a record shows
// exactly which address and register the master used.
class FakeBus final : public MdioBus {
 public:
  // Example: phy 17, register 30 reads 0x1000 + 0x1100 + 0x1E = 0x211E, the value the
  // "PhyAddressFromTopBits" row expects. Writes are dropped, so only the board's own log shows
  // them.
  uint16_t mdio_read(unsigned phy, unsigned reg) override { return static_cast<uint16_t>(0x1000 + phy * 0x100 + reg); }
  void mdio_write(unsigned, unsigned, uint16_t) override {}
};

}  // namespace

// Prints a log entry readably when mdio_log differs, with the value in hex and the stream set back
// to decimal afterwards.
void PrintTo(const MdioRecord& r, std::ostream* os) {
  *os << (r.write ? "write" : "read") << " phy " << r.phy_address << " reg " << r.reg << " value 0x" << std::hex
      << r.value << std::dec;
}

namespace {

// Register writes fed to the board in order, and the MDIO transactions the board must log as a
// result.
struct CommandCase {
  const char* name;
  std::vector<std::pair<uint32_t, uint32_t>> writes;  // FPGA address, value
  std::vector<MdioRecord> expected;
};

void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.name; }

class SimBoardCommandWord : public ::testing::TestWithParam<CommandCase> {};

// Register 3 holds the command word: reg at bit 16, bit 25 for a read, bit 24 for a write, phy at
// bit 27. A transaction starts only when a command arrives while idle, and writing 0 returns to
// idle.
TEST_P(SimBoardCommandWord, RunsTransactionsOnlyWhenStartedFromIdle) {
  FakeBus bus;
  BoardModel board(bus);
  for (const auto& [address, value] : GetParam().writes) board.write_register(address, value);
  EXPECT_EQ(board.mdio_log(), GetParam().expected);
}

using testing::mdio_read_word;
using testing::mdio_write_word;

// "RewriteWithoutEnd…" shows that a second command written without a 0 between starts nothing.
// Raising bit 31, alone or on the running word, starts nothing either. Setting both the read and
// write bits starts nothing.
INSTANTIATE_TEST_SUITE_P(
    Sequences, SimBoardCommandWord,
    ::testing::Values(
        CommandCase{"Read", {{3, mdio_read_word(0, 1)}, {3, 0}}, {{false, 0, 1, 0x1001}}},
        CommandCase{"Write", {{3, mdio_write_word(0, 0, 0x1140)}, {3, 0}}, {{true, 0, 0, 0x1140}}},
        CommandCase{"PhyAddressFromTopBits", {{3, mdio_read_word(17, 30)}, {3, 0}}, {{false, 17, 30, 0x211E}}},
        CommandCase{"RewriteWithoutEndStartsNothing",
                    {{3, mdio_read_word(0, 1)}, {3, mdio_read_word(0, 2)}, {3, 0}, {3, mdio_read_word(0, 2)}},
                    {{false, 0, 1, 0x1001}, {false, 0, 2, 0x1002}}},
        CommandCase{"Bit31AroundRamReadWhenIdle",
                    {{3, 0x80000000u}, {0x50, (5u) | (1u << 21)}, {0x50, 0}, {3, 0}},
                    {}},
        CommandCase{"Bit31AroundRamReadDuringTransaction",
                    {{3, mdio_read_word(0, 1)}, {3, mdio_read_word(0, 1) | 0x80000000u}, {3, mdio_read_word(0, 1)},
                     {3, 0}},
                    {{false, 0, 1, 0x1001}}},
        CommandCase{"BothOperationBits", {{3, mdio_read_word(0, 1) | (1u << 24)}, {3, 0}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Register 2 is filled with all ones first, so the result shows that the read replaces the whole
// register. 0x1104 is phy 1, reg 4 from FakeBus, with the upper 16 bits zero.
TEST(SimBoardModel, ReadLatchesPhyValueIntoReadDataRegister) {
  FakeBus bus;
  BoardModel board(bus);
  board.write_register(2, 0xFFFFFFFF);
  board.write_register(3, mdio_read_word(1, 4));
  EXPECT_EQ(board.read_register(2), 0x1104u);  // upper half cleared
}

// RAM commands go through register 0x50. Each is followed by a 0, as the program does.
TEST(SimBoardModel, RamBanksAndReadAddressSpace) {
  FakeBus bus;
  BoardModel board(bus);
  // Write command: data in bits 0–15, word address from bit 16, bits 21 and 23 set, bank from bit
  // 24.
  auto ram_write = [&](uint32_t address, uint16_t data, uint32_t bank) {
    board.write_register(0x50, data | (address << 16) | (1u << 21) | (1u << 23) | (bank << 24));
    board.write_register(0x50, 0);
  };
  // The read command has bit 21 without bit 23, and the address is masked to 10 bits. The word
  // comes back in register 2.
  auto ram_read = [&](uint32_t address) {
    board.write_register(0x50, (address & 0x3FF) | (1u << 21));
    board.write_register(0x50, 0);
    return board.read_register(2);
  };
  ram_write(5, 0x1111, 0);
  ram_write(5, 0x2222, 1);
  EXPECT_EQ(board.ram_word(0, 5), 0x1111);
  EXPECT_EQ(board.ram_word(1, 5), 0x2222);
  EXPECT_EQ(ram_read(5), 0x1111u);
  // Read address 32 + 5 reaches bank 1, word 5, so one read space covers both banks. 101 lands on
  // the same word.
  EXPECT_EQ(ram_read(32 + 5), 0x2222u);
  EXPECT_EQ(ram_read(64 + 32 + 5), 0x2222u);  // the read space repeats every 64 words
  // RAM traffic never touches register 3, so no MDIO transaction may appear.
  EXPECT_TRUE(board.mdio_log().empty());
}

struct ReplyCase {
  const char* name;
  uint32_t address;
  uint32_t length;
  uint8_t width_code;
  ByteList expected;
};

void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

class SimBoardReadReply : public ::testing::TestWithParam<ReplyCase> {};

// Register 0x10 holds 0x12345678; 0x11 was never written.
TEST_P(SimBoardReadReply, ElementsFromConsecutiveAddresses) {
  FakeBus bus;
  BoardModel board(bus);
  board.write_register(0x10, 0x12345678);
  BoardFrame frame;
  frame.opcode = kFrameRead;
  frame.address = GetParam().address;
  frame.length = GetParam().length;
  frame.width_code = GetParam().width_code;
  // A read frame returns its reply bytes straight from execute. The source tag only marks the
  // frame in the log.
  EXPECT_EQ(board.execute(frame, FrameSource::direct), GetParam().expected);
}

// The length counts bytes, and the width code sets the element size: 0→1, 1→2, 2→4, 3→8 bytes.
// Elements come big-endian from the low bytes of consecutive registers. A length shorter than an
// element keeps the low bytes (3 of 4 gives 34 56 78). An 8-byte element is zero above bit 31.
// Unwritten plain addresses read 0xA5 in the top byte with the address below, so 0x11 reads A5 00
// 00 11, while named register 4 reads 0.
INSTANTIATE_TEST_SUITE_P(
    Layouts, SimBoardReadReply,
    ::testing::Values(ReplyCase{"FourBytes", 0x10, 4, 2, {0x12, 0x34, 0x56, 0x78}},
                      ReplyCase{"TwoBytesAreTheLowHalf", 0x10, 2, 1, {0x56, 0x78}},
                      ReplyCase{"ThreeBytes", 0x10, 3, 2, {0x34, 0x56, 0x78}},
                      ReplyCase{"OneByte", 0x10, 1, 0, {0x78}},
                      ReplyCase{"BurstOfTwoWords", 0x10, 8, 2, {0x12, 0x34, 0x56, 0x78, 0xA5, 0x00, 0x00, 0x11}},
                      ReplyCase{"BurstOfHalfWords", 0x10, 4, 1, {0x56, 0x78, 0x00, 0x11}},
                      ReplyCase{"EightByteElement", 0x10, 8, 3, {0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78}},
                      ReplyCase{"UnwrittenNamedRegister", 4, 4, 2, {0, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A 2-byte write stores AB CD big-endian as 0xABCD and produces no reply bytes. The frame log
// keeps the source and value until clear_logs empties it.
TEST(SimBoardModel, WriteFrameStoresBigEndianValueAndIsLogged) {
  FakeBus bus;
  BoardModel board(bus);
  BoardFrame frame;
  frame.opcode = kFrameWrite;
  frame.address = 0x200;
  frame.length = 2;
  frame.width_code = 1;
  frame.data = {0xAB, 0xCD};
  EXPECT_TRUE(board.execute(frame, FrameSource::usb).empty());
  EXPECT_EQ(board.read_register(0x200), 0xABCDu);
  const auto log = board.frame_log();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].source, FrameSource::usb);
  EXPECT_EQ(log[0].value, 0xABCDu);
  board.clear_logs();
  EXPECT_TRUE(board.frame_log().empty());
}

struct ParseCase {
  const char* name;
  std::vector<ByteList> chunks;
  std::vector<std::pair<uint8_t, uint32_t>> frames;  // opcode, address
  uint64_t dropped;
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class SimBoardFrameParser : public ::testing::TestWithParam<ParseCase> {};

// next() is drained after every chunk, so a frame split across chunks appears only once its last
// byte arrives. has_partial false shows no case leaves a half frame behind.
TEST_P(SimBoardFrameParser, CutsFramesAndDropsGarbage) {
  FrameParser parser;
  std::vector<std::pair<uint8_t, uint32_t>> got;
  for (const ByteList& chunk : GetParam().chunks) {
    parser.feed(chunk.data(), chunk.size());
    while (auto frame = parser.next()) got.emplace_back(frame->opcode, frame->address);
  }
  EXPECT_EQ(got, GetParam().frames);
  EXPECT_EQ(parser.dropped_bytes(), GetParam().dropped);
  EXPECT_FALSE(parser.has_partial());
}

using testing::join;
using testing::read_frame;
using testing::write_frame;

// A read frame is 10 bytes: opcode, address, length and width code. A write frame adds 4 data
// bytes, making 14. In "OpcodeWithImpossibleLength" the 0x44 and the 0x00 after it are dropped one
// at a time, and the 0x77 that the bad header would have swallowed still starts a frame. A wrong
// width code, a zero length or a length of 8001 each cost all 10 header bytes.
INSTANTIATE_TEST_SUITE_P(
    Streams, SimBoardFrameParser,
    ::testing::Values(
        ParseCase{"BackToBack", {join({write_frame(3, 1), read_frame(2)})}, {{0x44, 3}, {0x77, 2}}, 0},
        ParseCase{"SplitAcrossChunks",
                  {{0x44, 0, 0}, {0, 3, 0, 0, 0, 4, 2, 0, 0}, {0, 1, 0x77, 0, 0, 0, 2, 0, 0, 0, 4}, {2}},
                  {{0x44, 3}, {0x77, 2}},
                  0},
        ParseCase{"LeadingNoise", {join({{0x00, 0xFF, 0x13}, read_frame(8)})}, {{0x77, 8}}, 3},
        // An opcode byte whose header is impossible is dropped on its own.
        ParseCase{"OpcodeWithImpossibleLength", {join({{0x44, 0x00}, read_frame(8)})}, {{0x77, 8}}, 2},
        ParseCase{"WriteWithWrongWidthCode",
                  {join({{0x44, 0, 0, 0, 0, 0, 0, 0, 4, 3}, read_frame(8)})},
                  {{0x77, 8}},
                  10},
        ParseCase{"ReadOfNothing", {join({read_frame(1, 0, 0), read_frame(8)})}, {{0x77, 8}}, 10},
        ParseCase{"ReadLongerThanABurst", {join({read_frame(1, 8001, 3), read_frame(8)})}, {{0x77, 8}}, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SimBoardFrameParser, WidthCodeIsRoundedLog2) {
  const std::pair<uint32_t, uint8_t> cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2},  {4, 2},     {5, 2},
                                                {6, 3}, {8, 3}, {11, 3}, {12, 4}, {1000, 10}, {4000, 12}};
  for (const auto& [count, code] : cases) EXPECT_EQ(width_code_for(count), code) << "count " << count;
}

// request_done(arrival, bytes) returns when the request has crossed, and the line stays busy until
// then. 10 bits over 460800 baud is about 21.70 µs. The third request is timed from the end of the
// first alone, so the reply's crossing does not delay it.
TEST(SimBoardPacedLine, RequestsQueueBehindEachOtherOnTheWire) {
  EXPECT_EQ(wire_time_ns(1), 21701);  // 10 bits at 460800 baud
  PacedLine line;
  const int64_t first = line.request_done(1'000'000, 10);
  EXPECT_EQ(first, 1'000'000 + wire_time_ns(10));
  EXPECT_EQ(line.reply_done(first, 4), first + wire_time_ns(4));
  // Arrived together with the first: it crosses after it.
  EXPECT_EQ(line.request_done(1'000'000, 14), first + wire_time_ns(14));
  // Arrived after the line went idle: it starts on arrival.
  EXPECT_EQ(line.request_done(50'000'000, 10), 50'000'000 + wire_time_ns(10));
}

}  // namespace
}  // namespace phylab::sim
