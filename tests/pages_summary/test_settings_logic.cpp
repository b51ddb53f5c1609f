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

SettingsOptions read_back(uint16_t phycr, uint16_t anar, uint16_t bmcr, uint16_t rcsr) {
  FakePhy phy;
  phy.registers = {{kPhycr, phycr}, {kAnar, anar}, {kBmcr, bmcr}, {kRcsr, rcsr}};
  RegisterImage image;
  return read_back_settings(phy, image);
}

TEST(PagesSettingsReadBack, CablePairsFromPhycr) {
  struct Case {
    uint16_t phycr;
    int cable;
  };
  for (const Case& c : {Case{0x8000, kCableAuto}, Case{0xC000, kCableAuto}, Case{0x4000, kCableMdix},
                        Case{0x0000, kCableMdi}, Case{0x3FFF, kCableMdi}}) {
    EXPECT_EQ(read_back(c.phycr, 0x01E1, 0x3100, 0).cable_crossover, c.cable) << std::hex << c.phycr;
  }
}

TEST(PagesSettingsReadBack, SpeedAndDuplexFromAnarWhenNegotiatingElseFromBmcr) {
  struct Case {
    const char* name;
    uint16_t anar, bmcr;
    int autoneg, speed, duplex;
  };
  const Case cases[] = {
      {"negotiating, all four", 0x01E1, 0x1000, kAutonegOn, kSpeed100, kDuplexFull},
      {"negotiating, 10 FD only", 0x0041, 0x1000, kAutonegOn, kSpeed10, kDuplexFull},
      {"negotiating, 100 HD only", 0x0081, 0x1000, kAutonegOn, kSpeed100, kDuplexHalf},
      {"negotiating, nothing", 0x0001, 0x3100, kAutonegOn, kSpeed10, kDuplexHalf},
      // Forced: ANAR's abilities do not count.
      {"forced 100 full", 0x0021, 0x2100, kAutonegForced, kSpeed100, kDuplexFull},
      {"forced 10 half", 0x01E1, 0x0000, kAutonegForced, kSpeed10, kDuplexHalf},
  };
  for (const Case& c : cases) {
    const SettingsOptions o = read_back(0x8000, c.anar, c.bmcr, 0);
    EXPECT_EQ(o.autoneg, c.autoneg) << c.name;
    EXPECT_EQ(o.Speed, c.speed) << c.name;
    EXPECT_EQ(o.Duplex, c.duplex) << c.name;
  }
  EXPECT_EQ(read_back(0x8000, 0x01E1, 0x3100, 0x0000).MII_RMII, kInterfaceMii);
  EXPECT_EQ(read_back(0x8000, 0x01E1, 0x3100, 0x0021).MII_RMII, kInterfaceRmii);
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
  const SettingsOptions o = read_back_settings(phy, image);
  EXPECT_EQ(o.cable_crossover, kCableMdix);
  EXPECT_EQ(o.autoneg, -1);
  EXPECT_EQ(o.Speed, -1);
  EXPECT_EQ(o.Duplex, -1);
  EXPECT_EQ(o.MII_RMII, -1);
  EXPECT_EQ(image.value(kBmcr), 0x2100) << "a failed read changes no image entry";

  phy.failing_reads = {kAnar};
  const SettingsOptions negotiating = read_back_settings(phy, image);
  EXPECT_EQ(negotiating.autoneg, kAutonegOn);
  EXPECT_EQ(negotiating.Speed, -1) << "negotiated speed comes from ANAR";
  EXPECT_EQ(negotiating.MII_RMII, kInterfaceMii);
}

struct UpdateCase {
  const char* name;
  SettingsOptions options;
  std::vector<Access> expected;
};

TEST(PagesSettingsUpdate, WritesEachRegisterReadModifyWriteInOrder) {
  // Start: PHYCR auto MDI-X with force set and other bits, ANAR everything
  // plus pause and selector, BMCR negotiating with power down and loopback
  // bits, RCSR RMII with revision select.
  const std::map<uint16_t, uint16_t> start = {{kPhycr, 0xC0A3}, {kAnar, 0x05E1}, {kBmcr, 0x5900}, {kRcsr, 0x0030}};
  const UpdateCase cases[] = {
      {"forced 10 half, MII",
       {kAutonegForced, kSpeed10, kDuplexHalf, kCableMdi, kInterfaceMii},
       // ANAR untouched; BMCR 13, 12 and 8 cleared, 9 as read.
       {wr(kPhycr, 0x00A3), wr(kBmcr, 0x4800), wr(kRcsr, 0x0010)}},
      {"forced 100 full, MDIX, RMII",
       {kAutonegForced, kSpeed100, kDuplexFull, kCableMdix, kInterfaceRmii},
       {wr(kPhycr, 0x40A3), wr(kBmcr, 0x6900), wr(kRcsr, 0x0030)}},
      {"negotiating 100 half, auto keeps force bit",
       {kAutonegOn, kSpeed100, kDuplexHalf, kCableAuto, kInterfaceMii},
       // 100Base-TX HD and 10Base-T HD only; enable and restart.
       {wr(kPhycr, 0xC0A3), wr(kAnar, 0x04A1), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 10 full", {kAutonegOn, kSpeed10, kDuplexFull, kCableMdi, kInterfaceMii},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x0461), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 10 half", {kAutonegOn, kSpeed10, kDuplexHalf, kCableMdi, kInterfaceMii},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x0421), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      {"negotiating 100 full", {kAutonegOn, kSpeed100, kDuplexFull, kCableMdi, kInterfaceMii},
       {wr(kPhycr, 0x00A3), wr(kAnar, 0x05E1), wr(kBmcr, 0x5B00), wr(kRcsr, 0x0010)}},
      // No member selected: cable counts as MDI, interface as RMII, and
      // without a link behaviour BMCR is neither read nor written.
      {"nothing selected", {-1, -1, -1, -1, -1},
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
  update_settings(phy, image, SettingsOptions{kAutonegOn, kSpeed100, kDuplexFull, kCableAuto, kInterfaceMii});
  EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(kPhycr), wr(kPhycr, 0x8000), rd(kAnar), wr(kAnar, 0x01E1),
                                               rd(kBmcr), wr(kBmcr, 0x1200), rd(kRcsr), wr(kRcsr, 0)}));
}

// Each register's write is built on its own read: a failed read stops the
// update there instead of writing a value made from 0xFFFF (reset, power
// down and loopback bits all set).
TEST(PagesSettingsUpdate, StopsAtAFailedReadAndReportsFailedWrites) {
  const SettingsOptions forced{kAutonegForced, kSpeed10, kDuplexHalf, kCableMdi, kInterfaceMii};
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
