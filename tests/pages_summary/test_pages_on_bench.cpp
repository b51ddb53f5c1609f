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

// gtest builds a new fixture, and so a new BenchSession, for each test. session_ and sim_ point
// into bench_ and are set only in SetUp.
class PagesSummaryBench : public ::testing::Test {
 protected:
  void SetUp() override {
    // An ASSERT in SetUp ends the test before its body runs, so no test reaches phy() with
    // session_ still null. error() says why the bench did not come up.
    ASSERT_TRUE(bench_.ok()) << bench_.error();
    session_ = &bench_.session();
    sim_ = &bench_.sim();
  }

  // phy() goes through the chassis path. dut() reaches the PHY model directly, so tests can check
  // the model's registers without the access under test.
  RegisterAccess& phy() { return session_->register_access(); }
  RegisterImage& image() { return session_->register_image(); }
  sim::PhyModel& dut() { return sim_->bench->dut(); }

  // Refreshes until the link is up; bring-up takes about 1.5 s of bench
  // time.
  SummaryReading wait_for_link() {
    SummaryReading reading;
    // The lambda keeps every poll's reading, so the caller gets the last one taken. If the link
    // never came up, the caller's own link_up check then fails by name.
    wait_until(
        [&] {
          reading = read_summary(phy());
          // Comparing with true means a reading whose link state was not read counts as not up, so
          // polling goes on.
          return reading.link_up == true;
        },
        5000, 25);
    return reading;
  }

  BenchSession bench_;
  Session* session_ = nullptr;
  SimBench* sim_ = nullptr;
};

TEST_F(PagesSummaryBench, SummaryShowsTheNegotiatedLinkAndBothAdvertisements) {
  // 0x13 is 19, the phy_address the summary must then decode from PHYCR.
  dut().set_phy_address(0x13);
  const SummaryReading v = wait_for_link();
  EXPECT_EQ(v.link_up, true);
  EXPECT_EQ(v.speed_mbps, 100);
  EXPECT_EQ(v.full_duplex, true);
  EXPECT_EQ(v.rmii, false);
  // value_or(0) turns a missing advertisement into a word with no ability bits, so the check fails
  // by value rather than on an empty optional.
  EXPECT_EQ(advertised_mode(v.advertised.value_or(0)), (LinkMode{100, true}));
  EXPECT_EQ(advertised_mode(v.partner.value_or(0)), (LinkMode{100, true}));
  EXPECT_EQ(v.phy_address, 19U);

  const PowerModeReading power = read_power_mode(phy(), image());
  EXPECT_EQ(power.mode, PowerMode::Normal);
}

TEST_F(PagesSummaryBench, UpdateForcesTheLinkReadBackShowsItAndHardwareResetUndoesIt) {
  ASSERT_EQ(wait_for_link().link_up, true);
  // The fields in order are autoneg off, 10 Mb/s, half duplex, MDI-X and RMII on, so every option
  // moves away from what the reset restores below.
  const PhySettings forced{false, 10, false, CablePairs::mdix, true};
  ASSERT_EQ(update_settings(phy(), image(), forced), 0);

  const PhySettings shown = read_back_settings(phy(), image());
  EXPECT_EQ(shown.autoneg, false);
  EXPECT_EQ(shown.speed_mbps, 10);
  EXPECT_EQ(shown.full_duplex, false);
  EXPECT_EQ(shown.cable, CablePairs::mdix);
  EXPECT_EQ(shown.rmii, true);

  // The partner negotiates; the PHY finds it by parallel detection.
  const SummaryReading v = wait_for_link();
  EXPECT_EQ(v.speed_mbps, 10);
  EXPECT_EQ(v.full_duplex, false);
  EXPECT_EQ(v.rmii, true);

  // After the reset the read-back must show negotiated 100 full over MII again, the state the
  // bench starts in.
  ASSERT_EQ(hardware_reset(phy()), 0);
  const PhySettings reset = read_back_settings(phy(), image());
  EXPECT_EQ(reset.autoneg, true);
  EXPECT_EQ(reset.speed_mbps, 100);
  EXPECT_EQ(reset.full_duplex, true);
  EXPECT_EQ(reset.rmii, false);
}

TEST_F(PagesSummaryBench, EveryPowerModeReadsBackAsWritten) {
  ASSERT_EQ(wait_for_link().link_up, true);
  // IEEE runs just before Normal, so its dropped link is seen while still down. Normal runs last,
  // so the loop leaves the PHY powered and the link can come back.
  for (PowerMode mode : {PowerMode::PassiveSleep, PowerMode::ActiveSleep, PowerMode::Ieee, PowerMode::Normal}) {
    ASSERT_EQ(set_power_mode(phy(), image(), mode), 0);
    const PowerModeReading reading = read_power_mode(phy(), image());
    EXPECT_TRUE(reading.ok);
    EXPECT_EQ(reading.mode, mode);
    if (mode == PowerMode::Ieee) {
      EXPECT_EQ(read_summary(phy()).link_up, false) << "IEEE power down drops the link";
    }
  }
  EXPECT_EQ(wait_for_link().link_up, true) << "back to normal, the link returns";
}

TEST_F(PagesSummaryBench, ChassisRefusingReadsLeavesThePhyUntouched) {
  // The baselines are read straight from the model before the refusal, because reads through the
  // chassis fail after it.
  const uint16_t bmcr = dut().read(regs::kBmcr);
  const uint16_t phycr = dut().read(regs::kPhycr);
  // From here the chassis refuses HTReadMII with -1, so every read the pages make fails.
  sim_->bench->set_chassis_refusal("HTReadMII", -1);

  EXPECT_FALSE(read_summary(phy()).link_up);
  EXPECT_FALSE(read_power_mode(phy(), image()).ok);
  // Update and set_power_mode build each write on a read, so they return -1. The unchanged BMCR
  // and PHYCR below show that no write got through.
  EXPECT_EQ(update_settings(phy(), image(), PhySettings{false, 10, false, CablePairs::mdi, false}), -1);
  EXPECT_EQ(set_power_mode(phy(), image(), PowerMode::Ieee), -1);
  EXPECT_EQ(dut().read(regs::kBmcr), bmcr);
  EXPECT_EQ(dut().read(regs::kPhycr), phycr);
}

}  // namespace
}  // namespace phylab::testing
