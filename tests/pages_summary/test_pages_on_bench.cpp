// The Summary, Settings and power-mode logic over the real chassis path
// (the simulated chassis library, loopback TCP) to the bench's PHY model:
// what the pages show is what the PHY does.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "pages/settings_page.h"
#include "pages/summary_page.h"
#include "pages/power_modes.h"
#include "phy/register_addresses.h"
#include "bench_session.h"

namespace phylab::testing {
namespace {

class PagesSummaryBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.ok()) << bench_.error();
    session_ = &bench_.session();
    sim_ = &bench_.sim();
  }

  RegisterAccess& phy() { return session_->register_access(); }
  RegisterImage& image() { return session_->register_image(); }
  sim::PhyModel& dut() { return sim_->bench->dut(); }

  // Refreshes until the link shows `want` ("Up"/"Down"); bring-up takes
  // about 1.5 s of bench time.
  SummaryView wait_for_link(const std::string& want) {
    SummaryView view;
    wait_until(
        [&] {
          view = refresh_summary(phy());
          return view.link_summary.text == want;
        },
        5000, 25);
    return view;
  }

  BenchSession bench_;
  Session* session_ = nullptr;
  SimBench* sim_ = nullptr;
};

TEST_F(PagesSummaryBench, SummaryShowsTheNegotiatedLinkAndBothAdvertisements) {
  dut().set_phy_address(0x13);
  const SummaryView v = wait_for_link("Up");
  EXPECT_EQ(v.link_summary.colour, kSummaryGoodColour);
  EXPECT_EQ(v.speed_summary.text, "100Mbps");
  EXPECT_EQ(v.speed_summary.colour, kSummaryGoodColour);
  EXPECT_EQ(v.duplex_summary.text, "Full");
  EXPECT_EQ(v.MII_interface.text, "MII");
  EXPECT_EQ(v.speed_advert.text, "100Mbps");
  EXPECT_EQ(v.duplex_advert.text, "Full Duplex");
  EXPECT_EQ(v.partner_speed_advert.text, "100Mbps");
  EXPECT_EQ(v.partner_duplex_advert.text, "Full Duplex");
  EXPECT_EQ(v.phy_id.text, "19");

  const PowerModeReading power = read_power_mode(phy(), image());
  EXPECT_EQ(power.mode, PowerMode::Normal);
  EXPECT_EQ(power.label_text, "Normal");
}

TEST_F(PagesSummaryBench, UpdateForcesTheLinkReadBackShowsItAndHardwareResetUndoesIt) {
  wait_for_link("Up");
  const SettingsOptions forced{kAutonegForced, kSpeed10, kDuplexHalf, kCableMdix, kInterfaceRmii};
  ASSERT_EQ(update_settings(phy(), image(), forced), 0);

  const SettingsOptions shown = read_back_settings(phy(), image());
  EXPECT_EQ(shown.autoneg, kAutonegForced);
  EXPECT_EQ(shown.Speed, kSpeed10);
  EXPECT_EQ(shown.Duplex, kDuplexHalf);
  EXPECT_EQ(shown.cable_crossover, kCableMdix);
  EXPECT_EQ(shown.MII_RMII, kInterfaceRmii);

  // The partner negotiates; the PHY finds it by parallel detection.
  const SummaryView v = wait_for_link("Up");
  EXPECT_EQ(v.speed_summary.text, "10Mbps");
  EXPECT_EQ(v.duplex_summary.text, "Half");
  EXPECT_EQ(v.MII_interface.text, "RMII");

  ASSERT_EQ(hardware_reset(phy()), 0);
  const SettingsOptions reset = read_back_settings(phy(), image());
  EXPECT_EQ(reset.autoneg, kAutonegOn);
  EXPECT_EQ(reset.Speed, kSpeed100);
  EXPECT_EQ(reset.Duplex, kDuplexFull);
  EXPECT_EQ(reset.MII_RMII, kInterfaceMii);
}

TEST_F(PagesSummaryBench, EveryPowerModeReadsBackAsWritten) {
  wait_for_link("Up");
  for (int option : {3, 2, 1, 0}) {
    ASSERT_EQ(set_power_mode(phy(), image(), option), 0);
    const PowerModeReading reading = read_power_mode(phy(), image());
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.option(), option);
    if (option == 1) {
      EXPECT_EQ(refresh_summary(phy()).link_summary.text, "Down") << "IEEE power down drops the link";
    }
  }
  EXPECT_EQ(wait_for_link("Up").link_summary.text, "Up") << "back to normal, the link returns";
}

TEST_F(PagesSummaryBench, ChassisRefusingReadsLeavesThePhyUntouched) {
  const uint16_t bmcr = dut().read(regs::kBmcr);
  const uint16_t phycr = dut().read(regs::kPhycr);
  sim_->bench->set_chassis_refusal("HTReadMII", -1);

  const SummaryView v = refresh_summary(phy());
  EXPECT_EQ(v.link_summary.text, kSummaryNoValueText);
  EXPECT_EQ(read_power_mode(phy(), image()).option(), -1);
  EXPECT_EQ(update_settings(phy(), image(), SettingsOptions{kAutonegForced, kSpeed10, kDuplexHalf, kCableMdi, 0}), -1);
  EXPECT_EQ(set_power_mode(phy(), image(), 1), -1);
  EXPECT_EQ(dut().read(regs::kBmcr), bmcr);
  EXPECT_EQ(dut().read(regs::kPhycr), phycr);
}

}  // namespace
}  // namespace phylab::testing
