// The page logic against the simulated bench: the chassis MII path over
// loopback TCP to the PHY model, whose loopbacks, PRBS checker and packet
// counters behave as the real bench's.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "pages/loopback_prbs_page.h"
#include "bench_session.h"
#include "chassis/smartbits_traffic.h"

using namespace phylab;

namespace {

sim::BenchOptions with_prbs_errors() {
  sim::BenchOptions options;
  options.dut_scenario.prbs_errors_per_million_bytes = 20;
  return options;
}

class LoopbackPageOnBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bench_.ok()) << bench_.error();
    session_ = &bench_.session();
    sim_ = &bench_.sim();
  }
  RegisterAccess& phy() { return session_->register_access(); }
  sim::PhyModel& dut() { return sim_->bench->dut(); }
  static void wait_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

  phylab::testing::BenchSession bench_{with_prbs_errors()};
  Session* session_ = nullptr;
  SimBench* sim_ = nullptr;
};

TEST_F(LoopbackPageOnBench, ModesWrittenThroughTheChassisReadBack) {
  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackAnalog, false), 0);
  EXPECT_EQ(dut().read(0x16) & 0x7F, 0x08);
  EXPECT_EQ(session_->chassis().smb_read_mii(session_->selections().smartbits_mii_address, 0xB8) & 0x18, 0x18);
  EXPECT_EQ(read_loopback_mode(phy()).selected_mode, kLoopbackAnalog);

  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackMii, true), 0);
  LoopbackReadBack back = read_loopback_mode(phy());
  EXPECT_EQ(back.selected_mode, kLoopbackMii);
  EXPECT_TRUE(back.tx_enable_checked);
  EXPECT_EQ(session_->chassis().smb_read_mii(session_->selections().smartbits_mii_address, 0xB8) & 0x18, 0);

  ASSERT_EQ(update_loopback_mode(phy(), std::nullopt, true), 0);
  back = read_loopback_mode(phy());
  EXPECT_EQ(back.selected_mode, kLoopbackNormal);
  EXPECT_FALSE(back.tx_enable_checked);
}

TEST_F(LoopbackPageOnBench, UpdateEditsCompanionRegistersThatReadAllOnes) {
  // Over the chassis path a register holding 0xFFFF comes back as the
  // library's 0xFFFF, not as a failure.
  SmbChassis& chassis = session_->chassis();
  const int mii = session_->selections().smartbits_mii_address;
  ASSERT_EQ(chassis.smb_write_mii(mii, 0xB8, 0xFFFF), 0);
  ASSERT_EQ(chassis.smb_write_mii(mii, 0xB4, 0xFFFF), 0);
  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackNormal, false), 0);
  EXPECT_EQ(chassis.read_mii(mii, 0xB8).value, 0xFFE7);
  EXPECT_EQ(chassis.read_mii(mii, 0xB4).value, 0xF3FF);
}

TEST_F(LoopbackPageOnBench, PrbsInAnalogLoopbackLocksCountsAndClears) {
  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackAnalog, false), 0);
  PrbsTest prbs(phy());
  ASSERT_EQ(prbs.run_stop_prbs({"1000", "20"}), "");
  wait_ms(120);
  prbs.prbs_tick();
  EXPECT_TRUE(prbs.view().lock_visible);
  EXPECT_GT(prbs.byte_estimate(), 0.0);
  EXPECT_TRUE(prbs.view().error_count_wrapped || prbs.view().error_count.value_or(0) > 0);

  // The page read-back sees the running test and the values Run wrote.
  const LoopbackPrbsPage page = read_loopback_prbs_page(phy(), prbs);
  EXPECT_TRUE(prbs.running());
  EXPECT_EQ(page.prbs.packet_length, 1000U);
  EXPECT_EQ(page.prbs.ipg, 20U);

  // Stopped, the chip keeps its count; Clear makes the page count from there.
  ASSERT_EQ(prbs.run_stop_prbs({}), "");
  prbs.clear_prbs_counters();
  EXPECT_EQ(prbs.view().error_count, 0U);
  prbs.update_prbs_status();
  EXPECT_EQ(prbs.view().error_count, 0U);
}

TEST_F(LoopbackPageOnBench, PrbsWithoutALoopDoesNotLock) {
  PrbsTest prbs(phy());
  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackReverse, false), 0);
  ASSERT_EQ(prbs.run_stop_prbs({"100", "12"}), "");
  wait_ms(30);
  prbs.prbs_tick();
  EXPECT_FALSE(prbs.view().lock_visible);
  EXPECT_EQ(prbs.byte_estimate(), 0.0);
}

TEST_F(LoopbackPageOnBench, ChassisCountersMoveWhileThePhyLoopsTrafficBack) {
  ASSERT_EQ(update_loopback_mode(phy(), kLoopbackPcsInput, false), 0);
  SmartBitsTraffic traffic(session_->chassis(), session_->clock());
  ASSERT_EQ(traffic.smb_transmit_click({"Continuous", "1", "\"AA\"", "64"}), "");
  wait_ms(50);
  const SmbCounterTexts shown = traffic.refresh_smb_counters(false);
  const long tx = std::stol(shown[0]), rx = std::stol(shown[1]);
  EXPECT_GT(tx, 0);
  EXPECT_GT(rx, 0);
  EXPECT_LE(rx, tx);
  EXPECT_EQ(shown[3], "0");  // no CRC errors on a clean loop
  const auto& setup = sim_->bench->chassis().generator(3);
  EXPECT_EQ(setup.fill_pattern.size(), 64u);
  EXPECT_TRUE(setup.running);
}

}  // namespace
