// The board over its pseudo-terminal, driven with raw bytes as a program's
// COM port would send them.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "sim/bench/bench.h"
#include "frames.h"

namespace phylab::sim {
namespace {

using namespace testing;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

// The program's end of the line: the slave side, opened like a COM port.
class LineClient {
 public:
  // The port is opened non-blocking, and O_NOCTTY stops the terminal from becoming the test
  // process's controlling terminal. A failed open leaves fd_ at -1, which is_open reports.
  explicit LineClient(const std::string& path)
      : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC)) {}
  ~LineClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is deleted so the descriptor is closed exactly once.
  LineClient(const LineClient&) = delete;
  LineClient& operator=(const LineClient&) = delete;

  bool is_open() const { return fd_ >= 0; }

  void send(const ByteList& bytes) {
    // ASSERT in a void helper returns only from the helper, so the test goes on after a short
    // write.
    ASSERT_EQ(::write(fd_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  // Collects until `count` bytes are in or the line stays silent for long
  // enough that nothing more is coming.
  ByteList receive(size_t count) {
    ByteList out;
    // Five seconds is the upper bound on waiting. Callers compare the size of what arrives, so a
    // short reply shows up as a failed check.
    const auto give_up = steady_clock::now() + milliseconds(5000);
    while (out.size() < count && steady_clock::now() < give_up) {
      pollfd p{fd_, POLLIN, 0};
      // A 100 ms poll with no data just loops again until the deadline.
      if (::poll(&p, 1, 100) <= 0 || !(p.revents & POLLIN)) continue;
      uint8_t buffer[512];
      const ssize_t n = ::read(fd_, buffer, sizeof buffer);
      // End of file or a read error stops collecting early, and the bytes gathered so far are
      // returned.
      if (n <= 0) break;
      out.insert(out.end(), buffer, buffer + n);
    }
    return out;
  }

  // True once the device side has gone away.
  bool hung_up() {
    pollfd p{fd_, POLLIN, 0};
    // Five quiet seconds count as still connected. Otherwise a hang-up or error flag, or a read
    // that gets nothing, means the device side is gone.
    if (::poll(&p, 1, 5000) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR)) return true;
    uint8_t byte;
    return ::read(fd_, &byte, 1) <= 0;
  }

 private:
  int fd_;
};

// Write frames get no reply, so tests watch the server's served count instead. After 5 s it gives
// up silently and leaves the following check to fail.
void wait_until_served(const BoardSerialServer& server, uint64_t count) {
  const auto give_up = steady_clock::now() + milliseconds(5000);
  while (server.frames_served() < count && steady_clock::now() < give_up) {
    std::this_thread::sleep_for(milliseconds(1));
  }
}

class SimBoardSerial : public ::testing::Test {
 protected:
  // Calling this again makes a new bench and line, which replace the earlier ones. The loop in
  // WriteThenReadRegisters relies on this.
  void start(BenchOptions options = {}) {
    options.chassis_port = 0;  // any free port, so benches can run side by side
    bench_ = std::make_unique<Bench>(std::move(options), std::make_unique<ManualSimClock>());
    std::string error;
    ASSERT_TRUE(bench_->start(&error)) << error;
    line_ = std::make_unique<LineClient>(bench_->serial_path());
    ASSERT_TRUE(line_->is_open());
  }

  void write_reg(uint32_t address, uint32_t value) { line_->send(write_frame(address, value)); }
  uint32_t read_reg(uint32_t address) {
    line_->send(read_frame(address));
    const ByteList reply = line_->receive(4);
    EXPECT_EQ(reply.size(), 4u) << "register " << address;
    uint32_t value = 0;
    // Bytes are assembled big-endian. On a short reply the value holds only what arrived.
    for (uint8_t b : reply) value = (value << 8) | b;
    return value;
  }
  // The program's MDIO read: command word, read data, end.
  uint32_t mdio_read(unsigned phy, unsigned reg) {
    write_reg(3, mdio_read_word(phy, reg));
    const uint32_t value = read_reg(2);
    // Ending with 0 puts the board back to idle, so the next command starts a new transaction.
    write_reg(3, 0);
    return value;
  }

  std::unique_ptr<Bench> bench_;
  std::unique_ptr<LineClient> line_;
};

// Both line modes must give the same answers. 0x41 reads the unwritten-address pattern, register 0
// reads 0, and a 2-byte read returns the low half.
TEST_F(SimBoardSerial, WriteThenReadRegisters) {
  for (bool pacing : {false, true}) {
    SCOPED_TRACE(pacing ? "paced" : "unpaced");
    BenchOptions options;
    options.pacing = pacing;
    start(options);
    write_reg(0x40, 0xDEADBEEF);
    EXPECT_EQ(read_reg(0x40), 0xDEADBEEFu);
    EXPECT_EQ(read_reg(0x41), 0xA5000041u);  // never written
    EXPECT_EQ(read_reg(0), 0u);
    line_->send(read_frame(0x40, 2, 1));
    EXPECT_EQ(line_->receive(2), (ByteList{0xBE, 0xEF}));
  }
}

TEST_F(SimBoardSerial, MdioReadReachesEachCoreByAddress) {
  start();
  // Different values in register 4 of each core make it visible which core an address reached: the
  // DUT at 0, the TS at 1.
  bench_->dut().write(4, 0x0021);
  bench_->ts().write(4, 0x01E1);
  ASSERT_NE(bench_->dut().read(4), bench_->ts().read(4));

  EXPECT_EQ(mdio_read(0, 1), 0x7949u);
  EXPECT_EQ(mdio_read(1, 1), 0x7949u);
  EXPECT_EQ(mdio_read(0, 4), bench_->dut().read(4));
  EXPECT_EQ(mdio_read(1, 4), bench_->ts().read(4));
  EXPECT_EQ(mdio_read(7, 1), 0xFFFFu);  // nobody at address 7
  EXPECT_EQ(bench_->board().mdio_log().front(), (MdioRecord{false, 0, 1, 0x7949}));
}

TEST_F(SimBoardSerial, MdioWriteReachesThePhyModel) {
  start();
  ManualSimClock clock;
  // The expected value comes from a fresh model given the same write, rather than 0x0181 itself,
  // because reading back may differ from what was written.
  PhyModel reference(clock);
  reference.write(4, 0x0181);
  const uint16_t expected = reference.read(4);
  const uint16_t dut_before = bench_->dut().read(4);
  ASSERT_NE(bench_->ts().read(4), expected);

  write_reg(3, mdio_write_word(1, 4, 0x0181));
  write_reg(3, 0);
  // Two frames were sent, and neither gets a reply.
  wait_until_served(bench_->serial(), 2);
  EXPECT_EQ(bench_->ts().read(4), expected);
  EXPECT_EQ(bench_->dut().read(4), dut_before);
}

TEST_F(SimBoardSerial, RamWriteAndReadInBothBanks) {
  start();
  auto ram_write = [&](uint32_t address, uint16_t data, uint32_t bank) {
    // The address is masked to 5 bits, so each bank holds words 0 to 31.
    write_reg(0x50, data | ((address & 0x1F) << 16) | (1u << 21) | (1u << 23) | (bank << 24));
    write_reg(0x50, 0);
  };
  // The program's RAM read: bit 31 of the command register raised around it.
  auto ram_read = [&](uint32_t address) {
    // Register 3 is read back so it can be restored afterwards with bit 31 clear.
    const uint32_t r3 = read_reg(3);
    write_reg(3, r3 + 0x80000000u);
    write_reg(0x50, (address & 0x3FF) | (1u << 21));
    write_reg(0x50, 0);
    write_reg(3, r3 & 0x7FFFFFFFu);
    return read_reg(2);
  };
  ram_write(3, 0xA001, 0);
  ram_write(3, 0xB001, 1);
  ram_write(31, 0xB01F, 1);
  EXPECT_EQ(ram_read(3), 0xA001u);
  EXPECT_EQ(ram_read(32 + 3), 0xB001u);
  EXPECT_EQ(ram_read(32 + 31), 0xB01Fu);
  EXPECT_EQ(bench_->board().ram_word(0, 3), 0xA001);
  EXPECT_EQ(bench_->board().ram_word(1, 31), 0xB01F);
  EXPECT_TRUE(bench_->board().mdio_log().empty());
}

// The expected bytes are everything received across the three reads.
struct FaultCase {
  const char* name;
  ReplyFault fault;
  ByteList expected;  // for reads of X, Y and then, with the fault cleared, Z
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class SimBoardSerialFault : public SimBoardSerial, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(SimBoardSerialFault, AffectsTheArmedRepliesOnly) {
  start();
  bench_->board().write_register(0x10, 0x11223344);
  bench_->board().write_register(0x11, 0x55667788);
  bench_->board().write_register(0x12, 0x99AABBCC);
  bench_->set_serial_fault(GetParam().fault);
  // The two faulted reads go in one write. Waiting for both to be served before clearing keeps the
  // fault off the third read.
  line_->send(join({read_frame(0x10), read_frame(0x11)}));
  wait_until_served(bench_->serial(), 2);
  bench_->clear_faults();
  line_->send(read_frame(0x12));
  const ByteList& expected = GetParam().expected;
  EXPECT_EQ(line_->receive(expected.size()), expected);
}

// "ShortReply" cuts the last byte of the first answer. "ExtraBytes" appends its bytes after it.
// "NoReplyToAll" silences both armed reads.
INSTANTIATE_TEST_SUITE_P(
    Faults, SimBoardSerialFault,
    ::testing::Values(
        FaultCase{"NoReplyOnce", {ReplyFaultKind::no_reply, 1, 1, {}}, join({be32(0x55667788), be32(0x99AABBCC)})},
        FaultCase{"NoReplyToAll", {ReplyFaultKind::no_reply, kEveryFrame, 1, {}}, be32(0x99AABBCC)},
        FaultCase{"ShortReply",
                  {ReplyFaultKind::short_reply, 1, 1, {}},
                  join({{0x11, 0x22, 0x33}, be32(0x55667788), be32(0x99AABBCC)})},
        FaultCase{"ExtraBytes",
                  {ReplyFaultKind::extra_bytes, 1, 1, {0xEE, 0xFF}},
                  join({be32(0x11223344), {0xEE, 0xFF}, be32(0x55667788), be32(0x99AABBCC)})}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SimBoardSerial, GarbageIsDroppedUpToTheNextFrame) {
  start();
  bench_->board().write_register(0x20, 0xCAFEF00D);
  // Noise, opcode bytes whose headers are impossible, then a real request.
  line_->send(join({{0x00, 0xFF, 0x44, 0x13, 0x77, 0xFF, 0xFF, 0xFF, 0xFF}, read_frame(0x20)}));
  EXPECT_EQ(line_->receive(4), be32(0xCAFEF00D));
  const auto frames = bench_->board().frame_log();
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].address, 0x20u);
  EXPECT_EQ(bench_->serial().dropped_bytes(), 9u);
}

TEST_F(SimBoardSerial, QuietLineForgetsAnUnfinishedFrame) {
  start();
  bench_->board().write_register(0x20, 0xCAFEF00D);
  const ByteList started = write_frame(0x30, 0);
  // The first 10 of the write frame's 14 bytes, so the 4 data bytes never arrive.
  line_->send(ByteList(started.begin(), started.begin() + 10));  // header only
  // After a gap this long the server drops the unfinished frame. Without that, the read frame's
  // bytes would be taken as the write's missing data.
  std::this_thread::sleep_for(milliseconds(3 * kFrameGapMs));
  line_->send(read_frame(0x20));
  EXPECT_EQ(line_->receive(4), be32(0xCAFEF00D));
}

class SimBoardSerialPortClosed : public SimBoardSerial, public ::testing::WithParamInterface<bool> {};

TEST_P(SimBoardSerialPortClosed, HangsUpAndComesBack) {
  BenchOptions options;
  std::string link;
  // The parameter chooses between reaching the port through a symbolic link and reaching the raw
  // device path.
  if (GetParam()) {
    link = (std::filesystem::temp_directory_path() / ("sim-board-" + std::to_string(::getpid()))).string();
    options.serial_link = link;
  }
  start(options);
  const std::string device = bench_->serial().device_path();
  EXPECT_EQ(bench_->serial_path(), link.empty() ? device : link);

  // Closing must hang up the client and remove both the device node and the link.
  bench_->close_serial_port();
  EXPECT_TRUE(line_->hung_up());
  EXPECT_EQ(bench_->serial_path(), "");
  struct stat st{};
  EXPECT_NE(::lstat(device.c_str(), &st), 0) << "device node still there";
  if (!link.empty()) {
    EXPECT_NE(::lstat(link.c_str(), &st), 0) << "link still there";
  }

  std::string error;
  ASSERT_TRUE(bench_->reopen_serial_port(&error)) << error;
  if (!link.empty()) {
    EXPECT_EQ(bench_->serial_path(), link);
  }
  // The device path may differ after reopening, so a new client opens whatever serial_path gives
  // now.
  line_ = std::make_unique<LineClient>(bench_->serial_path());
  ASSERT_TRUE(line_->is_open());
  write_reg(0x40, 7);
  EXPECT_EQ(read_reg(0x40), 7u);
  // Stopping the bench removes the link as well.
  bench_->stop();
  if (!link.empty()) {
    EXPECT_NE(::lstat(link.c_str(), &st), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, SimBoardSerialPortClosed, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "WithLink" : "DevicePath"; });

TEST(SimBoardSerialLink, RefusesToReplaceAFile) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("sim-board-file-" + std::to_string(::getpid()))).string();
  std::FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fclose(file);
  BenchOptions options;
  options.serial_link = path;
  // A regular file already at the link path makes start fail with "not a symbolic link", and the
  // file is left as it was.
  Bench bench(options);
  std::string error;
  EXPECT_FALSE(bench.start(&error));
  EXPECT_NE(error.find("not a symbolic link"), std::string::npos) << error;
  EXPECT_TRUE(std::filesystem::is_regular_file(path));
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace phylab::sim
