// The Settings page's read-back and Update against a recording PHY: which
// option each register value selects, and the exact writes of an update.
#include <gtest/gtest.h>

#include "fake_phy.h"
#include "pages/settings_page.h"
#include "phy/register_addresses.h"
#include "registers/register_image.h"

namespace phylab::testing {
namespace {

using regs::kAnar;
using regs::kBmcr;
using regs::kPhycr;
using regs::kRcsr;

PhySettings read_back(uint16_t phycr, uint16_t anar, uint16_t bmcr, uint16_t rcsr) {
  FakePhy phy;
  phy.registers = {{kPhycr, phycr}, {kAnar, anar}, {kBmcr, bmcr}, {kRcsr, rcsr}};
  RegisterImage image;
  return read_back_settings(phy, image);
}

TEST(PagesSettingsReadBack, CablePairsFromPhycr) {
  struct Case {
    uint16_t phycr;
    CablePairs cable;
  };
  for (const Case& c : {Case{0x8000, CablePairs::automatic}, Case{0xC000, CablePairs::automatic}, Case{0x4000, CablePairs::mdix},
                        Case{0x0000, CablePairs::mdi}, Case{0x3FFF, CablePairs::mdi}}) {
    EXPECT_EQ(read_back(c.phycr, 0x01E1, 0x3100, 0).cable, c.cable) << std::hex << c.phycr;
  }
}

TEST(PagesSettingsReadBack, SpeedAndDuplexFromAnarWhenNegotiatingElseFromBmcr) {
  struct Case {
    const char* name;
    uint16_t anar, bmcr;
    bool autoneg;
    int speed_mbps;
    bool full_duplex;
  };
  const Case cases[] = {
      {"negotiating, all four", 0x01E1, 0x1000, true, 100, true},
      {"negotiating, 10 FD only", 0x0041, 0x1000, true, 10, true},
      {"negotiating, 100 HD only", 0x0081, 0x1000, true, 100, false},
      {"negotiating, nothing", 0x0001, 0x3100, true, 10, false},
      // Forced: ANAR's abilities do not count.
      {"forced 100 full", 0x0021, 0x2100, false, 100, true},
      {"forced 10 half", 0x01E1, 0x0000, false, 10, false},
  };
  for (const Case& c : cases) {
    const PhySettings o = read_back(0x8000, c.anar, c.bmcr, 0);
    EXPECT_EQ(o.autoneg, c.autoneg) << c.name;
    EXPECT_EQ(o.speed_mbps, c.speed_mbps) << c.name;
    EXPECT_EQ(o.full_duplex, c.full_duplex) << c.name;
  }
  EXPECT_EQ(read_back(0x8000, 0x01E1, 0x3100, 0x0000).rmii, false);
  EXPECT_EQ(read_back(0x8000, 0x01E1, 0x3100, 0x0021).rmii, true);
}

TEST(PagesSettingsReadBack, ReadsInOrderAndKeepsWhatItReadInTheImage) {
  FakePhy phy;
  phy.registers = {{kPhycr, 0xC015}, {kAnar, 0x05E1}, {kBmcr, 0x3100}, {kRcsr, 0x0021}};
  RegisterImage image;
  read_back_settings(phy, image);
  EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(kPhycr), rd(kAnar), rd(kBmcr), rd(kRcsr)}));
  EXPECT_EQ(image.entry(kPhycr), "1100000000010101");
  EXPECT_EQ(image.entry(kAnar), "0000010111100001");
  EXPECT_EQ(image.entry(kBmcr), "0011000100000000");
  EXPECT_EQ(image.entry(kRcsr), "0000000000100001");
}

// A failed read leaves the groups it decides as they are instead of
// showing the choice a register full of ones would stand for.
TEST(PagesSettingsReadBack, FailedReadsLeaveTheirGroupsAlone) {
  FakePhy phy;
  phy.registers = {{kPhycr, 0x4000}, {kAnar, 0x0041}, {kBmcr, 0x1000}, {kRcsr, 0}};
  phy.failing_reads = {kBmcr, kRcsr};
  RegisterImage image;
  image.set_value(kBmcr, 0x2100);
  const PhySettings o = read_back_settings(phy, image);
  EXPECT_EQ(o.cable, CablePairs::mdix);
  EXPECT_FALSE(o.autoneg || o.speed_mbps || o.full_duplex || o.rmii);
  EXPECT_EQ(image.value(kBmcr), 0x2100) << "a failed read changes no image entry";

  phy.failing_reads = {kAnar};
  const PhySettings negotiating = read_back_settings(phy, image);
  EXPECT_EQ(negotiating.autoneg, true);
  EXPECT_FALSE(negotiating.speed_mbps) << "negotiated speed comes from ANAR";
  EXPECT_EQ(negotiating.rmii, false);
}

struct UpdateCase {
  const char* name;
  PhySettings options;
  std::vector<Access> expected;
};

TEST(PagesSettingsUpdate, WritesEachRegisterReadModifyWriteInOrder) {
  // Start: PHYCR auto MDI-X with force set and other bits, ANAR everything
  // plus pause and selector, BMCR negotiating with power down and loopback
  // bits, RCSR RMII with revision select.
  const std::map<uint16_t, uint16_t> start = {{kPhycr, 0xC0A3}, {kAnar, 0x05E1}, {kBmcr, 0x5900}, {kRcsr, 0x0030}};
  const UpdateCase cases[] = {
      {"forced 10 half, MII",
       {false, 10, false, CablePairs::mdi, false},
       // ANAR untouched; BMCR 13, 12 and 8 cleared, 9 as read.
       {wr(kPhycr, 0x00A3), wr(kBmcr, 0x4800), wr(kRcsr, 0x0010)}},
      {"forced 100 full, MDIX, RMII",
       {false, 100, true, CablePairs::mdix, true},
       {wr(kPhycr, 0x40A3), wr(kBmcr, 0x6900), wr(kRcsr, 0x0030)}},
      {"negotiating 100 half, auto keeps force bit",
       {true, 100, false, CablePairs::automatic, false},
       // 100Base-TX HD and 10Base-T HD only; enable and restart.
       {wr(kPhycr, 0xC0A3), wr(kAnar, 0x04A1), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 10 full", {true, 10, true, CablePairs::mdi, false},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x0461), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 10 half", {true, 10, false, CablePairs::mdi, false},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x0421), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 100 full", {true, 100, true, CablePairs::mdi, false},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x05E1), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      // Nothing chosen: cable counts as MDI, interface as RMII, and
      // without a link behaviour BMCR is neither read nor written.
      {"nothing chosen", {},
       {wr(kPhycr, 0x00A3), wr(kRcsr, 0x0030)}},
  };
  for (const UpdateCase& c : cases) {
    FakePhy phy;
    phy.registers = start;
    RegisterImage image;
    EXPECT_EQ(update_settings(phy, image, c.options), 0) << c.name;
    EXPECT_EQ(phy.writes(), c.expected) << c.name;
    for (const Access& w : c.expected) EXPECT_EQ(image.value(w.address), w.value) << c.name;
  }
}

TEST(PagesSettingsUpdate, ReadsEachRegisterJustBeforeItsWrite) {
  FakePhy phy;
  phy.registers = {{kPhycr, 0}, {kAnar, 0x01E1}, {kBmcr, 0x1000}, {kRcsr, 0}};
  RegisterImage image;
  update_settings(phy, image, PhySettings{true, 100, true, CablePairs::automatic, false});
  EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(kPhycr), wr(kPhycr, 0x8000), rd(kAnar), wr(kAnar, 0x01E1),
                                               rd(kBmcr), wr(kBmcr, 0x1200), rd(kRcsr), wr(kRcsr, 0)}));
}

// Each register's write is built on its own read: a failed read stops the
// update there instead of writing a value made from 0xFFFF (reset, power
// down and loopback bits all set).
TEST(PagesSettingsUpdate, StopsAtAFailedReadAndReportsFailedWrites) {
  const PhySettings forced{false, 10, false, CablePairs::mdi, false};
  FakePhy phy;
  phy.registers = {{kPhycr, 0x8000}, {kAnar, 0x01E1}, {kBmcr, 0x1000}, {kRcsr, 0x0020}};
  phy.failing_reads = {kBmcr};
  RegisterImage image;
  EXPECT_EQ(update_settings(phy, image, forced), -1);
  EXPECT_EQ(phy.writes(), (std::vector<Access>{wr(kPhycr, 0x0000)}));

  FakePhy first;
  first.failing_reads = {kPhycr};
  EXPECT_EQ(update_settings(first, image, forced), -1);
  EXPECT_TRUE(first.writes().empty());

  FakePhy refusing;
  refusing.registers = {{kPhycr, 0x8000}, {kAnar, 0x01E1}, {kBmcr, 0x1000}, {kRcsr, 0x0020}};
  refusing.failing_writes = {kPhycr};
  EXPECT_EQ(update_settings(refusing, image, forced), -1);
  EXPECT_EQ(refusing.writes().size(), 3u) << "a failed write does not stop the others";
}

}  // namespace
}  // namespace phylab::testing
