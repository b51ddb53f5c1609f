// The Summary refresh: which reads it makes, and what it decodes from the
// register values, including reads that fail.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake_phy.h"
#include "pages/summary_page.h"

namespace phylab::testing {
namespace {

struct Regs {
  uint16_t bmsr, physts, rcsr, anar, anlpar, phycr;
};

SummaryReading refresh(const Regs& r, FakePhy* phy_out = nullptr) {
  FakePhy phy;
  phy.registers = {{0x01, r.bmsr}, {0x10, r.physts}, {0x17, r.rcsr},
                   {0x04, r.anar}, {0x05, r.anlpar}, {0x19, r.phycr}};
  SummaryReading reading = read_summary(phy);
  if (phy_out) *phy_out = phy;
  return reading;
}

TEST(PagesSummaryRefresh, ReadsSixRegistersInOrderAndWritesNothing) {
  FakePhy phy;
  // Only the accesses matter here; the reading is other tests' subject.
  (void)refresh({0x796D, 0x0015, 0, 0x01E1, 0x41E1, 0x0001}, &phy);
  EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(0x01), rd(0x10), rd(0x17), rd(0x04), rd(0x05), rd(0x19)}));
}

TEST(PagesSummaryRefresh, DecodesTheRegisters) {
  struct Case {
    const char* name;
    Regs regs;
    bool link_up;
    int speed_mbps;
    bool full_duplex, mdix, rmii;
    unsigned phy_address;
  };
  const Case cases[] = {
      // BMSR link up, PHYSTS 100 Mb/s full duplex MDI-X, MII, address 1.
      {"up 100 full mdix mii", {0x796D, 0x4005, 0x0000, 0x01E1, 0xC1E1, 0x8001}, true, 100, true, true, false, 1},
      // A PHY at 21 is 21, not 5 (its field's low four bits).
      {"down 10 half mdi rmii", {0x7949, 0x0002, 0x0020, 0, 0, 0x0015}, false, 10, false, false, true, 21},
      {"all zero", {0, 0, 0, 0, 0, 0}, false, 100, false, false, false, 0},
  };
  for (const Case& c : cases) {
    const SummaryReading r = refresh(c.regs);
    EXPECT_EQ(r.link_up, c.link_up) << c.name;
    EXPECT_EQ(r.speed_mbps, c.speed_mbps) << c.name;
    EXPECT_EQ(r.full_duplex, c.full_duplex) << c.name;
    EXPECT_EQ(r.mdix, c.mdix) << c.name;
    EXPECT_EQ(r.rmii, c.rmii) << c.name;
    EXPECT_EQ(r.advertised, c.regs.anar) << c.name;
    EXPECT_EQ(r.partner, c.regs.anlpar) << c.name;
    EXPECT_EQ(r.phy_address, c.phy_address) << c.name;
  }
}

TEST(PagesSummaryRefresh, AdvertisedModeIsTheHighestAbility) {
  struct Case {
    const char* name;
    uint16_t abilities;
    std::optional<LinkMode> mode;
  };
  const Case cases[] = {
      {"all four", 0x01E1, LinkMode{100, true}},
      {"100 HD and 10 FD", 0x00C1, LinkMode{100, false}},
      {"10 FD and 10 HD", 0x0061, LinkMode{10, true}},
      {"10 HD only", 0x0021, LinkMode{10, false}},
      {"none, other bits set", 0xFE1F, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(advertised_mode(c.abilities), c.mode) << c.name;
}

// A failed read must not pass for a register full of ones (link up while
// the chassis is gone): the values it decides are none, the others stay.
TEST(PagesSummaryRefresh, FailedReadsLeaveNoValueOnlyWhereTheyDecide) {
  FakePhy phy;
  phy.registers = {{0x01, 0x796D}, {0x10, 0x0005}, {0x17, 0}, {0x04, 0x01E1}, {0x05, 0}, {0x19, 3}};
  phy.failing_reads = {0x10, 0x05};
  const SummaryReading r = read_summary(phy);
  EXPECT_EQ(r.link_up, true);
  EXPECT_FALSE(r.speed_mbps || r.full_duplex || r.mdix || r.partner);
  EXPECT_EQ(r.rmii, false);
  EXPECT_EQ(r.advertised, 0x01E1);
  EXPECT_EQ(r.phy_address, 3U);

  FakePhy gone;
  gone.failing_reads = {0x01, 0x10, 0x17, 0x04, 0x05, 0x19};
  const SummaryReading none = read_summary(gone);
  EXPECT_FALSE(none.link_up || none.speed_mbps || none.full_duplex || none.mdix || none.rmii || none.advertised ||
               none.partner || none.phy_address);
}

}  // namespace
}  // namespace phylab::testing
