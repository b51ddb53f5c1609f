// The chassis model on its own: sessions, slots and the packet generator's
// counters against the line, on a manual clock.
#include <gtest/gtest.h>

#include "chassis_fixture.h"
#include "chassis/smartbits_api.h"

namespace phylab::sim {
namespace {

namespace api = phylab::smartbits_api;
using testing::ChassisBench;
using testing::kLoopedLink100;

// Before each test body a session is opened, linked and given hub 0 slot 0, the card cabled to the
// PHY; every helper below acts on that slot.
class ChassisModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session = bench.model.open_session();
    ASSERT_EQ(bench.model.link(session), 0);
    ASSERT_EQ(bench.model.slot_reserve(session, 0, 0), 0);
  }
  ChassisModel::Counters counters() {
    ChassisModel::Counters c{};
    EXPECT_EQ(bench.model.get_counters(session, c, 0, 0, 0), 0);
    return c;
  }
  void start(int32_t transmit_mode, int32_t length) {
    ASSERT_EQ(bench.model.transmit_mode(session, transmit_mode, 0, 0, 0), 0);
    ASSERT_EQ(bench.model.data_length(session, length, 0, 0, 0), 0);
    ASSERT_EQ(bench.model.run(session, api::kRunStart, 0, 0, 0), 0);
  }

  ChassisBench bench;
  ChassisModel::SessionId session = 0;
};

struct RateCase {
  const char* name;
  PhyModel::LineState line;
  int32_t length;
  int32_t tx, rx, oversize, undersize;
};

// One second of continuous traffic: frames cost their length plus 20 bytes of
// preamble and gap on the wire.
TEST_F(ChassisModelTest, CountersFollowSpeedLengthLinkAndLoopback) {
  // At 100 Mb/s a 64-byte frame takes (64 + 20) × 8 = 672 bits, so one second sends 100,000,000 /
  // 672 = 148809 whole frames. 1514 bytes gives 12272 bits and 8148 frames, and 10 Mb/s gives
  // 14880. Frames of 1600 bytes (7716) count as oversize and those of 60 bytes (exactly 156250) as
  // undersize, neither as received. Without loopback nothing comes back, and without link nothing
  // leaves.
  const RateCase cases[] = {
      {"100M_64_looped", kLoopedLink100, 64, 148809, 148809, 0, 0},
      {"100M_1514_looped", kLoopedLink100, 1514, 8148, 8148, 0, 0},
      {"10M_64_looped", {true, 10, true, true}, 64, 14880, 14880, 0, 0},
      {"100M_no_loopback", {true, 100, true, false}, 64, 148809, 0, 0, 0},
      {"no_link", {false, 0, false, true}, 64, 0, 0, 0, 0},
      {"oversize", kLoopedLink100, 1600, 7716, 0, 7716, 0},
      {"undersize", kLoopedLink100, 60, 156250, 0, 0, 156250},
  };
  for (const RateCase& c : cases) {
    SCOPED_TRACE(c.name);
    bench.line.set(c.line);
    // The session, slot and counters carry over between rows, so each row clears first and stops
    // last.
    ASSERT_EQ(bench.model.set_command(session, api::kCommandClearCounters, 0, 0, 0), 0);
    start(api::kTransmitContinuous, c.length);
    bench.clock.advance(1000);
    auto got = counters();
    ASSERT_EQ(bench.model.run(session, api::kRunStop, 0, 0, 0), 0);
    EXPECT_EQ(got[api::kTxPackets], c.tx);
    EXPECT_EQ(got[api::kRxPackets], c.rx);
    EXPECT_EQ(got[api::kOversize], c.oversize);
    EXPECT_EQ(got[api::kUndersize], c.undersize);
    EXPECT_EQ(got[api::kCollisions], 0);
    EXPECT_EQ(got[api::kCrcErrors], 0);
  }
}

TEST_F(ChassisModelTest, FrameTimeCarriesOverBetweenReads) {
  // 672 bit times a frame at 100 Mb/s: reading every millisecond must not
  // lose the fractions a one-second read would count.
  bench.line.set(kLoopedLink100);
  start(api::kTransmitContinuous, 64);
  // Each millisecond holds 100,000 bits, or 148.8 frames. Dropping the fraction at every read
  // would end at 148000 instead of 148809.
  for (int i = 0; i < 1000; ++i) {
    bench.clock.advance(1);
    counters();
  }
  EXPECT_EQ(counters()[api::kTxPackets], 148809);
}

TEST_F(ChassisModelTest, SingleBurstSendsItsCountThenStops) {
  bench.line.set(kLoopedLink100);
  ASSERT_EQ(bench.model.burst_count(session, 100, 0, 0, 0), 0);
  start(api::kTransmitSingleBurst, 64);
  // 100 frames of 672 bits need under a millisecond, so 5 s leaves the burst long finished and the
  // generator stopped.
  bench.clock.advance(5000);
  EXPECT_EQ(counters()[api::kTxPackets], 100);
  EXPECT_FALSE(bench.model.generator(0).running);

  // A new start sends the next burst.
  ASSERT_EQ(bench.model.run(session, api::kRunStart, 0, 0, 0), 0);
  bench.clock.advance(5000);
  // Counters were not cleared and the line loops back, so the second burst brings received frames
  // to 200.
  EXPECT_EQ(counters()[api::kRxPackets], 200);
}

TEST_F(ChassisModelTest, BurstWaitsForTheLinkAndResumes) {
  ASSERT_EQ(bench.model.burst_count(session, 1000, 0, 0, 0), 0);
  start(api::kTransmitSingleBurst, 64);
  // With the line still down no frame leaves, yet the burst stays pending and goes out whole once
  // the link comes up.
  bench.clock.advance(1000);
  EXPECT_EQ(counters()[api::kTxPackets], 0);
  bench.line.set(kLoopedLink100);
  bench.clock.advance(1000);
  EXPECT_EQ(counters()[api::kTxPackets], 1000);
}

TEST_F(ChassisModelTest, StopFreezesAndClearZeroesWhileRunning) {
  bench.line.set(kLoopedLink100);
  start(api::kTransmitContinuous, 64);
  bench.clock.advance(10);
  ASSERT_EQ(bench.model.run(session, api::kRunStop, 0, 0, 0), 0);
  bench.clock.advance(1000);
  // 10 ms at 100 Mb/s is 1,000,000 bits, or 1488 frames; the second of stopped time adds none.
  EXPECT_EQ(counters()[api::kTxPackets], 1488);

  ASSERT_EQ(bench.model.run(session, api::kRunStart, 0, 0, 0), 0);
  bench.clock.advance(10);
  ASSERT_EQ(bench.model.set_command(session, api::kCommandClearCounters, 0, 0, 0), 0);
  EXPECT_EQ(counters(), ChassisModel::Counters{});
  bench.clock.advance(10);
  // Clearing mid-run zeroes every counter and counting restarts from there, so another 10 ms gives
  // 1488 again.
  EXPECT_EQ(counters()[api::kTxPackets], 1488);
}

TEST_F(ChassisModelTest, ClosingASessionFreesItsSlotsAndStopsTheirPorts) {
  bench.line.set(kLoopedLink100);
  start(api::kTransmitContinuous, 64);
  auto other = bench.model.open_session();
  ASSERT_EQ(bench.model.link(other), 0);
  // Slot 0 belongs to the first session, so a second session cannot reserve it.
  EXPECT_EQ(bench.model.slot_reserve(other, 0, 0), api::HUB_SLOT_PORT_UNAVAILABLE);

  bench.model.close_session(session);
  EXPECT_FALSE(bench.model.generator(0).running);
  // Ownership 0 reads as free, and 1 as held by the asking session.
  EXPECT_EQ(bench.model.slot_ownership(other, 0, 0), 0);
  EXPECT_EQ(bench.model.slot_reserve(other, 0, 0), 0);
  EXPECT_EQ(bench.model.slot_ownership(other, 0, 0), 1);
}

TEST_F(ChassisModelTest, FindScansOnlyTheCardCabledToThePhy) {
  uint16_t address = 0xAAAA;
  uint16_t id = 0;
  EXPECT_EQ(bench.model.find_mii_address(session, 0, 0, 0, address, id), 0);
  // Slot 0 finds the PHY at address 0, with its identifier register 2 as the second value. Slot
  // 1's bus answers at no address, and a read there gives the pulled-up 0xFFFF.
  EXPECT_EQ(address, 0);
  EXPECT_EQ(id, bench.phy.read(2));

  ASSERT_EQ(bench.model.slot_reserve(session, 0, 1), 0);
  EXPECT_EQ(bench.model.find_mii_address(session, 0, 1, 0, address, id), api::DEVICE_NOT_FOUND_ERROR);
  uint16_t value = 0;
  EXPECT_EQ(bench.model.read_mii(session, 0, 2, value, 0, 1, 0), 0);
  EXPECT_EQ(value, 0xFFFF);
}

}  // namespace
}  // namespace phylab::sim
