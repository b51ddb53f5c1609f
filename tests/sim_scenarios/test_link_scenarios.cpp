// Link scenarios through the Summary page's and the CD page's logic: the
// partner's pair wiring and the cable's, a marginal cable, partners that
// advertise little or ignore what this end advertises, negotiation time and
// a flapping link.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pages/summary_page.h"
#include "scenario_rig.h"

using phylab::LinkMode;
using phylab::read_summary;
using phylab::SummaryReading;
using phylab::testing::ScenarioRig;

namespace {

std::vector<std::string> quick(std::vector<std::string> args) {
  args.insert(args.end(), {"--autoneg-time", "50"});
  return args;
}

struct WiringCase {
  const char* name;
  std::vector<std::string> args;
  bool mdix;                    // the Summary's "Pair swap:"
  const char* receive_channel;  // the CD page's "Receive Channel"
};

void PrintTo(const WiringCase& c, std::ostream* os) { *os << c.name; }

class PairWiring : public ::testing::TestWithParam<WiringCase> {};

TEST_P(PairWiring, ShowsInPairSwapAndReceiveChannel) {
  const WiringCase& c = GetParam();
  ScenarioRig rig(quick(c.args));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const SummaryReading summary = read_summary(rig.phy());
  EXPECT_EQ(summary.link_up, true);
  EXPECT_EQ(summary.mdix, c.mdix);
  rig.cable().run_alcd();
  EXPECT_EQ(std::string(1, phylab::receive_pair(rig.cable().view().mdix)), c.receive_channel);
}

INSTANTIATE_TEST_SUITE_P(
    Partners, PairWiring,
    ::testing::Values(WiringCase{"AutoPartner", {}, false, "B"},
                      WiringCase{"MdiPartner", {"--partner-mdi", "mdi"}, true, "A"},
                      WiringCase{"MdixPartner", {"--partner-mdi", "mdix"}, false, "B"},
                      WiringCase{"MdiPartnerCrossoverCable", {"--partner-mdi", "mdi", "--crossover-cable"}, false, "B"},
                      WiringCase{"MdixPartnerCrossoverCable", {"--partner-mdi", "mdix", "--crossover-cable"}, true,
                                 "A"}),
    [](const ::testing::TestParamInfo<WiringCase>& info) { return std::string(info.param.name); });

struct SpeedCase {
  const char* name;
  std::vector<std::string> args;
  LinkMode mode;           // what PHYSTS says the link runs at
  int partner_speed_mbps;  // the best the partner advertises
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class LinkSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(LinkSpeed, SummaryShowsTheModeTheCableAllows) {
  const SpeedCase& c = GetParam();
  ScenarioRig rig(quick(c.args));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const SummaryReading summary = read_summary(rig.phy());
  EXPECT_EQ(summary.speed_mbps, c.mode.speed_mbps);
  EXPECT_EQ(summary.full_duplex, c.mode.full_duplex);
  ASSERT_TRUE(summary.partner);
  EXPECT_EQ(phylab::advertised_mode(*summary.partner)->speed_mbps, c.partner_speed_mbps);
  // The cable length estimate needs a 100 Mb/s link.
  rig.cable().run_alcd();
  EXPECT_EQ(rig.cable().view().cable_length_failure == phylab::CableLengthFailure::no_100m_link,
            c.mode.speed_mbps == 10);
}

INSTANTIATE_TEST_SUITE_P(
    Cables, LinkSpeed,
    ::testing::Values(SpeedCase{"GoodCable", {}, {100, true}, 100},
                      SpeedCase{"TenMegabitPartner", {"--partner", "10full,10half"}, {10, true}, 10},
                      // The partner advertises 100 Mb/s, but the cable only carries 10.
                      SpeedCase{"MarginalCable", {"--marginal-cable"}, {10, true}, 100}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST(LinkScenario, PartnerIgnoringTheAdvertisementGetsNoLinkAtAnotherSpeed) {
  ScenarioRig rig(quick({"--partner-ignores-advertisement"}));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  // Advertise 10 Mb/s only and negotiate again: the partner still runs 100.
  ASSERT_EQ(rig.phy().write_register(0x04, 0x0061), 0);
  ASSERT_EQ(rig.phy().write_register(0x00, 0x1200), 0);
  ScenarioRig::wait_ms(300);
  (void)read_summary(rig.phy());  // lets the latched drop go
  const SummaryReading summary = read_summary(rig.phy());
  EXPECT_EQ(summary.link_up, false);
  EXPECT_EQ(phylab::advertised_mode(summary.advertised.value_or(0)), (LinkMode{10, true}));
  EXPECT_EQ(phylab::advertised_mode(summary.partner.value_or(0)), (LinkMode{100, true}));
}

TEST(LinkScenario, ReversedPolarityShowsAt10Mbps) {
  ScenarioRig rig(quick({"--reversed-polarity", "--partner", "10full"}));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  EXPECT_NE(rig.read(0x10) & 0x1000, 0);  // PHYSTS polarity status
  EXPECT_NE(rig.read(0x1A) & 0x0010, 0);  // 10BTSCR polarity status
}

TEST(LinkScenario, NegotiationTakesTheConfiguredTime) {
  ScenarioRig rig({"--autoneg-time", "1200"});
  ASSERT_TRUE(rig.ok());
  // The bench started well under 1.2 s ago: no link yet, then link.
  EXPECT_EQ(read_summary(rig.phy()).link_up, false);
  ASSERT_TRUE(rig.wait_for_link(5000));
  EXPECT_EQ(read_summary(rig.phy()).link_up, true);
}

TEST(LinkScenario, FlappingLinkDropsAndComesBack) {
  ScenarioRig rig(quick({"--link-flap", "0.2"}));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  // Link status latches low, so the page sees every drop.
  int downs = 0, ups = 0;
  for (int i = 0; i < 60; ++i) {
    const bool up = read_summary(rig.phy()).link_up.value_or(false);
    (up ? ups : downs) += 1;
    ScenarioRig::wait_ms(25);
  }
  EXPECT_GE(downs, 2);
  EXPECT_GE(ups, 10);
}

}  // namespace
