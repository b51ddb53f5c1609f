// The realistic knobs of the PHY model on a hand-driven clock: noise and its
// averaging, negotiation time, a flapping link, a marginal cable, a partner
// that ignores the advertisement, per-pair faults and PRBS error bursts.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "sim/phy/cable_figures.h"
#include "phy/register_addresses.h"
#include "phy_fixture.h"

using namespace phylab::sim;
using phylab::sim::testing::PhyBench;

namespace {

using namespace phylab::regs;

// The program's conversions of the raw figures, as the CD page makes them.
double shown_tdr_metres(uint16_t distance_word) {
  // Only the low byte of the word is used: it is scaled by 0.8621 and offset by -8, then pulled 1%
  // of the way toward 70 and rounded. For example, a low byte of 58 gives 42.0018, then 42.28,
  // which shows as 42.
  double t = (distance_word & 0xFF) * 0.8621 - 8.0;
  return std::nearbyint(t + (70.0 - t) * 0.01);
}

double shown_alcd_metres(uint16_t control, uint16_t gain, uint16_t figure) {
  // Bits 4 to 11 of the control word are subtracted from 256. The gain nibble is taken as it is up
  // to 6; above 6 it becomes 6 - g, so a nibble of 8 gives -2.
  const double a = 256.0 - ((control >> 4) & 0xFF);
  const int g = gain & 0xF;
  const int c = g <= 6 ? g : 6 - g;
  const double p = a * std::exp((c + 9) / 20.0) * (figure & 0xFFF);
  // The product is taken to a log scale and then passed through the page's quadratic, so a small
  // change in the raw figure can shift the shown metres by more than one.
  const double d = 100.0 * std::log10(p) - 200.0;
  return std::nearbyint(0.0024 * d * d - 0.0142 * d - 74.7);
}

double tdr_channel_a(PhyBench& b, unsigned pulses) {
  // Puts the pulse count in the upper byte of the word. Runs with 6 pulses are the averaged ones
  // that the noise test compares against single pulses.
  b.ext_wr(0x170, static_cast<uint16_t>(pulses << 8));
  b.wr(kCdcr, 0x8000);
  // A poll that times out only records a failure. The distance register is still read and
  // converted, so the caller still gets a number.
  EXPECT_TRUE(b.poll([&] { return b.rd(kCdcr); }, 0x0002, 2000));
  return shown_tdr_metres(b.ext_rd(0x180));
}

double alcd(PhyBench& b) {
  b.ext_wr(0x155, 0x8002);
  // Bit 0x1000 of the same register must come up before the figures are read. Control, gain and
  // figure are then read as they stand for the conversion.
  EXPECT_TRUE(b.poll([&] { return b.ext_rd(0x155); }, 0x1000, 2000));
  return shown_alcd_metres(b.ext_rd(0x155), b.ext_rd(0x215), b.ext_rd(0x21D));
}

struct Stats {
  double mean = 0.0;
  double deviation = 0.0;
};

// Computes the population mean and deviation, dividing by the count and not the count minus one.
// An empty vector skips both loops and returns zeros without dividing.
Stats stats(const std::vector<double>& v) {
  Stats s;
  for (double x : v) s.mean += x / static_cast<double>(v.size());
  for (double x : v) s.deviation += (x - s.mean) * (x - s.mean) / static_cast<double>(v.size());
  s.deviation = std::sqrt(s.deviation);
  return s;
}

// Builds a 120 m cable with an open at the given distance. The seed defaults to 1, so tests that
// do not care about repeats still get one fixed run.
PhyScenario open_at(double metres, double noise, uint64_t seed = 1) {
  PhyScenario s;
  s.cable_length_m = 120;
  s.fault = CableFault::open;
  s.fault_distance_m = metres;
  s.noise_m = noise;
  s.seed = seed;
  return s;
}

TEST(PhyNoise, TdrScattersUnbiasedAndAveragingNarrowsIt) {
  PhyBench b;
  b.use(open_at(42, 0.8));
  std::vector<double> single, averaged;
  for (int i = 0; i < 150; ++i) single.push_back(tdr_channel_a(b, 1));
  for (int i = 0; i < 150; ++i) averaged.push_back(tdr_channel_a(b, 6));
  const Stats s1 = stats(single), s6 = stats(averaged);
  EXPECT_NEAR(s1.mean, 42.0, 0.4);
  EXPECT_NEAR(s6.mean, 42.0, 0.4);
  // With a noise figure of 0.8, single pulses must really scatter. Otherwise the narrowing check
  // below would pass trivially.
  EXPECT_GT(s1.deviation, 0.6);
  EXPECT_LT(s6.deviation, 0.7 * s1.deviation);
  for (double m : averaged) EXPECT_NEAR(m, 42.0, 2.0);
}

TEST(PhyNoise, CableLengthScattersAroundTheLength) {
  PhyBench b;
  PhyScenario s;
  s.cable_length_m = 70;
  s.noise_m = 1.5;
  b.use(s);
  // Lets time pass before the first ALCD run, then takes 150 runs on the same bench.
  b.wait(2000);
  std::vector<double> lengths;
  for (int i = 0; i < 150; ++i) lengths.push_back(alcd(b));
  const Stats st = stats(lengths);
  EXPECT_NEAR(st.mean, 70.0, 0.5);
  EXPECT_NEAR(st.deviation, 1.5, 0.4);
}

TEST(PhyNoise, TheSeedRepeatsARunAndNoNoiseIsExact) {
  auto readings = [](double noise, uint64_t seed) {
    PhyBench b;
    b.use(open_at(42, noise, seed));
    std::vector<double> v;
    for (int i = 0; i < 8; ++i) v.push_back(tdr_channel_a(b, 1));
    return v;
  };
  EXPECT_EQ(readings(0.8, 5), readings(0.8, 5));
  EXPECT_NE(readings(0.8, 5), readings(0.8, 6));
  // With zero noise, each of the eight readings must be exactly 42, not just close to it.
  EXPECT_EQ(readings(0.0, 5), std::vector<double>(8, 42.0));
}

TEST(PhyLink, NegotiationTakesTheScenariosTime) {
  PhyBench b;
  PhyScenario s;
  s.autoneg_ms = 2600;
  b.use(s);
  // The link must still be down 1 before the negotiation time runs out and up exactly at it.
  b.wait(2599);
  EXPECT_FALSE(b.link_now());
  b.wait(1);
  EXPECT_TRUE(b.link_now());
}

TEST(PhyLink, FlappingLinkDropsLatchesAndNegotiatesAgain) {
  PhyBench b;
  PhyScenario s;
  s.autoneg_ms = 100;
  s.link_flap_ms = 1000;
  b.use(s);
  b.wait(100);
  ASSERT_TRUE(b.link_now());
  // The result of this read is discarded. It comes before the drop so that the MISR1 check below
  // looks at the drop itself.
  b.rd(kMisr1);
  b.wait(999);
  EXPECT_TRUE(b.link_now());
  b.wait(1);  // up for a second: it drops
  EXPECT_EQ(b.rd(kBmsr) & 0x0004, 0);
  EXPECT_NE(b.rd(kMisr1) & 0x2000, 0);  // link status changed
  // After the drop, the link stays down for the dead time and then for the 100 of negotiation.
  // That makes it kFlapDeadMs + 100 in all.
  b.wait(phy_timing::kFlapDeadMs + 99);
  EXPECT_FALSE(b.link_now());
  b.wait(1);
  EXPECT_TRUE(b.link_now());
  // And again a second later.
  b.wait(1000);
  EXPECT_FALSE(b.link_now());
}

TEST(PhyLink, LinkDropsOnDemandAndComesBack) {
  PhyBench b;
  PhyScenario s;
  s.autoneg_ms = 100;
  b.use(s);
  b.wait(100);
  ASSERT_TRUE(b.link_now());
  b.phy.flap_link_now();
  // The status bit reads low at once after the forced drop, with no time passing.
  EXPECT_EQ(b.rd(kBmsr) & 0x0004, 0);  // latched low
  b.wait(phy_timing::kFlapDeadMs + 99);
  EXPECT_FALSE(b.link_now());
  b.wait(1);
  EXPECT_TRUE(b.link_now());
  // link_flap_ms is left unset here, so one minute of simulated time must pass with the link
  // staying up.
  b.wait(60000);  // no flapping unless asked
  EXPECT_TRUE(b.link_now());
}

TEST(PhyLink, MarginalCableReadsAsPoorQuality) {
  PhyBench b;
  PhyScenario s;
  s.autoneg_ms = 100;
  s.marginal_cable = true;
  b.use(s);
  b.wait(200);
  ASSERT_TRUE(b.link_now());
  // Bits 8 and 9 of CDCR must both be set on the marginal cable.
  EXPECT_EQ((b.rd(kCdcr) >> 8) & 0x3, 3);
}

struct ModeCase {
  const char* name;
  std::function<void(PhyScenario&)> scenario;
  uint16_t anar;  // 0: leave the reset value
  uint16_t bmcr;
  bool link;
  int speed;
  bool full;
};

class PhyLinkModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(PhyLinkModes, ComeUpAsTheCableAndPartnerAllow) {
  const ModeCase& c = GetParam();
  PhyBench b;
  PhyScenario s;
  s.autoneg_ms = 100;
  c.scenario(s);
  b.use(s);
  // ANAR is written before BMCR, so the advertisement is already in place when BMCR is written.
  if (c.anar) b.wr(kAnar, c.anar);
  b.wr(kBmcr, c.bmcr);
  b.wait(1000);
  ASSERT_EQ(b.link_now(), c.link);
  if (!c.link) return;
  const uint16_t physts = b.rd(kPhysts);
  // In PHYSTS, bit 0x0002 set means 10 Mb/s and clear means 100. Bit 0x0004 gives full duplex.
  EXPECT_EQ((physts & 0x0002) ? 10 : 100, c.speed);
  EXPECT_EQ((physts & 0x0004) != 0, c.full);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PhyLinkModes,
    ::testing::Values(
        ModeCase{"marginal_cable_negotiates_down_to_10", [](PhyScenario& s) { s.marginal_cable = true; }, 0, 0x1300,
                 true, 10, true},
        ModeCase{"marginal_cable_forced_100_never_links", [](PhyScenario& s) {
                   s.marginal_cable = true;
                   s.partner.autoneg = false;
                 }, 0, 0x2100, false, 0, false},
        ModeCase{"marginal_cable_forced_10_links", [](PhyScenario& s) {
                   s.marginal_cable = true;
                   s.partner.autoneg = false;
                   s.partner.forced_speed_mbps = 10;
                 }, 0, 0x0100, true, 10, true},
        ModeCase{"marginal_cable_100_only_partner", [](PhyScenario& s) {
                   s.marginal_cable = true;
                   // The partner advertises no 10 Mb/s mode, so once the marginal cable rules out
                   // 100 there is no common mode left.
                   s.partner.adv_10_full = s.partner.adv_10_half = false;
                 }, 0, 0x1300, false, 0, false},
        ModeCase{"ignoring_partner_at_another_speed", [](PhyScenario& s) { s.partner.ignores_advertisement = true; },
                 0x0061, 0x1300, false, 0, false},
        // The partner runs 100 full while this end settles on 100 half: the
        // link comes up, the mismatch goes unnoticed, as on a real link.
        ModeCase{"ignoring_partner_duplex_mismatch", [](PhyScenario& s) { s.partner.ignores_advertisement = true; },
                 0x0081, 0x1300, true, 100, false},
        ModeCase{"fault_on_one_pair_takes_the_link", [](PhyScenario& s) {
                   s.fault = CableFault::open;
                   s.fault_pairs = FaultPairs::b;
                   s.fault_distance_m = 10;
                 }, 0, 0x1300, false, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Runs the PRBS generator over MII loopback at 100 Mb/s.
void run_prbs_in_loopback(PhyBench& b) {
  // This BMCR value puts the PHY in loopback at 100 Mb/s, the setup the PRBS checks rely on.
  b.wr(kBmcr, 0x6100);
  b.ext_wr(kPrbsPacketLength, 1000);
  b.wr(kBicsr1, 0);
  b.wr(kBiscr, 0x5000);  // continuous count, PRBS packets... generator on below
  // The same word is written again with one more bit set, which turns the generator on.
  b.wr(kBiscr, 0x7000);
  // Waits for the checker to lock before any burst is counted.
  b.wait(phy_timing::kPrbsLockMs);
}

unsigned latched_errors(PhyBench& b) {
  // Bit 15 is set without disturbing the other bits of BICSR1. The error count is then read from
  // the upper byte, which caps it at 255.
  b.wr(kBicsr1, static_cast<uint16_t>(b.rd(kBicsr1) | 0x8000));
  return b.rd(kBicsr1) >> 8;
}

TEST(PhyPrbs, ShortBurstsAddTheirErrorsAndKeepTheLock) {
  PhyBench b;
  PhyScenario s;
  s.prbs_burst_errors = 7;
  s.prbs_burst_every_ms = 100;
  b.use(s);
  run_prbs_in_loopback(b);
  ASSERT_NE(b.rd(kBiscr) & 0x0800, 0);
  b.wait(99);
  EXPECT_EQ(latched_errors(b), 0u);
  b.wait(1);
  // The count builds up rather than resetting: one burst of 7 at 100, then four bursts at 400 give
  // 28.
  EXPECT_EQ(latched_errors(b), 7u);
  b.wait(300);
  EXPECT_EQ(latched_errors(b), 28u);
  EXPECT_EQ(b.rd(kBiscr) & 0x0C00, 0x0800);
}

TEST(PhyPrbs, LongBurstLosesTheLockAndTheCheckerLocksAgain) {
  PhyBench b;
  PhyScenario s;
  s.prbs_burst_errors = kPrbsSyncLossBurst;
  s.prbs_burst_every_ms = 100;
  b.use(s);
  run_prbs_in_loopback(b);
  // This read is made before the burst, so the flags read after it show only what the burst did.
  b.rd(kBiscr);
  b.wait(100);
  const uint16_t hit = b.rd(kBiscr);
  EXPECT_EQ(hit & 0x0800, 0);      // out of lock
  EXPECT_NE(hit & 0x0400, 0);      // sync loss
  EXPECT_EQ(latched_errors(b), kPrbsSyncLossBurst);
  b.wait(phy_timing::kPrbsLockMs);
  // The read at the burst cleared the sync-loss flag, so only the lock bit is left set.
  EXPECT_EQ(b.rd(kBiscr) & 0x0C00, 0x0800);  // locked again, the loss read
  // The bursts go on from the new lock.
  b.wait(100);
  // Bursts keep the 100 period counted from the new lock, which adds one more full burst to the
  // count.
  EXPECT_EQ(latched_errors(b), 2 * kPrbsSyncLossBurst);
}

TEST(PhyTdrFigures, TheEngineKeepsTheFiveNearestReflections) {
  PhyScenario s;
  s.cable_length_m = 150;
  s.partner.present = false;
  for (double m : {10.0, 20.0, 30.0, 40.0, 50.0, 60.0}) s.reflections.push_back({m, 20, FaultPairs::a});
  const TdrRegisters regs = tdr_registers_for(s);
  // Each 16-bit register holds two 8-bit entries, with the even entry in the low byte.
  auto entry = [&](int i) { return static_cast<uint16_t>(i % 2 == 0 ? regs[i / 2] & 0xFF : regs[i / 2] >> 8); };
  // Channel A (entries 0-4): the five connectors nearest the jack; the sixth
  // and the open end are not kept.  Channel B: only the open end.
  const double want[] = {10, 20, 30, 40, 50, 150};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(shown_tdr_metres(entry(i)), want[i], 1.0) << i;
  // Entry 6, the second slot of channel B, must be empty.
  EXPECT_EQ(entry(6), 0);
  EXPECT_EQ(regs[5] & 0x7F, 20);         // entry 0's amplitude as given
  EXPECT_EQ(regs[10] & 0xF840, 0xF840);  // all six positive
}

}  // namespace
