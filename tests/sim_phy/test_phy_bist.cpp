/*
 * Drives the PHY model's built-in PRBS generator and checker through its registers. run_prbs
 * writes packet length, inter-packet gap and then the mode bits into BISCR. latched_errors sets
 * the latch bit in BICSR1 to bring the error count into its high byte. The table cases check which
 * loopback or echo set-ups let the checker lock. The count tests run with no partner, in MII
 * loopback, at a fixed error rate, and check how the count builds up, saturates, wraps and
 * restarts. Time moves only when a test waits.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "phy/register_addresses.h"
#include "phy_fixture.h"

using namespace phylab::sim;
using phylab::sim::testing::no_partner;
using phylab::sim::testing::PhyBench;

namespace {

using namespace phylab::regs;

constexpr uint16_t kGenerating = 0x0200;  // BISCR: the generator is running

// Starts the generator the way the page's Run does: length, gap, then BISCR.
void run_prbs(PhyBench& b, unsigned length, unsigned gap, uint16_t mode_bits = 0x7000) {
  // BISCR is read first so any loopback bits a test has already set stay on when the mode bits are
  // ORed in.
  const uint16_t biscr = b.rd(kBiscr);
  // The length field holds 11 bits, so a length of 3000 becomes 952.
  b.ext_wr(kPrbsPacketLength, static_cast<uint16_t>(length & 0x7FF));
  // Writing the gap with bit 15 clear does not latch a count; the cumulative test relies on this.
  b.wr(kBicsr1, static_cast<uint16_t>(gap & 0xFF));
  b.wr(kBiscr, static_cast<uint16_t>(biscr | mode_bits));
}

unsigned latched_errors(PhyBench& b) {
  // Setting bit 15 while keeping the low byte latches the count and leaves the gap untouched.
  b.wr(kBicsr1, static_cast<uint16_t>(b.rd(kBicsr1) | 0x8000));
  return b.rd(kBicsr1) >> 8;
}

struct LockCase {
  const char* name;
  std::function<void(PhyScenario&)> scenario;
  uint16_t bmcr;
  uint16_t biscr_loop;
  bool locks;
};

class PrbsChecker : public ::testing::TestWithParam<LockCase> {};

TEST_P(PrbsChecker, LocksWhenTheStreamComesBack) {
  const LockCase& c = GetParam();
  PhyBench b;
  PhyScenario s;
  c.scenario(s);
  b.use(s);
  // The loopback bits in BISCR go in before BMCR. The 2000 ms wait lets any link settle before the
  // generator starts.
  b.wr(kBiscr, c.biscr_loop);
  b.wr(kBmcr, c.bmcr);
  b.wait(2000);
  run_prbs(b, 100, 12);
  b.wait(phy_timing::kPrbsLockMs);
  const uint16_t biscr = b.rd(kBiscr);
  // Lock must match the table, while the generator bit must show in every case.
  EXPECT_EQ((biscr & kBiscrCheckerLock) != 0, c.locks);
  EXPECT_EQ(biscr & kGenerating, kGenerating) << "the generator runs either way";
}

// Lock needs the stream to come back: MII loopback, digital loopback at 100 Mb/s only, or an
// echoing partner. Reverse loopback, and an error rate of 200000 per million bytes, both prevent
// lock.
INSTANTIATE_TEST_SUITE_P(
    Table, PrbsChecker,
    ::testing::Values(
        LockCase{"mii_loopback", [](PhyScenario&) {}, 0x6100, 0x0000, true},
        LockCase{"digital_loopback_100", [](PhyScenario& s) { s.partner.present = false; }, 0x2100, 0x0004, true},
        LockCase{"digital_loopback_10", [](PhyScenario& s) { s.partner.present = false; }, 0x0100, 0x0004, false},
        LockCase{"echoing_partner", [](PhyScenario& s) { s.partner.echo = true; }, 0x3100, 0x0000, true},
        LockCase{"plain_partner", [](PhyScenario&) {}, 0x3100, 0x0000, false},
        LockCase{"reverse_loopback", [](PhyScenario& s) { s.partner.echo = true; }, 0x3100, 0x0010, false},
        LockCase{"error_rate_too_high", [](PhyScenario& s) { s.prbs_errors_per_million_bytes = 200000; }, 0x6100,
                 0x0000, false}),
    [](const auto& info) { return std::string(info.param.name); });

// 100 Mb/s carries 12,500 data bytes a millisecond; with no gap, 80 ms is a
// million bytes, so 100 errors per million bytes makes 100 errors.
class PrbsCount : public ::testing::Test {
 protected:
  void SetUp() override {
    PhyScenario s = no_partner();
    s.prbs_errors_per_million_bytes = 100;
    b.use(s);
    b.wr(kBmcr, 0x6100);  // MII loopback, forced 100 Mb/s
  }
  // A gap of 0 keeps the byte rate at the full 12,500 a millisecond that the error figures assume.
  // Lock must come before any counting.
  void start(uint16_t mode_bits) {
    run_prbs(b, 100, 0, mode_bits);
    b.wait(phy_timing::kPrbsLockMs);
    ASSERT_EQ(b.rd(kBiscr) & kBiscrCheckerLock, kBiscrCheckerLock);
  }
  PhyBench b;
};

TEST_F(PrbsCount, CumulativeCountShowsOnlyWhenLatched) {
  start(0x7000);
  b.wait(80);
  EXPECT_EQ(b.rd(kBicsr1) >> 8, 0u) << "nothing latched yet";
  // The first latch gives 100 after 80 ms and the next gives 200 after 160 ms. After 240 ms the
  // 300 errors wrap in the 8-bit field to 44.
  EXPECT_EQ(latched_errors(b), 100u);
  b.wait(80);
  b.wr(kBicsr1, 0x0000);  // the gap alone, as Run writes it
  EXPECT_EQ(b.rd(kBicsr1) >> 8, 100u) << "holds until the next latch";
  EXPECT_EQ(latched_errors(b), 200u);
  b.wait(80);
  EXPECT_EQ(latched_errors(b), 300u - 256u) << "continuous count mode wraps";
  EXPECT_EQ(b.rd(kBicsr1) & 0xFF, 0u) << "the gap survives the latch writes";
}

TEST_F(PrbsCount, SingleCountModeStopsAtTheTop) {
  // 0x3000 leaves out bit 14 of the mode bits, so 240 ms of errors (300) stop at 255 instead of
  // wrapping.
  start(0x3000);
  b.wait(240);
  EXPECT_EQ(latched_errors(b), 255u);
}

TEST_F(PrbsCount, RestartingTheGeneratorStartsTheCountAgain) {
  start(0x7000);
  b.wait(80);
  ASSERT_EQ(latched_errors(b), 100u);
  b.wr(kBiscr, static_cast<uint16_t>(b.rd(kBiscr) & 0x0FFF));  // Stop clears bits 15:12
  EXPECT_EQ(b.rd(kBiscr) & (kBiscrCheckerLock | kGenerating), 0);
  start(0x7000);
  // 8 ms is 100,000 bytes, so 10 errors. This shows the count restarted from 0 rather than
  // continuing from 100.
  b.wait(8);
  EXPECT_EQ(latched_errors(b), 10u);
}

TEST_F(PrbsCount, LosingTheLoopDropsLockAndLatchesSyncLossOnce) {
  start(0x7000);
  // 0x2100 clears the MII loopback bit, so nothing comes back. The first read then shows sync loss
  // with lock already gone.
  b.wr(kBmcr, 0x2100);  // loopback off: nothing comes back
  const uint16_t first = b.rd(kBiscr);
  EXPECT_EQ(first & (kBiscrCheckerLock | kBiscrSyncLoss), kBiscrSyncLoss);
  EXPECT_EQ(b.rd(kBiscr) & kBiscrSyncLoss, 0) << "cleared by the read";
  const unsigned before = latched_errors(b);
  b.wait(200);
  EXPECT_EQ(latched_errors(b), before) << "no counting without lock";
}

TEST(PrbsGenerator, SinglePacketOfConstantDataEndsByItself) {
  PhyBench b;
  b.use(no_partner());
  b.wr(kBmcr, 0x6100);
  // Mode 0x1000 alone sends one 1000-byte packet, which takes 0.08 ms at 12,500 bytes a
  // millisecond. The generator shows on at the start and off 1 ms later, and the checker never
  // locks.
  run_prbs(b, 1000, 100, 0x1000);
  EXPECT_EQ(b.rd(kBiscr) & (kGenerating | kBiscrCheckerLock), kGenerating);
  b.wait(1);
  EXPECT_EQ(b.rd(kBiscr) & (kGenerating | kBiscrCheckerLock), 0);
}

}  // namespace
