// Cable scenarios through the CD page's logic: faults per pair, connectors
// along the cable, the far end beyond the instrument's reach, and noise
// that scatters single runs while averaging narrows them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "scenario_rig.h"

using phylab::testing::channel_reading;
using phylab::testing::ChannelReading;
using phylab::testing::ScenarioRig;

namespace {

// What one channel should read: a fault kind at a distance, or terminated.
struct Expect {
  std::optional<int> metres;  // none: "terminated"
  std::vector<std::string> messages;
};

struct TdrCase {
  const char* name;
  std::vector<std::string> args;
  Expect a;
  Expect b;
};

void PrintTo(const TdrCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kTerminatedA = {"no peaks were found for channel A --> channel A terminated"};
const std::vector<std::string> kTerminatedB = {"no peaks were found for channel B --> channel B terminated"};

class TdrScenario : public ::testing::TestWithParam<TdrCase> {};

void check_channel(const ChannelReading& got, const Expect& want) {
  EXPECT_EQ(got.messages, want.messages);
  if (want.metres) {
    ASSERT_NE(got.distance, "terminated");
    EXPECT_NEAR(std::stoi(got.distance), *want.metres, 1.0) << got.distance;
  } else {
    EXPECT_EQ(got.distance, "terminated");
  }
}

TEST_P(TdrScenario, ReadsAsTheCableIs) {
  const TdrCase& c = GetParam();
  ScenarioRig rig(c.args);
  ASSERT_TRUE(rig.ok());
  rig.cable().run_tdr(false);
  const phylab::CdState& view = rig.cable().view();
  ASSERT_EQ(view.tdr_run, phylab::TdrRun::finished);
  {
    SCOPED_TRACE("channel A");
    check_channel(channel_reading(view, 0), c.a);
  }
  {
    SCOPED_TRACE("channel B");
    check_channel(channel_reading(view, 1), c.b);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cables, TdrScenario,
    ::testing::Values(
        TdrCase{"OpenOnPairAOnly",
                {"--cable-length", "100", "--fault", "open", "--fault-pair", "a", "--fault-distance", "42"},
                {42, {"channel A is open"}},
                {std::nullopt, kTerminatedB}},
        TdrCase{"ShortOnPairBOnly",
                {"--cable-length", "60", "--fault", "short", "--fault-pair", "b", "--fault-distance", "17"},
                {std::nullopt, kTerminatedA},
                {17, {"channel B short"}}},
        TdrCase{"OpenOnAShortOnB",
                {"--cable-length", "100", "--fault", "open", "--fault-pair", "a", "--fault-distance", "42",
                 "--second-fault", "short", "--second-fault-distance", "17"},
                {42, {"channel A is open"}},
                {17, {"channel B short"}}},
        // A connector's weak echo is below the page's threshold: the open far
        // end behind it is what the page reports.
        TdrCase{"WeakConnectorBeforeTheOpenFarEnd",
                {"--cable-length", "80", "--partner", "none", "--reflection", "30"},
                {80, {"channel A is open"}},
                {80, {"channel B is open"}}},
        // A connector that reflects strongly is taken for the fault.
        TdrCase{"StrongConnectorOnPairA",
                {"--cable-length", "80", "--partner", "none", "--reflection", "30:120:a"},
                {30, {"channel A is open"}},
                {80, {"channel B is open"}}},
        // A weak negative echo makes the page say "short" and go on to the
        // real fault.
        TdrCase{"WeakNegativeEchoThenOpen",
                {"--cable-length", "90", "--fault", "open", "--fault-distance", "60", "--reflection", "20:-30:b"},
                {60, {"channel A is open"}},
                {60, {"channel B short", "channel B is open"}}},
        // Nothing behind an open comes back, not even a connector.
        TdrCase{"ConnectorBehindTheFaultIsHidden",
                {"--cable-length", "90", "--fault", "open", "--fault-distance", "25", "--reflection", "50:120"},
                {25, {"channel A is open"}},
                {25, {"channel B is open"}}},
        TdrCase{"OpenFarEndWithinReach",
                {"--cable-length", "200", "--partner", "none"},
                {200, {"channel A is open"}},
                {200, {"channel B is open"}}},
        // The distance field ends at about 210 m: an open end beyond it sends
        // back nothing the engine records.
        TdrCase{"OpenFarEndBeyondReach",
                {"--cable-length", "250", "--partner", "none"},
                {std::nullopt, kTerminatedA},
                {std::nullopt, kTerminatedB}}),
    [](const ::testing::TestParamInfo<TdrCase>& info) { return std::string(info.param.name); });

// Scatter of the shown fault distance over several runs.
struct Spread {
  double mean = 0.0;
  double deviation = 0.0;
  int worst_error = 0;
  bool scattered = false;
};

Spread tdr_spread(ScenarioRig& rig, bool averaging, int runs, int metres) {
  std::vector<int> shown;
  for (int i = 0; i < runs; ++i) {
    rig.cable().run_tdr(averaging);
    const auto& tdr = rig.cable().view().tdr;
    if (!tdr) {
      ADD_FAILURE() << "the test did not finish";
      return {};
    }
    shown.push_back(static_cast<int>(phylab::tdr_distance_m(tdr->rows[0].raw_distance)));
  }
  Spread s;
  for (int v : shown) s.mean += v;
  s.mean /= runs;
  for (int v : shown) {
    s.deviation += (v - s.mean) * (v - s.mean);
    s.worst_error = std::max(s.worst_error, std::abs(v - metres));
    s.scattered = s.scattered || v != shown.front();
  }
  s.deviation = std::sqrt(s.deviation / runs);
  return s;
}

TEST(NoisyTdr, SingleRunsScatterAndAveragingNarrowsThem) {
  ScenarioRig rig({"--cable-length", "100", "--fault", "open", "--fault-pair", "a", "--fault-distance", "42",
                   "--seed", "11"});
  ASSERT_TRUE(rig.ok());
  const Spread single = tdr_spread(rig, false, 12, 42);
  const Spread averaged = tdr_spread(rig, true, 8, 42);
  EXPECT_TRUE(single.scattered);
  EXPECT_LT(averaged.deviation, single.deviation);
  EXPECT_LE(single.worst_error, 2);
  EXPECT_LE(averaged.worst_error, 1);
  EXPECT_NEAR(averaged.mean, 42.0, 1.0);
}

TEST(NoisyCableLength, RunsScatterAroundTheLengthAndRepeatWithTheSeed) {
  auto lengths = [](const std::vector<std::string>& args) {
    ScenarioRig rig(args);
    std::vector<int> out;
    if (!rig.ok() || !rig.wait_for_link()) {
      ADD_FAILURE() << "no link";
      return out;
    }
    for (int i = 0; i < 5; ++i) {
      rig.cable().run_alcd();
      const std::optional<int64_t> length = rig.cable().view().cable_length_m;
      if (!length) ADD_FAILURE() << "no length";
      out.push_back(static_cast<int>(length.value_or(-1)));
    }
    return out;
  };
  const std::vector<std::string> args = {"--cable-length", "70", "--autoneg-time", "50", "--noise", "1.5",
                                         "--seed", "3"};
  const std::vector<int> first = lengths(args);
  ASSERT_EQ(first.size(), 5u);
  double mean = 0;
  for (int v : first) {
    EXPECT_NEAR(v, 70, 5);
    mean += v / 5.0;
  }
  EXPECT_NEAR(mean, 70, 2.5);
  EXPECT_NE(*std::min_element(first.begin(), first.end()), *std::max_element(first.begin(), first.end()));
  EXPECT_EQ(lengths(args), first);  // the same seed, the same readings
}

}  // namespace
