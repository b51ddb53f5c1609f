// The PHY PRBS test on the page: Run/Stop writes, the status refresh (lock
// blink, byte estimate, error counter with wrap detection), Clear and the
// page read-back.
#include <gtest/gtest.h>

#include <algorithm>

#include "fake_register_access.h"
#include "pages/loopback_prbs_page.h"
#include "phy/register_addresses.h"

using namespace phylab;
using phylab::test::FakeRegisterAccess;
using Writes = std::vector<std::pair<uint16_t, uint16_t>>;

namespace {

using namespace phylab::regs;

// The error count in a word: the count, "wrapped" once the counter wrapped
// since Clear, empty before any count.
std::string errors(const PrbsView& view) {
  if (view.error_count_wrapped) return "wrapped";
  return view.error_count ? std::to_string(*view.error_count) : std::string();
}

class LoopbackPagePrbs : public ::testing::Test {
 protected:
  // A 100 Mb/s link, the speed the byte estimate counts at unless a test says.
  LoopbackPagePrbs() { phy.regs[kPhysts] = kPhystsLink; }

  // The chip's latched error count (BICSR1 bits 15:8).
  void set_chip_errors(unsigned count) {
    phy.regs[kBicsr1] = static_cast<uint16_t>((count << 8) | (phy.regs[kBicsr1] & 0xFF));
  }
  void set_locked(bool locked) {
    phy.regs[kBiscr] = static_cast<uint16_t>(locked ? phy.regs[kBiscr] | kBiscrCheckerLock : phy.regs[kBiscr] & ~kBiscrCheckerLock);
  }
  void start(const char* length = "100", const char* gap = "12") {
    ASSERT_EQ(prbs.run_stop_prbs({length, gap}), "");
    ASSERT_TRUE(prbs.running());
    phy.writes.clear();
  }

  FakeRegisterAccess phy;
  PrbsTest prbs{phy};
};

TEST_F(LoopbackPagePrbs, RunWritesLengthAndGapBeforeStartingTheGenerator) {
  phy.regs[kBiscr] = 0x0105;
  ASSERT_EQ(prbs.run_stop_prbs({"100", "12"}), "");
  EXPECT_EQ(phy.writes, (Writes{{kPrbsPacketLength, 100}, {kBicsr1, 12}, {kBiscr, 0x7105}}));
  EXPECT_TRUE(prbs.view().running);
  EXPECT_FALSE(prbs.view().clear_enabled);

  phy.writes.clear();
  phy.regs[kBiscr] = 0xF905;  // running, locked
  ASSERT_EQ(prbs.run_stop_prbs({"", ""}), "");  // stopping needs no numbers
  EXPECT_EQ(phy.writes, (Writes{{kBiscr, 0x0905}}));
  EXPECT_FALSE(prbs.view().running);
  EXPECT_TRUE(prbs.view().run_state_set);
  EXPECT_TRUE(prbs.view().clear_enabled);
}

TEST_F(LoopbackPagePrbs, LengthAndGapKeepOnlyTheirLowBits) {
  const struct {
    const char* length;
    const char* gap;
    uint16_t length_written;
    uint16_t gap_written;
  } cases[] = {{"2048", "256", 0, 0}, {"3000", "1", 952, 1}, {"4", "0", 4, 0}, {" 2047 ", "255", 2047, 255}};
  for (const auto& c : cases) {
    FakeRegisterAccess chip;
    PrbsTest test(chip);
    ASSERT_EQ(test.run_stop_prbs({c.length, c.gap}), "") << c.length;
    ASSERT_EQ(chip.writes.size(), 3u);
    EXPECT_EQ(chip.writes[0], std::make_pair(kPrbsPacketLength, c.length_written)) << c.length;
    EXPECT_EQ(chip.writes[1], std::make_pair(kBicsr1, c.gap_written)) << c.gap;
  }
}

TEST_F(LoopbackPagePrbs, StartRefusesTextThatIsNotANumber) {
  for (const auto& [length, gap] : std::vector<std::pair<const char*, const char*>>{
           {"", "10"}, {"10", ""}, {"abc", "10"}, {"-5", "10"}, {"10", "1e3"}}) {
    const std::string why = prbs.run_stop_prbs({length, gap});
    EXPECT_FALSE(why.empty()) << length << "/" << gap;
    EXPECT_FALSE(prbs.running());
    EXPECT_TRUE(phy.writes.empty());
  }
}

TEST_F(LoopbackPagePrbs, AFailedBiscrReadLeavesTheTestAsItWas) {
  phy.failing_reads.insert(kBiscr);
  EXPECT_FALSE(prbs.run_stop_prbs({"100", "12"}).empty());
  EXPECT_FALSE(prbs.running());
  EXPECT_TRUE(phy.writes.empty());
}

TEST_F(LoopbackPagePrbs, StartWithoutLengthOrGapKeepsWhatThePhyHolds) {
  phy.regs[kBicsr2] = 0x05EE;
  phy.regs[kBicsr1] = 0x037D;  // gap 0x7D, three errors latched
  ASSERT_EQ(prbs.start_prbs(std::nullopt, std::nullopt), "");
  EXPECT_EQ(phy.writes, (Writes{{kPrbsPacketLength, 0x05EE}, {kBicsr1, 0x007D}, {kBiscr, 0x7000}}));
  EXPECT_TRUE(prbs.running());

  FakeRegisterAccess chip;
  chip.regs[kBicsr1] = 0x0020;
  PrbsTest test(chip);
  ASSERT_EQ(test.start_prbs(300, std::nullopt), "");
  EXPECT_EQ(chip.writes, (Writes{{kPrbsPacketLength, 300}, {kBicsr1, 0x20}, {kBiscr, 0x7000}}));

  FakeRegisterAccess silent;
  silent.failing_reads.insert(kBicsr2);
  PrbsTest unread(silent);
  EXPECT_NE(unread.start_prbs(std::nullopt, 12).find("not started"), std::string::npos);
  EXPECT_TRUE(silent.writes.empty());
  EXPECT_FALSE(unread.running());
}

TEST_F(LoopbackPagePrbs, AWriteThePhyRefusesIsAFailureAndTheButtonShowsWhatRuns) {
  const struct {
    const char* name;
    uint16_t refused;
    size_t writes_made;  // the refused one included
  } cases[] = {{"length", kPrbsPacketLength, 1}, {"gap", kBicsr1, 2}, {"start", kBiscr, 3}};
  for (const auto& c : cases) {
    FakeRegisterAccess chip;
    chip.failing_writes.insert(c.refused);
    PrbsTest test(chip);
    const std::string why = test.run_stop_prbs({"100", "12"});
    EXPECT_NE(why.find("was not started"), std::string::npos) << c.name << ": " << why;
    EXPECT_EQ(chip.writes.size(), c.writes_made) << c.name;
    EXPECT_FALSE(test.running()) << c.name;
    EXPECT_FALSE(test.view().run_state_set) << c.name;  // the button keeps its design caption
  }

  start();
  phy.failing_writes.insert(kBiscr);
  const std::string why = prbs.stop_prbs();
  EXPECT_NE(why.find("was not stopped"), std::string::npos) << why;
  EXPECT_TRUE(prbs.running());
  EXPECT_TRUE(prbs.view().running);
}

TEST_F(LoopbackPagePrbs, ReadBackTellsTheGeneratorAndTheCheckerApart) {
  const struct {
    uint16_t biscr;
    bool generator;
    bool locked;
  } cases[] = {{0x7000, true, false}, {0x7800, true, true}, {0x0800, false, true}, {0x0000, false, false}};
  for (const auto& c : cases) {
    FakeRegisterAccess chip;
    chip.regs[kBiscr] = c.biscr;
    chip.regs[kBicsr1] = 0x057D;
    PrbsTest test(chip);
    const PrbsReadBack back = test.read_prbs_page();
    EXPECT_EQ(back.generator_on, c.generator) << std::hex << c.biscr;
    EXPECT_EQ(back.checker_locked, c.locked) << std::hex << c.biscr;
    EXPECT_EQ(back.latched_error_count, 5u);
    // The page's button follows the checker, as the window shows it.
    EXPECT_EQ(test.running(), c.locked);
    EXPECT_TRUE(chip.writes.empty());
  }
  FakeRegisterAccess silent;
  silent.failing_reads.insert(kBiscr);
  PrbsTest test(silent);
  const PrbsReadBack back = test.read_prbs_page();
  EXPECT_FALSE(back.generator_on.has_value());
  EXPECT_FALSE(back.checker_locked.has_value());
}

TEST_F(LoopbackPagePrbs, ErrorCounterShowsCountsAndLatchesTheWrap) {
  start();
  const struct {
    unsigned chip;
    const char* shown;
  } ticks[] = {{15, "15"}, {16, "16"}, {200, "200"}, {0, "200"}, {200, "200"},
               {3, "wrapped"}, {50, "wrapped"}, {0, "wrapped"}};
  for (const auto& t : ticks) {
    set_chip_errors(t.chip);
    prbs.prbs_tick();
    EXPECT_EQ(errors(prbs.view()), t.shown) << "chip count " << t.chip;
  }
  // Each status refresh latches the counter with BICSR1 bit 15 before reading it.
  EXPECT_NE(std::find(phy.writes.begin(), phy.writes.end(), std::make_pair(kBicsr1, uint16_t{0x800C})),
            phy.writes.end());

  // The overflow text survives Stop and Run; only Clear removes it.
  prbs.run_stop_prbs({});
  start();
  set_chip_errors(60);
  prbs.prbs_tick();
  EXPECT_EQ(errors(prbs.view()), "wrapped");
  prbs.run_stop_prbs({});
  prbs.clear_prbs_counters();
  EXPECT_EQ(errors(prbs.view()), "0");
}

TEST_F(LoopbackPagePrbs, ClearCountsFromTheChipsCountAtThatMoment) {
  // The chip's counter only restarts when the generator starts, so after a
  // Clear the page counts the errors since then.
  start();
  set_chip_errors(40);
  prbs.prbs_tick();
  prbs.run_stop_prbs({});
  prbs.clear_prbs_counters();
  EXPECT_EQ(errors(prbs.view()), "0");
  EXPECT_EQ(prbs.view().byte_estimate, 0.0);
  EXPECT_FALSE(prbs.view().byte_estimate_counted);
  EXPECT_TRUE(prbs.view().clear_enabled);
  set_chip_errors(45);
  prbs.update_prbs_status();
  EXPECT_EQ(errors(prbs.view()), "5");
  // The count runs on across the 8-bit wrap of the chip's counter.
  set_chip_errors(10);
  prbs.update_prbs_status();
  EXPECT_EQ(errors(prbs.view()), "226");
}

TEST_F(LoopbackPagePrbs, AFreshStartCountsFromZeroAgain) {
  start();
  set_chip_errors(200);
  prbs.prbs_tick();
  prbs.run_stop_prbs({});
  phy.regs[kBiscr] &= 0x0FFF;  // generator off: the next Run clears the chip's counter
  start();
  set_chip_errors(3);
  prbs.prbs_tick();
  EXPECT_EQ(errors(prbs.view()), "3");
}

TEST_F(LoopbackPagePrbs, ByteEstimateGrowsWhileLockedAtTheLinkRate) {
  start();
  phy.regs[kBicsr2] = 100;
  phy.regs[kBicsr1] = 12;
  set_locked(true);
  prbs.prbs_tick();
  EXPECT_DOUBLE_EQ(prbs.byte_estimate(), 15625000.0 * 100 / 112);
  EXPECT_EQ(prbs.view().byte_estimate, prbs.byte_estimate());
  EXPECT_TRUE(prbs.view().byte_estimate_counted);
  // Unlocked: no growth.
  const std::optional<double> shown = prbs.view().byte_estimate;
  set_locked(false);
  prbs.prbs_tick();
  EXPECT_EQ(prbs.view().byte_estimate, shown);
  // No length and no gap: nothing to add.
  set_locked(true);
  phy.regs[kBicsr2] = 0;
  phy.regs[kBicsr1] = 0;
  const double before = prbs.byte_estimate();
  prbs.prbs_tick();
  EXPECT_EQ(prbs.byte_estimate(), before);
}

// The estimate follows the speed the loop runs at, read from the PHY once
// per run: no other page, label or caption has a say.
TEST_F(LoopbackPagePrbs, ByteEstimateTakesTheLoopSpeedReadOncePerRun) {
  struct Case {
    const char* name;
    uint16_t physts, bmcr, anar;
    double per_tick;  // bytes at length 100, gap 12
  };
  const Case cases[] = {
      {"100 Mb/s link", kPhystsLink, 0, 0, 15625000.0 * 100 / 112},
      {"10 Mb/s link", kPhystsLink | kPhystsSpeed10, kBmcrSpeed100, 0, 1250000.0 * 100 / 112},
      {"no link, forced 100", 0, kBmcrSpeed100, 0, 15625000.0 * 100 / 112},
      {"no link, forced 10", 0, 0, 0x01E1, 1250000.0 * 100 / 112},
      {"no link, negotiating 100", 0, kBmcrAnEnable, 0x01E1, 15625000.0 * 100 / 112},
      {"no link, advertising 10 only", 0, kBmcrAnEnable, 0x0061, 1250000.0 * 100 / 112},
  };
  for (const Case& c : cases) {
    FakeRegisterAccess chip;
    chip.regs = {{kPhysts, c.physts}, {kBmcr, c.bmcr}, {kAnar, c.anar}, {kBicsr2, 100}, {kBicsr1, 12}};
    PrbsTest test(chip);
    ASSERT_EQ(test.start_prbs(100, 12), "") << c.name;
    chip.regs[kBiscr] |= kBiscrCheckerLock;
    test.prbs_tick();
    EXPECT_DOUBLE_EQ(test.byte_estimate(), c.per_tick) << c.name;
    EXPECT_EQ(test.speed_mbps(), c.per_tick > 2e6 ? 100 : 10) << c.name;
    // Read once: later ticks read none of the speed's registers.
    chip.reads.clear();
    test.prbs_tick();
    EXPECT_DOUBLE_EQ(test.byte_estimate(), 2 * c.per_tick) << c.name;
    for (uint16_t reg : {kPhysts, kBmcr, kAnar}) {
      EXPECT_EQ(std::count(chip.reads.begin(), chip.reads.end(), reg), 0) << c.name << " reads " << reg;
    }
  }

  // A speed that cannot be read adds nothing, and is tried again next tick.
  start();
  phy.regs[kBicsr2] = 100;
  phy.regs[kBicsr1] = 12;
  set_locked(true);
  phy.failing_reads.insert(kPhysts);
  prbs.prbs_tick();
  EXPECT_EQ(prbs.byte_estimate(), 0.0);
  EXPECT_FALSE(prbs.speed_mbps());
  phy.failing_reads.clear();
  prbs.prbs_tick();
  EXPECT_DOUBLE_EQ(prbs.byte_estimate(), 15625000.0 * 100 / 112);

  // A new run reads the speed again: the link has gone to 10 Mb/s meanwhile.
  prbs.run_stop_prbs({});
  phy.regs[kPhysts] = kPhystsLink | kPhystsSpeed10;
  start();
  set_locked(true);
  prbs.clear_prbs_counters();
  prbs.prbs_tick();
  EXPECT_DOUBLE_EQ(prbs.byte_estimate(), 2 * 1250000.0 * 100 / 112);
}

TEST_F(LoopbackPagePrbs, ClearWhileLockedShowsOneTicksIncrement) {
  phy.regs[kBicsr2] = 100;
  phy.regs[kBicsr1] = 12;
  set_locked(true);
  prbs.update_prbs_status();
  prbs.update_prbs_status();
  prbs.clear_prbs_counters();
  EXPECT_DOUBLE_EQ(prbs.byte_estimate(), 15625000.0 * 100 / 112);
  EXPECT_EQ(prbs.view().byte_estimate, prbs.byte_estimate());
  EXPECT_TRUE(prbs.view().byte_estimate_counted);
}

TEST_F(LoopbackPagePrbs, LockTextBlinksWhileLockedAndRunning) {
  start();
  set_locked(true);
  std::vector<bool> shown;
  for (int i = 0; i < 4; ++i) {
    prbs.prbs_tick();
    shown.push_back(prbs.view().lock_visible);
  }
  EXPECT_EQ(shown, (std::vector<bool>{true, false, true, false}));
  prbs.prbs_tick();
  set_locked(false);
  prbs.prbs_tick();
  EXPECT_FALSE(prbs.view().lock_visible);

  // Stopped: the tick only hides the text and touches no register.
  set_locked(true);
  prbs.prbs_tick();
  prbs.run_stop_prbs({});
  phy.reads.clear();
  prbs.prbs_tick();
  EXPECT_FALSE(prbs.view().lock_visible);
  EXPECT_TRUE(phy.reads.empty());
}

TEST_F(LoopbackPagePrbs, PageReadBackTakesTheStateFromTheCheckerLock) {
  phy.regs[kBicsr2] = 0xF9EE;  // bits 10:0 = 0x1EE = 494
  phy.regs[kBicsr1] = 0x3C0C;
  phy.regs[kBiscr] = 0x3100;   // generating but not locked
  LoopbackPrbsPage page = read_loopback_prbs_page(phy, prbs);
  EXPECT_EQ(page.prbs.packet_length, 494U);
  EXPECT_EQ(page.prbs.ipg, 12U);
  EXPECT_FALSE(prbs.running());
  EXPECT_FALSE(prbs.view().running);

  // Pressing Run now starts the test again (sets the bits) rather than stopping it.
  phy.writes.clear();
  ASSERT_EQ(prbs.run_stop_prbs({"494", "12"}), "");
  EXPECT_EQ(phy.writes.back(), std::make_pair(kBiscr, uint16_t{0x7100}));

  set_locked(true);
  prbs.run_stop_prbs({});  // stopped by hand
  read_loopback_prbs_page(phy, prbs);
  EXPECT_TRUE(prbs.running());
  EXPECT_TRUE(prbs.view().running);
  // Clear goes with the button: disabled while it reads " Stop ", as after Run.
  EXPECT_FALSE(prbs.view().clear_enabled);
  set_locked(false);
  read_loopback_prbs_page(phy, prbs);
  EXPECT_FALSE(prbs.view().running);
  EXPECT_TRUE(prbs.view().clear_enabled);
}

TEST_F(LoopbackPagePrbs, ClearIsNeverEnabledWhileTheButtonReadsStop) {
  // Stopped and Clear enabled; the read-back finds the checker locked.
  ASSERT_TRUE(prbs.view().clear_enabled);
  set_locked(true);
  read_loopback_prbs_page(phy, prbs);
  ASSERT_TRUE(prbs.view().running);
  EXPECT_FALSE(prbs.view().clear_enabled);
  // A Clear that got in first (or a caller without the window) still ends
  // with Clear disabled while the test runs.
  prbs.clear_prbs_counters();
  EXPECT_FALSE(prbs.view().clear_enabled);
  prbs.run_stop_prbs({});
  EXPECT_FALSE(prbs.view().running);
  EXPECT_TRUE(prbs.view().clear_enabled);
}

TEST_F(LoopbackPagePrbs, AnAllOnesBicsr1IsACountNotAFailedRead) {
  // Count 255 with gap 255, the largest gap the page offers: BICSR1 reads 0xFFFF.
  start("100", "255");
  phy.regs[kBicsr2] = 100;
  set_locked(true);
  set_chip_errors(254);
  prbs.prbs_tick();
  EXPECT_EQ(errors(prbs.view()), "254");
  const double before = prbs.byte_estimate();

  set_chip_errors(255);
  ASSERT_EQ(phy.regs[kBicsr1], 0xFFFF);
  prbs.prbs_tick();
  EXPECT_EQ(errors(prbs.view()), "255");
  EXPECT_DOUBLE_EQ(prbs.byte_estimate() - before, 15625000.0 * 100 / 355);

  set_chip_errors(4);  // wrapped
  prbs.prbs_tick();
  EXPECT_EQ(errors(prbs.view()), "wrapped");

  // Clear takes the all-ones count as its new zero.
  prbs.run_stop_prbs({});
  set_chip_errors(255);
  prbs.clear_prbs_counters();
  EXPECT_EQ(errors(prbs.view()), "0");
  set_chip_errors(2);
  prbs.update_prbs_status();
  EXPECT_EQ(errors(prbs.view()), "3");
}

TEST(LoopbackPagePrbsFormat, ByteEstimateIsScientificWithASignedTwoDigitExponent) {
  EXPECT_EQ(format_byte_estimate(0), "0.00e+00");
  EXPECT_EQ(format_byte_estimate(13950892.857), "1.40e+07");
  EXPECT_EQ(format_byte_estimate(1.5e123), "1.50e+123");
}

}  // namespace
