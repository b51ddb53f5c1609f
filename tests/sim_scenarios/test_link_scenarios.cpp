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

using phylab::refresh_summary;
using phylab::SummaryView;
using phylab::testing::ScenarioRig;

namespace {

std::vector<std::string> quick(std::vector<std::string> args) {
  args.insert(args.end(), {"--autoneg-time", "50"});
  return args;
}

struct WiringCase {
  const char* name;
  std::vector<std::string> args;
  const char* pair_swap;        // the Summary's "Pair swap:"
  const char* receive_channel;  // the CD page's "Receive Channel"
};

void PrintTo(const WiringCase& c, std::ostream* os) { *os << c.name; }

class PairWiring : public ::testing::TestWithParam<WiringCase> {};

TEST_P(PairWiring, ShowsInPairSwapAndReceiveChannel) {
  const WiringCase& c = GetParam();
  ScenarioRig rig(quick(c.args));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const SummaryView summary = refresh_summary(rig.phy());
  EXPECT_EQ(summary.link_summary.text, "Up");
  EXPECT_EQ(summary.cable_swap_summary.text, c.pair_swap);
  rig.cable().run_alcd();
  EXPECT_EQ(rig.cable().view().receive_channel, c.receive_channel);
}

INSTANTIATE_TEST_SUITE_P(
    Partners, PairWiring,
    ::testing::Values(WiringCase{"AutoPartner", {}, "MDI", "B"},
                      WiringCase{"MdiPartner", {"--partner-mdi", "mdi"}, "MDI-X", "A"},
                      WiringCase{"MdixPartner", {"--partner-mdi", "mdix"}, "MDI", "B"},
                      WiringCase{"MdiPartnerCrossoverCable", {"--partner-mdi", "mdi", "--crossover-cable"}, "MDI", "B"},
                      WiringCase{"MdixPartnerCrossoverCable", {"--partner-mdi", "mdix", "--crossover-cable"}, "MDI-X",
                                 "A"}),
    [](const ::testing::TestParamInfo<WiringCase>& info) { return std::string(info.param.name); });

struct SpeedCase {
  const char* name;
  std::vector<std::string> args;
  const char* speed;
  const char* duplex;
  const char* partner_speed;
};

void PrintTo(const SpeedCase& c, std::ostream* os) { *os << c.name; }

class LinkSpeed : public ::testing::TestWithParam<SpeedCase> {};

TEST_P(LinkSpeed, SummaryShowsTheModeTheCableAllows) {
  const SpeedCase& c = GetParam();
  ScenarioRig rig(quick(c.args));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const SummaryView summary = refresh_summary(rig.phy());
  EXPECT_EQ(summary.speed_summary.text, c.speed);
  EXPECT_EQ(summary.duplex_summary.text, c.duplex);
  EXPECT_EQ(summary.partner_speed_advert.text, c.partner_speed);
  // The cable length estimate needs a 100 Mb/s link.
  rig.cable().run_alcd();
  EXPECT_EQ(rig.cable().view().cable_length == "no 100M link", std::string(c.speed) == "10Mbps");
}

INSTANTIATE_TEST_SUITE_P(
    Cables, LinkSpeed,
    ::testing::Values(SpeedCase{"GoodCable", {}, "100Mbps", "Full", "100Mbps"},
                      SpeedCase{"TenMegabitPartner", {"--partner", "10full,10half"}, "10Mbps", "Full", "10Mbps"},
                      // The partner advertises 100 Mb/s, but the cable only carries 10.
                      SpeedCase{"MarginalCable", {"--marginal-cable"}, "10Mbps", "Full", "100Mbps"}),
    [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST(LinkScenario, PartnerIgnoringTheAdvertisementGetsNoLinkAtAnotherSpeed) {
  ScenarioRig rig(quick({"--partner-ignores-advertisement"}));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  // Advertise 10 Mb/s only and negotiate again: the partner still runs 100.
  ASSERT_EQ(rig.phy().write_register(0x04, 0x0061), 0);
  ASSERT_EQ(rig.phy().write_register(0x00, 0x1200), 0);
  ScenarioRig::wait_ms(300);
  refresh_summary(rig.phy());  // lets the latched drop go
  const SummaryView summary = refresh_summary(rig.phy());
  EXPECT_EQ(summary.link_summary.text, "Down");
  EXPECT_EQ(summary.speed_advert.text, "10Mbps");
  EXPECT_EQ(summary.partner_speed_advert.text, "100Mbps");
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
  EXPECT_EQ(refresh_summary(rig.phy()).link_summary.text, "Down");
  ASSERT_TRUE(rig.wait_for_link(5000));
  EXPECT_EQ(refresh_summary(rig.phy()).link_summary.text, "Up");
}

TEST(LinkScenario, FlappingLinkDropsAndComesBack) {
  ScenarioRig rig(quick({"--link-flap", "0.2"}));
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  // Link status latches low, so the page sees every drop.
  int downs = 0, ups = 0;
  for (int i = 0; i < 60; ++i) {
    const std::string link = refresh_summary(rig.phy()).link_summary.text;
    (link == "Down" ? downs : ups) += 1;
    ScenarioRig::wait_ms(25);
  }
  EXPECT_GE(downs, 2);
  EXPECT_GE(ups, 10);
}

}  // namespace
