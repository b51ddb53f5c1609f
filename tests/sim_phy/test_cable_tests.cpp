// The cable diagnostics checked the way the program reads them: its own
// length and TDR formulas applied to the raw figures the model leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "sim/phy/cable_figures.h"
#include "phy/register_addresses.h"
#include "phy_fixture.h"

using namespace phylab::sim;
using phylab::sim::testing::no_partner;
using phylab::sim::testing::PhyBench;

namespace {

using namespace phylab::regs;

// ---------------------------------------------------------------------------
// The program's reading of the figures

double alcd_metres(unsigned x, unsigned g, unsigned y) {
  // Works in the raw figure space the model leaves. The value a is 256 - x, and gain codes above 6
  // turn negative (g = 8 gives c = -2). Worked example: x = 200, g = 4, y = 100 gives a = 56, p ≈
  // 10727, log10 ≈ 4.03 and d ≈ 203.05, so the quadratic gives ≈ 21.37, rounded to 21 m.
  const double a = 256.0 - x;
  const double c = g <= 6 ? g : 6.0 - g;
  const double p = a * std::exp((c + 9.0) / 20.0) * y;
  // A zero product (x = 256 or y = 0) would make log10 minus infinity, so it is taken as 0
  // instead, which puts d at -200.
  const double l = p > 0 ? std::log10(p) : 0.0;
  const double d = 100.0 * l - 200.0;
  return std::nearbyint(0.0024 * d * d - 0.0142 * d - 74.7);
}

// A peak counts only if its amplitude exceeds this. For raw = 50 the threshold is 9.75 - 69.85 +
// 115 ≈ 54.9.
double tdr_threshold(unsigned raw) { return 0.0039 * raw * raw - 1.397 * raw + 115.0; }

double tdr_metres(unsigned raw) {
  // Converts raw distance to metres, then pulls the result 1% toward 70. For raw = 50: 35.105,
  // then 35.105 + 0.349 ≈ 35.45, rounded to 35 m.
  double t = raw * 0.8621 - 8.0;
  t = t + (70.0 - t) * 0.01;
  return std::nearbyint(t);
}

enum class Seen { terminated, open, short_circuit, crossed, nothing };

struct Verdict {
  Seen kind = Seen::nothing;
  double metres = 0;
};

// One channel of the program's analysis: no peaks, cross flag, then the
// first peak above its threshold.
Verdict analyse(const TdrRegisters& r, int channel) {
  // Channel 0 (A) owns entries 0-4 and channel 1 (B) owns entries 5-9 of the ten peaks unpacked
  // below.
  const int first = channel * 5;
  unsigned dist[10], amp[10];
  bool positive[10];
  for (int e = 0; e < 10; ++e) {
    // Two peaks share each register: even entries take the low byte, odd entries the high byte.
    // Distances come from r[0..4] and 7-bit amplitudes from r[5..9]. Sign bits come from r[10]:
    // bits 11-15 for entries 0-4 and bits 6-10 for entries 5-9.
    const int shift = (e % 2) * 8;
    dist[e] = (r[e / 2] >> shift) & 0xFF;
    amp[e] = (r[5 + e / 2] >> shift) & 0x7F;
    positive[e] = (r[10] >> (e < 5 ? 11 + e : e + 1)) & 1;
  }
  bool any = false;
  for (int e = first; e < first + 5; ++e) any = any || dist[e] != 0;
  // If all five distances are zero there is no reflection, and the pair is read as terminated at 0
  // m.
  if (!any) return {Seen::terminated, 0};
  // The cross flag is bit 5 of r[10] for A and bit 4 for B. It wins over any peak and reports no
  // distance.
  if ((r[10] >> (channel == 0 ? 5 : 4)) & 1) return {Seen::crossed, 0};
  // Peaks are tried in order and the first one over its threshold decides. Its sign bit picks open
  // when set and short when clear.
  for (int e = first; e < first + 5; ++e) {
    if (amp[e] > tdr_threshold(dist[e])) {
      return {positive[e] ? Seen::open : Seen::short_circuit, tdr_metres(dist[e])};
    }
  }
  // When peaks are present but none beats its threshold, the default is returned: nothing at 0 m.
  return {};
}

// ---------------------------------------------------------------------------
// The figures alone, over the whole range

TEST(CableFigures, AlcdFiguresGiveBackTheLengthAcrossTheRange) {
  // Every 3.5 m step must keep the figures inside their register fields (gain in 4 bits, y in 12)
  // and read back within 1 m after rounding.
  for (double metres = 0; metres <= kMaxCableMetres; metres += 3.5) {
    const AlcdFigures f = alcd_figures_for_length(metres);
    ASSERT_LE(f.gain_code, 15);
    ASSERT_LE(f.y, 0x0FFF);
    EXPECT_NEAR(alcd_metres(f.x, f.gain_code, f.y), metres, 1.0) << metres << " m";
  }
}

TEST(CableFigures, TdrPeaksGiveBackTheirDistanceAndBeatTheThreshold) {
  // Every 1.5 m step up to 210 m must give a peak the analysis accepts. At 230 m no peak is made
  // at all.
  for (double metres = 0; metres <= 210; metres += 1.5) {
    const auto peak = tdr_peak_at(metres, true);
    ASSERT_TRUE(peak.has_value()) << metres << " m";
    EXPECT_GE(peak->distance, 1);
    EXPECT_LE(peak->amplitude, 127);
    EXPECT_GT(peak->amplitude, tdr_threshold(peak->distance)) << metres << " m";
    EXPECT_NEAR(tdr_metres(peak->distance), metres, 1.0) << metres << " m";
  }
  EXPECT_FALSE(tdr_peak_at(230, true).has_value()) << "beyond the engine's reach";
}

// ---------------------------------------------------------------------------
// Cable length through the registers

struct AlcdRun {
  bool done = false;
  double metres = 0;
};

AlcdRun measure_cable_length(PhyBench& b) {
  // Starts the measurement, then waits up to 2000 ms in 10 ms steps for bit 12 of the same
  // register.
  b.ext_wr(0x0155, 0x8002);
  AlcdRun run;
  run.done = b.poll([&] { return b.ext_rd(0x0155); }, 0x1000, 2000);
  // On timeout metres stays 0, so callers must check done before using it.
  if (!run.done) return run;
  // x is bits 11:4 of the status register, the gain code is the low 4 bits of 0x0215, and y is the
  // low 12 bits of 0x021D. These are the same field widths the figure test checks.
  const unsigned x = (b.ext_rd(0x0155) >> 4) & 0xFF;
  const unsigned g = b.ext_rd(0x0215) & 0xF;
  const unsigned y = b.ext_rd(0x021D) & 0xFFF;
  run.metres = alcd_metres(x, g, y);
  return run;
}

class CableLength : public ::testing::TestWithParam<double> {};

TEST_P(CableLength, MeasuresTheConfiguredCable) {
  PhyBench b;
  PhyScenario s;
  s.cable_length_m = GetParam();
  b.use(s);
  // The link gets 2000 ms to come up first. The table below shows the measurement never completes
  // without a partner or with only a 10 Mb/s link.
  b.wait(2000);
  const AlcdRun run = measure_cable_length(b);
  ASSERT_TRUE(run.done);
  EXPECT_NEAR(run.metres, GetParam(), 1.0);
}

INSTANTIATE_TEST_SUITE_P(Lengths, CableLength, ::testing::Values(1.0, 18.0, 30.0, 55.0, 100.0, 137.0, 150.0),
                         [](const ::testing::TestParamInfo<double>& info) {
                           // Names each case by whole metres, so 137.0 becomes "137m".
                           return std::to_string(static_cast<int>(info.param)) + "m";
                         });

struct NoAlcdCase {
  const char* name;
  std::function<void(PhyScenario&)> scenario;
};

class CableLengthWithoutSignal : public ::testing::TestWithParam<NoAlcdCase> {};

TEST_P(CableLengthWithoutSignal, NeverFinishes) {
  PhyBench b;
  PhyScenario s;
  GetParam().scenario(s);
  b.use(s);
  b.wait(2000);
  EXPECT_FALSE(measure_cable_length(b).done);
}

INSTANTIATE_TEST_SUITE_P(Table, CableLengthWithoutSignal,
                         ::testing::Values(NoAlcdCase{"no_partner", [](PhyScenario& s) { s.partner.present = false; }},
                                           NoAlcdCase{"link_at_10", [](PhyScenario& s) {
                                                        // The partner keeps only its 10 Mb/s abilities, so
                                                        // the link comes up at 10.
                                                        s.partner.adv_100_full = s.partner.adv_100_half = false;
                                                      }}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// TDR through the registers

struct TdrRun {
  bool done = false;
  bool failed = false;
  TdrRegisters regs{};
};

TdrRun run_tdr(PhyBench& b, unsigned averaging) {
  // Read-modify-write of bits 11:8 of 0x0170 with the averaging setting (1 or 6 here). The value
  // is shifted unmasked, so it must fit in 4 bits.
  b.ext_wr(0x0170, static_cast<uint16_t>((b.ext_rd(0x0170) & ~0x0F00) | (averaging << 8)));
  // Setting bit 15 of CDCR starts the engine and keeps the other bits.
  b.wr(kCdcr, static_cast<uint16_t>(b.rd(kCdcr) | 0x8000));
  TdrRun run;
  // Done is bit 1 and failure is bit 0. The peak registers from 0x0180 on are read even after a
  // timeout, so done must be checked before trusting them.
  run.done = b.poll([&] { return b.rd(kCdcr); }, 0x0002, 2000);
  run.failed = b.rd(kCdcr) & 0x0001;
  for (unsigned i = 0; i < run.regs.size(); ++i) run.regs[i] = b.ext_rd(static_cast<uint16_t>(0x0180 + i));
  return run;
}

struct TdrCase {
  const char* name;
  std::function<void(PhyScenario&)> scenario;
  Verdict a;
  Verdict b;
};

class Tdr : public ::testing::TestWithParam<TdrCase> {};

TEST_P(Tdr, FindsTheConfiguredFault) {
  const TdrCase& c = GetParam();
  // Each case runs twice, each time on a fresh bench, so the verdicts must not depend on the
  // averaging setting.
  for (unsigned averaging : {1u, 6u}) {
    PhyBench b;
    PhyScenario s;
    c.scenario(s);
    b.use(s);
    // Nothing waits for a link here; the TDR starts straight from power-on.
    const TdrRun run = run_tdr(b, averaging);
    ASSERT_TRUE(run.done);
    ASSERT_FALSE(run.failed);
    for (int channel = 0; channel < 2; ++channel) {
      const Verdict want = channel == 0 ? c.a : c.b;
      const Verdict got = analyse(run.regs, channel);
      // "AB"[channel] labels a failure with the channel letter.
      EXPECT_EQ(got.kind, want.kind) << "channel " << "AB"[channel];
      EXPECT_NEAR(got.metres, want.metres, 1.0) << "channel " << "AB"[channel];
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, Tdr,
    ::testing::Values(
        TdrCase{"terminated_by_partner", [](PhyScenario&) {}, {Seen::terminated, 0}, {Seen::terminated, 0}},
        TdrCase{"no_partner_open_at_the_end", [](PhyScenario& s) { s = no_partner(40); }, {Seen::open, 40},
                {Seen::open, 40}},
        TdrCase{"no_cable_open_at_the_jack", [](PhyScenario& s) { s.cable_present = false; }, {Seen::open, 0},
                {Seen::open, 0}},
        TdrCase{"short_on_a",
                [](PhyScenario& s) {
                  // The short is on pair A only, so B still sees the partner's termination.
                  s.fault = CableFault::short_circuit;
                  s.fault_distance_m = 25;
                  s.fault_pairs = FaultPairs::a;
                },
                {Seen::short_circuit, 25},
                {Seen::terminated, 0}},
        TdrCase{"open_on_both_far_out",
                [](PhyScenario& s) {
                  // The fault is at 120 m on a 150 m cable, so the reflection comes from the fault
                  // rather than the cable end.
                  s.cable_length_m = 150;
                  s.fault = CableFault::open;
                  s.fault_distance_m = 120;
                },
                {Seen::open, 120},
                {Seen::open, 120}},
        TdrCase{"open_on_b_without_partner",
                [](PhyScenario& s) {
                  // With no partner, A sees the open cable end at 60 m while B sees the nearer
                  // open at 5 m.
                  s = no_partner(60);
                  s.fault = CableFault::open;
                  s.fault_distance_m = 5;
                  s.fault_pairs = FaultPairs::b;
                },
                {Seen::open, 60},
                {Seen::open, 5}},
        TdrCase{"short_at_200_m",
                [](PhyScenario& s) {
                  // The cable is 250 m, past the 230 m where tdr_peak_at gives no peak, yet the
                  // fault at 200 m is still within reach.
                  s.cable_length_m = 250;
                  s.fault = CableFault::short_circuit;
                  s.fault_distance_m = 200;
                },
                {Seen::short_circuit, 200},
                {Seen::short_circuit, 200}},
        TdrCase{"crossed_pairs",
                [](PhyScenario& s) {
                  // Crossed pairs are reported by the flag alone, so the 12 m distance is not
                  // expected back.
                  s.fault = CableFault::crossed_pairs;
                  s.fault_distance_m = 12;
                },
                {Seen::crossed, 0},
                {Seen::crossed, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// The link must be up first; starting the TDR drops it at once.
TEST(TdrEngine, TakesTheLinkDownWhileItRunsAndNegotiatesAfter) {
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  b.wr(kCdcr, 0x8000);
  // Right after the start, bit 15 still reads set and neither done nor failed is set.
  EXPECT_EQ(b.rd(kCdcr) & 0x8003, 0x8000) << "running, not done";
  EXPECT_FALSE(b.link_now());
  // One base time plus one pulse time finishes the run with averaging at its power-on value. Bit
  // 15 has then cleared itself and done is set.
  b.wait(phy_timing::kTdrBaseMs + phy_timing::kTdrPerPulseMs);
  EXPECT_EQ(b.rd(kCdcr) & 0x8003, 0x0002);
  EXPECT_FALSE(b.link_now());
  // The link stays down after the run until a full auto-negotiation time has passed.
  b.wait(phy_timing::kAutoNegMs);
  EXPECT_TRUE(b.link_now());
}

TEST(TdrEngine, FailsAtOnceInPowerDown) {
  PhyBench b;
  // 0x3900 is BMCR's power-on 0x3100 plus bit 11, the same power-down word the ieee_by_bmcr power
  // case uses.
  b.wr(kBmcr, 0x3900);
  // In power-down the engine shows done and failed together on the first poll read.
  const TdrRun run = run_tdr(b, 1);
  EXPECT_TRUE(run.done);
  EXPECT_TRUE(run.failed);
}

}  // namespace
