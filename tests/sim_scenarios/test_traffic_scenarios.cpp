// Traffic and PRBS scenarios through the LPBK/ PRBS page's logic: an
// echoing partner that loses or damages frames, PRBS error bursts, and the
// checker losing lock when the loop it runs through is opened.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pages/loopback_prbs_page.h"
#include "scenario_rig.h"
#include "chassis/smartbits_traffic.h"

using namespace phylab;
using phylab::testing::ScenarioRig;

namespace {

// Counter texts in table order: Tx, Rx, Collision, Crc, Align, Oversize, Undersize.
struct Counters {
  long tx, rx, collisions, crc, align, oversize, undersize;
};

Counters send_for(ScenarioRig& rig, int ms, const char* length = "64") {
  SmartBitsTraffic traffic(rig.session().chassis(), rig.session().clock());
  EXPECT_EQ(traffic.smb_transmit_click({"Continuous", "1", "\"AA\"", length}), "");
  ScenarioRig::wait_ms(ms);
  EXPECT_EQ(traffic.smb_transmit_click({"Continuous", "1", "\"AA\"", length}), "");  // stop
  const SmbCounterTexts t = traffic.refresh_smb_counters(false);
  return {std::stol(t[0]), std::stol(t[1]), std::stol(t[2]), std::stol(t[3]),
          std::stol(t[4]), std::stol(t[5]), std::stol(t[6])};
}

TEST(EchoScenario, CleanEchoReturnsEveryFrame) {
  ScenarioRig rig({"--partner-echo", "--autoneg-time", "50"});
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const Counters c = send_for(rig, 60);
  EXPECT_GT(c.tx, 1000);
  EXPECT_EQ(c.rx, c.tx);
  EXPECT_EQ(c.crc + c.align + c.oversize + c.undersize, 0);
}

TEST(EchoScenario, DroppedFramesLeaveRxBelowTx) {
  ScenarioRig rig({"--echo-drop", "10", "--autoneg-time", "50"});
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const Counters c = send_for(rig, 60);
  ASSERT_GT(c.tx, 1000);
  EXPECT_LT(c.rx, c.tx);
  EXPECT_NEAR(static_cast<double>(c.rx) / c.tx, 0.90, 0.01);
  EXPECT_EQ(c.crc + c.align + c.oversize + c.undersize, 0);  // lost frames leave no trace
}

TEST(EchoScenario, DamagedFramesShowAsReceiveErrors) {
  ScenarioRig rig({"--echo-corrupt", "20", "--echo-drop", "5", "--autoneg-time", "50"});
  ASSERT_TRUE(rig.ok());
  ASSERT_TRUE(rig.wait_for_link());
  const Counters c = send_for(rig, 60);
  ASSERT_GT(c.tx, 1000);
  EXPECT_GT(c.crc, 0);
  EXPECT_GT(c.align, 0);
  EXPECT_GT(c.oversize, 0);
  EXPECT_GT(c.undersize, 0);
  EXPECT_GT(c.crc, c.align);  // a bad CRC is the usual damage
  const long damaged = c.crc + c.align + c.oversize + c.undersize;
  EXPECT_NEAR(static_cast<double>(damaged) / c.tx, 0.20, 0.01);
  EXPECT_NEAR(static_cast<double>(c.rx) / c.tx, 0.75, 0.01);
  EXPECT_EQ(c.collisions, 0);
}

TEST(EchoScenario, ANearEndLoopIgnoresThePartnersLosses) {
  ScenarioRig rig({"--echo-drop", "50", "--autoneg-time", "50"});
  ASSERT_TRUE(rig.ok());
  ASSERT_EQ(update_loopback_mode(rig.phy(), kLoopbackPcsInput, false), 0);
  const Counters c = send_for(rig, 40);
  ASSERT_GT(c.tx, 500);
  EXPECT_EQ(c.rx, c.tx);
}

TEST(PrbsScenario, ErrorBurstsAddUpOnTopOfTheSteadyRate) {
  // Bursts of 10 errors every 100 ms over a clean loop: the count moves in
  // steps of ten, and the checker keeps its lock.
  ScenarioRig rig({"--prbs-burst", "10:100"});
  ASSERT_TRUE(rig.ok());
  ASSERT_EQ(update_loopback_mode(rig.phy(), kLoopbackPcsInput, false), 0);
  PrbsTest prbs(rig.phy());
  ASSERT_EQ(prbs.run_stop_prbs({"1000", "20"}), "");
  ScenarioRig::wait_ms(450);
  prbs.update_prbs_status();
  const unsigned errors = prbs.last_error_count();
  EXPECT_GE(errors, 30u);
  EXPECT_LE(errors, 60u);
  EXPECT_EQ(errors % 10, 0u);
  EXPECT_EQ(rig.read(0x16) & 0x0C00, 0x0800);  // locked, no sync loss
}

TEST(PrbsScenario, LongBurstKnocksTheCheckerOutOfLock) {
  ScenarioRig rig({"--prbs-burst", "40:100"});
  ASSERT_TRUE(rig.ok());
  ASSERT_EQ(update_loopback_mode(rig.phy(), kLoopbackPcsInput, false), 0);
  PrbsTest prbs(rig.phy());
  ASSERT_EQ(prbs.run_stop_prbs({"1000", "20"}), "");
  rig.read(0x16);  // clears a stale sync loss
  ScenarioRig::wait_ms(250);
  // It lost sync at each burst and locked again a few milliseconds later.
  const uint16_t biscr = rig.read(0x16);
  EXPECT_NE(biscr & 0x0400, 0);
  prbs.update_prbs_status();
  EXPECT_GE(prbs.last_error_count(), 40u);
}

TEST(PrbsScenario, OpeningTheLoopMidRunLosesLock) {
  ScenarioRig rig({"--prbs-errors", "5"});
  ASSERT_TRUE(rig.ok());
  ASSERT_EQ(update_loopback_mode(rig.phy(), kLoopbackPcsInput, false), 0);
  PrbsTest prbs(rig.phy());
  ASSERT_EQ(prbs.run_stop_prbs({"1000", "20"}), "");
  ScenarioRig::wait_ms(50);
  prbs.prbs_tick();
  const bool first = prbs.view().lock_visible;
  prbs.prbs_tick();
  EXPECT_NE(prbs.view().lock_visible, first);  // locked: the lock text blinks

  ASSERT_EQ(update_loopback_mode(rig.phy(), kLoopbackNormal, false), 0);
  EXPECT_NE(rig.read(0x16) & 0x0400, 0);  // sync loss, read once
  EXPECT_EQ(rig.read(0x16) & 0x0C00, 0);
  prbs.update_prbs_status();
  const unsigned after_open = prbs.last_error_count();
  for (int tick = 0; tick < 2; ++tick) {
    prbs.prbs_tick();
    EXPECT_FALSE(prbs.view().lock_visible);
  }
  ScenarioRig::wait_ms(50);
  prbs.update_prbs_status();
  EXPECT_EQ(prbs.last_error_count(), after_open);  // nothing counted without lock
}

}  // namespace
