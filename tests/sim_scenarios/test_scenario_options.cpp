// The bench options that set up a realistic cable and partner: what each one
// puts into the DUT scenario and the board, and the refusals, which name the
// option to change.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "sim/bench/bench_options.h"
#include "bench_option_rows.h"

namespace phylab::sim {
namespace {

// One accepted row: the arguments handed to the bench parser, and a check that runs on the options
// it returns; the name labels the instance and the failure output.
struct OptionCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const BenchOptions&)> check;
};

// gtest finds this PrintTo by argument lookup, so a failing row prints only its name rather than
// dumping the argument vector and the std::function.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class ScenarioOptions : public ::testing::TestWithParam<OptionCase> {};

// accepted_bench_options already records a failure and returns nothing when the parser refuses or
// leaves arguments over, so each check runs only on options that parsed completely.
TEST_P(ScenarioOptions, SetTheBench) {
  if (const auto options = phylab::testing::accepted_bench_options(GetParam().args)) GetParam().check(*options);
}

INSTANTIATE_TEST_SUITE_P(
    Args, ScenarioOptions,
    ::testing::Values(
        // Nothing given: the clean, repeatable bench every other test expects.
        OptionCase{"DefaultsStayClean",
                   {},
                   [](const BenchOptions& o) {
                     // The defaults are faults on both pairs, no second fault, no reflections, no
                     // noise, 1500 ms of negotiation, no flapping, no PRBS bursts, auto-MDIX on
                     // the partner and a latency timer of 0.
                     const PhyScenario& s = o.dut_scenario;
                     EXPECT_EQ(s.fault_pairs, FaultPairs::both);
                     EXPECT_EQ(s.second_fault, CableFault::none);
                     EXPECT_TRUE(s.reflections.empty());
                     EXPECT_FALSE(s.marginal_cable);
                     EXPECT_EQ(s.noise_m, 0.0);
                     EXPECT_EQ(s.autoneg_ms, 1500u);
                     EXPECT_EQ(s.link_flap_ms, 0u);
                     EXPECT_EQ(s.prbs_burst_errors, 0u);
                     EXPECT_EQ(s.partner.mdi, MdiWiring::auto_mdix);
                     EXPECT_TRUE(s.partner.echo);  // the bench's partner sends frames back
                     EXPECT_EQ(s.partner.echo_drop_share, 0.0);
                     EXPECT_EQ(o.latency_timer_ms, 0);
                   }},
        OptionCase{"NoEcho", {"--no-echo"}, [](const BenchOptions& o) { EXPECT_FALSE(o.dut_scenario.partner.echo); }},
        OptionCase{"TwoFaultsOnTwoPairs",
                   {"--fault-pair", "a", "--fault", "open", "--fault-distance", "42", "--second-fault", "short",
                    "--second-fault-distance=17", "--cable-length", "100"},
                   [](const BenchOptions& o) {
                     // Here --fault-pair a puts the open at 42 m on pair A, read with true, and
                     // the second fault, a short at 17 m given in the equals form, lands on the
                     // pair left free, read with false.
                     const PhyScenario& s = o.dut_scenario;
                     EXPECT_EQ(pair_fault(s, true).kind, CableFault::open);
                     EXPECT_EQ(pair_fault(s, true).distance_m, 42.0);
                     EXPECT_EQ(pair_fault(s, false).kind, CableFault::short_circuit);
                     EXPECT_EQ(pair_fault(s, false).distance_m, 17.0);
                   }},
        OptionCase{"ReflectionsInEveryForm",
                   {"--cable-length", "50", "--reflection", "12", "--reflection", "25:-40", "--reflection=30:b", "--reflection", "40:b:90"},
                   [](const BenchOptions& o) {
                     // The four forms are distance only ("12": amplitude 0, both pairs), distance
                     // and signed amplitude ("25:-40"), distance and pair ("30:b", in the equals
                     // form), and distance, pair and amplitude ("40:b:90"); the 50 m cable lets
                     // the 40 m reflection fit.
                     const std::vector<Reflection>& r = o.dut_scenario.reflections;
                     ASSERT_EQ(r.size(), 4u);
                     EXPECT_EQ(r[0].distance_m, 12.0);
                     EXPECT_EQ(r[0].amplitude, 0);
                     EXPECT_EQ(r[0].pairs, FaultPairs::both);
                     EXPECT_EQ(r[1].amplitude, -40);
                     EXPECT_EQ(r[2].pairs, FaultPairs::b);
                     EXPECT_EQ(r[3].amplitude, 90);
                     EXPECT_EQ(r[3].pairs, FaultPairs::b);
                   }},
        OptionCase{"WiringAndPolarity",
                   {"--partner-mdi", "mdix", "--crossover-cable", "--reversed-polarity"},
                   [](const BenchOptions& o) {
                     // Partner wiring, a crossover cable and reversed polarity are independent
                     // switches, all taken together in one run.
                     EXPECT_EQ(o.dut_scenario.partner.mdi, MdiWiring::mdix);
                     EXPECT_TRUE(o.dut_scenario.crossover_cable);
                     EXPECT_TRUE(o.dut_scenario.polarity_reversed);
                   }},
        OptionCase{"LinkBehaviour",
                   {"--autoneg-time", "2500", "--link-flap", "1.5", "--marginal-cable",
                    "--partner-ignores-advertisement"},
                   [](const BenchOptions& o) {
                     // --autoneg-time is already in milliseconds, so 2500 stays 2500, while
                     // --link-flap is in seconds and is scaled: 1.5 becomes 1500 ms.
                     EXPECT_EQ(o.dut_scenario.autoneg_ms, 2500u);
                     EXPECT_EQ(o.dut_scenario.link_flap_ms, 1500u);
                     EXPECT_TRUE(o.dut_scenario.marginal_cable);
                     EXPECT_TRUE(o.dut_scenario.partner.ignores_advertisement);
                   }},
        // --seed alone brings the usual noise; --noise sets it, in any order.
        OptionCase{"SeedAloneTurnsNoiseOn",
                   {"--seed", "42"},
                   [](const BenchOptions& o) {
                     // With no --noise given, the seed brings kDefaultNoiseMetres; the next row
                     // shows an explicit --noise 0 winning even when it comes before --seed.
                     EXPECT_EQ(o.dut_scenario.seed, 42u);
                     EXPECT_EQ(o.dut_scenario.noise_m, kDefaultNoiseMetres);
                   }},
        OptionCase{"NoiseZeroWithASeedStaysClean",
                   {"--noise", "0", "--seed", "42"},
                   [](const BenchOptions& o) { EXPECT_EQ(o.dut_scenario.noise_m, 0.0); }},
        OptionCase{"NoiseWithoutSeed",
                   {"--noise", "1.25"},
                   [](const BenchOptions& o) { EXPECT_EQ(o.dut_scenario.noise_m, 1.25); }},
        OptionCase{"PrbsBurstsAndEcho",
                   {"--prbs-burst", "40:250", "--echo-drop", "12.5", "--echo-corrupt=3"},
                   [](const BenchOptions& o) {
                     // "40:250" splits into 40 errors every 250 ms, and the percentages are stored
                     // as shares (12.5 becomes 0.125 and 3 becomes 0.03), which is why the
                     // comparisons allow for rounding.
                     const PhyScenario& s = o.dut_scenario;
                     EXPECT_EQ(s.prbs_burst_errors, 40u);
                     EXPECT_EQ(s.prbs_burst_every_ms, 250u);
                     EXPECT_TRUE(s.partner.echo);  // losing echoes implies echoing
                     EXPECT_DOUBLE_EQ(s.partner.echo_drop_share, 0.125);
                     EXPECT_DOUBLE_EQ(s.partner.echo_corrupt_share, 0.03);
                   }},
        OptionCase{"LatencyTimerWithPacing",
                   {"--latency-timer", "16", "--pacing"},
                   [](const BenchOptions& o) {
                     // The latency timer keeps its millisecond value as given, and --pacing is a
                     // plain flag that sets pacing.
                     EXPECT_EQ(o.latency_timer_ms, 16);
                     EXPECT_TRUE(o.pacing);
                   }}),
    [](const ::testing::TestParamInfo<OptionCase>& info) { return std::string(info.param.name); });

using RefusedCase = phylab::testing::RefusedBenchOptions;

// Refused rows are shared with bench_option_rows.h: each gives arguments and a piece of text that
// the parser's error must contain.
class ScenarioOptionsRefused : public ::testing::TestWithParam<RefusedCase> {};

// expect_refused checks that parsing fails and that the error holds the row's text, so each
// message must keep naming the option to change.
TEST_P(ScenarioOptionsRefused, NameTheOption) { phylab::testing::expect_refused(GetParam()); }

INSTANTIATE_TEST_SUITE_P(
    Args, ScenarioOptionsRefused,
    ::testing::Values(
        RefusedCase{"UnknownPair", {"--fault-pair", "c"}, "--fault-pair: expected a, b or both"},
        RefusedCase{"SecondFaultNeedsAFreePair",
                    {"--fault", "open", "--second-fault", "short"},
                    "--second-fault: it goes on the pair the first fault leaves free"},
        RefusedCase{"SecondFaultCannotCross", {"--second-fault", "crossed"}, "--second-fault: crossed pairs"},
        RefusedCase{"SecondFaultBeyondTheCable",
                    {"--fault", "open", "--fault-pair", "a", "--second-fault", "short", "--second-fault-distance",
                     "40", "--cable-length", "30"},
                    "--second-fault-distance: 40 m lies beyond"},
        RefusedCase{"ReflectionBeyondTheCable", {"--reflection", "31"}, "--reflection: 31 m lies beyond"},
        RefusedCase{"ReflectionAmplitudeTooBig", {"--reflection", "10:128"}, "--reflection: a reflection's amplitude"},
        RefusedCase{"ReflectionGarbage", {"--reflection", "10:x"}, "--reflection: expected M[:AMPLITUDE]"},
        RefusedCase{"ReflectionTooManyParts", {"--reflection", "10:5:a:b"}, "--reflection"},
        RefusedCase{"UnknownWiring", {"--partner-mdi", "cross"}, "--partner-mdi: expected auto, mdi or mdix"},
        RefusedCase{"NegotiationTooLong", {"--autoneg-time", "60001"}, "--autoneg-time"},
        RefusedCase{"NegotiationNotANumber", {"--autoneg-time", "1.5s"}, "--autoneg-time"},
        RefusedCase{"FlapTooFast", {"--link-flap", "0.01"}, "--link-flap: expected seconds"},
        RefusedCase{"NoiseNegative", {"--noise", "-1"}, "--noise"},
        RefusedCase{"NoiseTooLoud", {"--noise", "11"}, "--noise"},
        RefusedCase{"SeedNegative", {"--seed", "-3"}, "--seed: expected a whole number"},
        RefusedCase{"BurstWithoutPeriod", {"--prbs-burst", "10"}, "--prbs-burst: expected N:MS"},
        RefusedCase{"BurstOfNothing", {"--prbs-burst", "0:100"}, "--prbs-burst"},
        RefusedCase{"DropOverAHundred", {"--echo-drop", "101"}, "--echo-drop: expected a percentage"},
        RefusedCase{"LossesAddUpPastAll",
                    {"--echo-drop", "60", "--echo-corrupt", "50"},
                    "--echo-drop and --echo-corrupt add up to more than 100 %"},
        RefusedCase{"LatencyTimerTooLong", {"--latency-timer", "256"}, "--latency-timer: expected milliseconds"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// Every option in the list must appear in the help text as a whole word after a two-space indent,
// and the text must fit 80 columns.
TEST(ScenarioOptionsHelp, ListsEveryKnob) {
  const std::string help = bench_options_help();
  for (const char* option :
       {"--fault-pair", "--second-fault", "--second-fault-distance", "--reflection", "--crossover-cable",
        "--reversed-polarity", "--marginal-cable", "--partner-mdi", "--partner-ignores-advertisement", "--echo-drop",
        "--echo-corrupt", "--autoneg-time", "--link-flap", "--noise", "--seed", "--prbs-burst", "--latency-timer"}) {
    // The search includes the two-space indent, so a mention of the option inside another option's
    // description is not counted.
    const size_t at = help.find(std::string("  ") + option);
    ASSERT_NE(at, std::string::npos) << option;
    // The character after the match must be a space or a newline, so a hit that is only the start
    // of a longer name, such as --second-fault inside --second-fault-distance, fails the check.
    const char after = help[at + 2 + std::string(option).size()];
    EXPECT_TRUE(after == ' ' || after == '\n') << option;
    // bench_option_values must give a value that is not negative for every listed option.
    EXPECT_GE(bench_option_values(option), 0) << option;
  }
  // The help text is walked from one newline to the next, and each line's length is measured
  // without its newline.
  size_t start = 0;
  while (start < help.size()) {
    const size_t end = help.find('\n', start);
    EXPECT_LE(end - start, 80u) << help.substr(start, end - start);
    start = end + 1;
  }
}

}  // namespace
}  // namespace phylab::sim
