// The bench options that set the DUT's cable and link partner, and the bench
// putting them into the DUT model when it starts.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim/bench/bench.h"
#include "bench_option_rows.h"

namespace phylab::sim {
namespace {

// The name labels the case in test output, the args are parsed as bench options, and check
// inspects the DUT scenario that parsing produces.
struct ScenarioCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const PhyScenario&)> check;
};

// Lets gtest print a failing parameter by its name instead of as raw bytes.
void PrintTo(const ScenarioCase& c, std::ostream* os) { *os << c.name; }

class BenchScenarioOptions : public ::testing::TestWithParam<ScenarioCase> {};

// The check runs only when accepted_bench_options hands back options; when none come back, this
// test inspects nothing further.
TEST_P(BenchScenarioOptions, SetTheDutScenario) {
  if (const auto options = phylab::testing::accepted_bench_options(GetParam().args)) {
    GetParam().check(options->dut_scenario);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Args, BenchScenarioOptions,
    ::testing::Values(
        ScenarioCase{"DefaultsAreTheModels",
                     {},
                     [](const PhyScenario& s) {
                       // With no arguments, the scenario keeps its defaults: a 30 m cable with no
                       // fault, and a partner that is present and autonegotiates.
                       EXPECT_TRUE(s.cable_present);
                       EXPECT_EQ(s.cable_length_m, 30.0);
                       EXPECT_EQ(s.fault, CableFault::none);
                       EXPECT_TRUE(s.partner.present);
                       EXPECT_TRUE(s.partner.autoneg);
                     }},
        // The order of the options does not matter for the distance check.
        ScenarioCase{"ShortAtADistanceGivenBeforeTheLength",
                     {"--fault", "short", "--fault-distance=72.5", "--cable-length", "100"},
                     [](const PhyScenario& s) {
                       EXPECT_EQ(s.fault, CableFault::short_circuit);
                       // 72.5 m lies past the default 30 m cable. It is accepted only because the
                       // distance is checked against the 100 m given after it.
                       EXPECT_EQ(s.fault_distance_m, 72.5);
                       EXPECT_EQ(s.cable_length_m, 100.0);
                     }},
        ScenarioCase{"NoCableNoPartner",
                     {"--no-cable", "--partner", "none"},
                     [](const PhyScenario& s) {
                       EXPECT_FALSE(s.cable_present);
                       EXPECT_FALSE(s.partner.present);
                     }},
        ScenarioCase{"PartnerAdvertisesOnlyItsList",
                     {"--partner", "10full,100half"},
                     [](const PhyScenario& s) {
                       // A list of abilities keeps autonegotiation on and advertises exactly the
                       // named modes; every mode left out of the list is false.
                       EXPECT_TRUE(s.partner.autoneg);
                       EXPECT_FALSE(s.partner.adv_100_full);
                       EXPECT_TRUE(s.partner.adv_100_half);
                       EXPECT_TRUE(s.partner.adv_10_full);
                       EXPECT_FALSE(s.partner.adv_10_half);
                     }},
        ScenarioCase{"ForcedEchoingPartner",
                     {"--partner-echo", "--partner", "forced:10half"},
                     [](const PhyScenario& s) {
                       // "forced:10half" turns autonegotiation off and fixes the partner at 10
                       // Mb/s, half duplex. --partner-echo still holds even though it comes before
                       // --partner.
                       EXPECT_FALSE(s.partner.autoneg);
                       EXPECT_EQ(s.partner.forced_speed_mbps, 10);
                       EXPECT_FALSE(s.partner.forced_full_duplex);
                       EXPECT_TRUE(s.partner.echo);
                     }},
        ScenarioCase{"PrbsErrorRate",
                     {"--prbs-errors", "250"},
                     [](const PhyScenario& s) { EXPECT_EQ(s.prbs_errors_per_million_bytes, 250.0); }}),
    phylab::testing::CaseName());

using RefusedCase = phylab::testing::RefusedBenchOptions;

class BenchScenarioRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BenchScenarioRefused, NamesTheOption) { phylab::testing::expect_refused(GetParam()); }

// Each case gives the arguments and a piece of text the refusal must contain. 300.5 is just past
// the 300 m limit, "30m" has a unit after the number, and 31 m lies beyond the default 30 m cable.
INSTANTIATE_TEST_SUITE_P(
    Args, BenchScenarioRefused,
    ::testing::Values(
        RefusedCase{"CableTooLong", {"--cable-length", "300.5"}, "--cable-length: expected metres from 0 to 300"},
        RefusedCase{"LengthNotANumber", {"--cable-length", "30m"}, "--cable-length"},
        RefusedCase{"LengthNotFinite", {"--cable-length", "nan"}, "--cable-length"},
        RefusedCase{"UnknownFault", {"--fault", "broken"}, "--fault: expected none, open, short or crossed"},
        RefusedCase{"FaultBeyondTheCable", {"--fault", "open", "--fault-distance", "31"}, "--fault-distance: 31 m lies beyond"},
        RefusedCase{"FaultWithoutCable", {"--no-cable", "--fault", "open"}, "--fault: a cable fault needs a cable"},
        RefusedCase{"UnknownAbility", {"--partner", "100full,1000full"}, "--partner: expected none, all"},
        RefusedCase{"EmptyAbilityInTheList", {"--partner", "100full,"}, "--partner"},
        RefusedCase{"ForcedModeMissing", {"--partner", "forced:"}, "--partner: a forced partner runs one mode"},
        RefusedCase{"NegativeErrorRate", {"--prbs-errors", "-1"}, "--prbs-errors"},
        RefusedCase{"ErrorRateAboveAMillion", {"--prbs-errors", "1000001"}, "--prbs-errors"}),
    phylab::testing::CaseName());

// The scenario set in the options reaches only the DUT model; the TS model keeps the default, so
// its partner stays present.
TEST(BenchScenario, StartPutsItIntoTheDut) {
  BenchOptions options;
  options.chassis_port = 0;
  options.dut_scenario.cable_length_m = 120;
  options.dut_scenario.partner.present = false;
  Bench bench(options);
  std::string error;
  ASSERT_TRUE(bench.start(&error)) << error;
  EXPECT_EQ(bench.dut().scenario().cable_length_m, 120.0);
  EXPECT_FALSE(bench.dut().scenario().partner.present);
  EXPECT_TRUE(bench.ts().scenario().partner.present);  // the TS core keeps the default
}

TEST(BenchScenario, RefusedScenarioStopsTheStart) {
  BenchOptions options;
  options.chassis_port = 0;
  // A value set straight into the options is never parsed, so start must refuse it itself, report
  // an error that mentions the cable length, and leave the bench not running.
  options.dut_scenario.cable_length_m = 500;  // set in code, past the option checks
  Bench bench(options);
  std::string error;
  EXPECT_FALSE(bench.start(&error));
  EXPECT_NE(error.find("cable length"), std::string::npos) << error;
  EXPECT_FALSE(bench.running());
}

}  // namespace
}  // namespace phylab::sim
