/*
 * Checks the PHY model against its register map and link behaviour through the same bench the
 * program's pages use: direct reads and writes, the REGCR/ADDAR route to extended registers, and a
 * hand-moved clock. Table suites cover power-on values and write masks, the reset paths,
 * auto-negotiation and parallel detection, MDI crossover, power modes and loopback modes. Single
 * tests cover latching status, the extended-address functions, and how each mode shows in
 * line_state(). Each test sets its scenario before touching registers, and the 2000 ms waits give
 * the default partner time to bring the link up.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "phy/register_addresses.h"
#include "phy_fixture.h"

using namespace phylab::sim;
using phylab::sim::testing::no_partner;
using phylab::sim::testing::PhyBench;

namespace {

using namespace phylab::regs;

// ---------------------------------------------------------------------------
// Registers after power-on, and bits a write cannot change

struct RegCase {
  const char* name;
  unsigned reg;
  bool write;
  uint16_t value;
  uint16_t expected;
};

class PowerOnRegisters : public ::testing::TestWithParam<RegCase> {};

TEST_P(PowerOnRegisters, ReadAsTheMapSays) {
  PhyBench b;
  // The PHY address 0x15 shows in PHYCR's low five bits. That gives 0x8015, and 0xC0D5 once all
  // ones are written, since the low bits stay 0x15.
  b.phy.set_phy_address(0x15);
  const RegCase& c = GetParam();
  if (c.write) b.wr(c.reg, c.value);
  EXPECT_EQ(b.rd(c.reg), c.expected);
}

// The write rows show the masks. BICSR1 keeps only the gap byte of 0x7F12 because its high byte is
// the error count. ANAR drops bit 14, so 0xFFFF reads 0xBFFF. Reserved 0x0C ignores writes.
INSTANTIATE_TEST_SUITE_P(
    Table, PowerOnRegisters,
    ::testing::Values(
        RegCase{"bmcr", kBmcr, false, 0, 0x3100}, RegCase{"bmsr_without_link", kBmsr, false, 0, 0x7949},
        RegCase{"phyidr1", 0x02, false, 0, kPhyId1}, RegCase{"phyidr2", 0x03, false, 0, kPhyId2},
        RegCase{"anar", kAnar, false, 0, 0x01E1}, RegCase{"anlpar_before_a_page", kAnlpar, false, 0, 0x0000},
        RegCase{"phycr_auto_mdix_and_address", kPhycr, false, 0, 0x8015},
        RegCase{"bicsr2_packet_length", kBicsr2, false, 0, 0x05EE},
        // read-only bits keep their value whatever is written
        RegCase{"bmsr_is_read_only", kBmsr, true, 0x0000, 0x7949},
        RegCase{"phyidr1_is_read_only", 0x02, true, 0x1234, kPhyId1},
        RegCase{"anar_bit14_reserved", kAnar, true, 0xFFFF, 0xBFFF},
        RegCase{"regcr_reserved_middle", 0x0D, true, 0xFFFF, 0xC01F},
        RegCase{"rcsr_only_rmii_bits", kRcsr, true, 0xFFFF, 0x0031},
        RegCase{"phycr_status_and_address", kPhycr, true, 0xFFFF, 0xC0D5},
        RegCase{"bicsr1_error_count_high_byte", kBicsr1, true, 0x7F12, 0x0012},
        RegCase{"bicsr2_eleven_bits", kBicsr2, true, 0xFFFF, 0x07FF},
        RegCase{"reserved_0c", 0x0C, true, 0xFFFF, 0x0000}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhyRegisters, AddressesBeyondTheMapReadAllOnesAndIgnoreWrites) {
  PhyBench b;
  b.wr(32, 0x1234);
  // Register 32 lies beyond the map and reads all ones. The write to it did not wrap onto register
  // 0, which still holds 0x3100.
  EXPECT_EQ(b.rd(32), 0xFFFF);
  EXPECT_EQ(b.rd(0), 0x3100);
}

// ---------------------------------------------------------------------------
// Resets

struct ResetCase {
  const char* name;
  unsigned reg;
  uint16_t value;
  bool restraps;  // the strap register SWSCR1 goes back as well
};

class SoftwareReset : public ::testing::TestWithParam<ResetCase> {};

TEST_P(SoftwareReset, RestoresRegistersAndClearsItself) {
  const ResetCase& c = GetParam();
  PhyBench b;
  // Each register set below differs from its reset value so the checks can see it restored. The
  // strap 0x5800 differs from the default 0x7800 to show which resets reload it.
  b.wr(kAnar, 0x0021);
  b.wr(kBiscr, 0x0004);
  b.wr(kPhyscr, 0x0000);
  b.ext_wr(0x0170, 0x0600);
  b.wr(kSwscr1, 0x5800);  // strap: auto-negotiation off, 100 Mb/s full duplex
  b.wr(0x0D, 0);         // REGCR back to address mode, as after any access

  b.wr(c.reg, c.value);

  // Whatever the reset route, the trigger bit reads back clear and BISCR keeps nothing but bit 8,
  // the normal-power bit.
  EXPECT_EQ(b.rd(c.reg) & 0x8000, 0) << "reset bit clears itself";
  EXPECT_EQ(b.rd(kBiscr) & 0x7FFF & ~0x0100, 0);
  EXPECT_EQ(b.rd(kPhyscr), 0x0108);
  EXPECT_EQ(b.ext_rd(0x0170), 0x0000);
  if (c.restraps) {
    EXPECT_EQ(b.rd(kSwscr1), 0x7800);
    EXPECT_EQ(b.rd(kBmcr), 0x3100);
    EXPECT_EQ(b.rd(kAnar), 0x01E1);
  } else {
    // A BMCR reset keeps the strap, so BMCR reloads from it as 0x2100, with auto-negotiation off.
    EXPECT_EQ(b.rd(kSwscr1), 0x5800);
    EXPECT_EQ(b.rd(kBmcr), 0x2100) << "BMCR follows the kept strap";
  }
}

// Bit 15 of BMCR resets the registers only. Bit 15 of PHYRCR and the 0xC000 word also reload the
// strap.
INSTANTIATE_TEST_SUITE_P(Table, SoftwareReset,
                         ::testing::Values(ResetCase{"bmcr_bit15", kBmcr, 0x8000, false},
                                           ResetCase{"phyrcr_bit15", kPhyrcr, 0x8000, true},
                                           ResetCase{"hardware_reset_word", kPhyrcr, 0xC000, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhyRegisters, SoftwareRestartKeepsRegistersButRenegotiates) {
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  b.wr(kAnar, 0x0061);
  // 0x4000 in PHYRCR restarts without a reset: the bit self-clears and ANAR keeps 0x0061. The link
  // drops until a new negotiation picks 10 Mb/s full duplex.
  b.wr(kPhyrcr, 0x4000);
  EXPECT_EQ(b.rd(kPhyrcr), 0);
  EXPECT_EQ(b.rd(kAnar), 0x0061);
  EXPECT_FALSE(b.link_now());
  b.wait(phy_timing::kAutoNegMs);
  ASSERT_TRUE(b.link_now());
  EXPECT_EQ(b.rd(kPhysts) & 0x0006, 0x0006) << "10 Mb/s full duplex from the new advertisement";
}

TEST(PhyRegisters, RestartAutoNegotiationClearsItselfAndTakesTheSetTime) {
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  // 0x3300 is 0x3100 plus bit 9, which clears itself on read-back.
  b.wr(kBmcr, 0x3300);
  EXPECT_EQ(b.rd(kBmcr), 0x3100);
  EXPECT_EQ(b.rd(kBmsr) & 0x0024, 0) << "link and auto-negotiation complete drop";
  // One millisecond short of kAutoNegMs the link is still down. At the full time BMSR gains 0x0024
  // over its no-link 0x7949, giving 0x796D.
  b.wait(phy_timing::kAutoNegMs - 1);
  EXPECT_FALSE(b.link_now());
  b.wait(1);
  EXPECT_EQ(b.rd(kBmsr), 0x796D);
}

TEST(PhyRegisters, RewritingTheSameSettingsKeepsTheLink) {
  // The pages write registers back read-modify-write; only a real change
  // of the link set-up may take the link down.
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  // Writing the same values back must not restart anything.
  b.wr(kBmcr, b.rd(kBmcr));
  b.wr(kPhycr, b.rd(kPhycr));
  b.wr(kPhyscr, b.rd(kPhyscr));
  // A change to ANAR alone does not renegotiate. PHYSTS 0x0005 means link and full duplex, with
  // the speed bit clear for 100 Mb/s.
  b.wr(kAnar, 0x0021);  // new advertisement, not yet negotiated
  EXPECT_EQ(b.rd(kBmsr) & 0x0004, 0x0004);
  EXPECT_EQ(b.rd(kPhysts) & 0x0007, 0x0005) << "still the 100 Mb/s full duplex link";
}

// ---------------------------------------------------------------------------
// Auto-negotiation and link

struct LinkCase {
  const char* name;
  std::function<void(PhyScenario&)> partner;
  uint16_t bmcr;  // local set-up
  bool link;
  int speed;
  bool full;
  uint16_t anlpar;
  bool lp_an_able;
  uint64_t settle_ms;
};

class LinkResult : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkResult, ComesUpAsTheTwoEndsAgree) {
  const LinkCase& c = GetParam();
  PhyBench b;
  PhyScenario s;
  c.partner(s);
  b.use(s);
  b.wr(kBmcr, c.bmcr);
  // In linking cases the link must be absent at settle_ms - 1 and present at settle_ms. Other
  // cases get 5000 ms to show it never comes.
  if (c.link) {
    b.wait(c.settle_ms - 1);
    EXPECT_FALSE(b.link_now()) << "not before the settle time";
    b.wait(1);
  } else {
    b.wait(5000);
  }
  const uint16_t bmsr = b.rd(kBmsr);
  const uint16_t physts = b.rd(kPhysts);
  EXPECT_EQ((bmsr & 0x0004) != 0, c.link);
  EXPECT_EQ((physts & 0x0001) != 0, c.link);
  if (c.link) {
    // PHYSTS bit 1 set means 10 Mb/s; clear means 100.
    EXPECT_EQ((physts & 0x0002) ? 10 : 100, c.speed);
    EXPECT_EQ((physts & 0x0004) != 0, c.full);
  }
  // The negotiation-complete bits, BMSR bit 5 and PHYSTS bit 4, are expected only when BMCR bit 12
  // is on and there is a link.
  const bool an_on = c.bmcr & 0x1000;
  EXPECT_EQ((bmsr & 0x0020) != 0, an_on && c.link);
  EXPECT_EQ((physts & 0x0010) != 0, an_on && c.link);
  EXPECT_EQ(b.rd(kAnlpar), c.anlpar);
  EXPECT_EQ(b.rd(kAner) & 0x0001, c.lp_an_able ? 1 : 0);

  // line_state() must agree with the registers. With no link it shows zero speed and no full
  // duplex, and a plain partner never returns traffic.
  const PhyModel::LineState line = b.phy.line_state();
  EXPECT_EQ(line.link_up, c.link);
  EXPECT_EQ(line.speed_mbps, c.link ? c.speed : 0);
  EXPECT_EQ(line.full_duplex, c.link && c.full);
  EXPECT_FALSE(line.traffic_returns);
}

// Makes the partner a fixed-speed device that sends no auto-negotiation pages.
void forced(PhyScenario& s, int speed, bool full) {
  s.partner.autoneg = false;
  s.partner.forced_speed_mbps = speed;
  s.partner.forced_full_duplex = full;
}

// A forced partner is found by parallel detection. ANLPAR then holds only the detected ability
// (0x0080 for 100, 0x0020 for 10), duplex is half and ANER bit 0 stays clear. On a 200 m cable the
// partner's page still arrives (0x41E1) but no 100 Mb/s link forms, while a partner without 100
// Mb/s abilities links at 10. With nothing in common the page arrives as 0x4001 and no link
// follows.
INSTANTIATE_TEST_SUITE_P(
    Table, LinkResult,
    ::testing::Values(
        LinkCase{"an_partner_100fd", [](PhyScenario&) {}, 0x3300, true, 100, true, 0x41E1, true,
                 phy_timing::kAutoNegMs},
        LinkCase{"an_partner_10hd_only",
                 [](PhyScenario& s) { s.partner.adv_100_full = s.partner.adv_100_half = s.partner.adv_10_full = false; },
                 0x3300, true, 10, false, 0x4021, true, phy_timing::kAutoNegMs},
        LinkCase{"no_partner", [](PhyScenario& s) { s.partner.present = false; }, 0x3300, false, 0, false, 0, false, 0},
        LinkCase{"no_cable", [](PhyScenario& s) { s.cable_present = false; }, 0x3300, false, 0, false, 0, false, 0},
        LinkCase{"nothing_in_common",
                 [](PhyScenario& s) {
                   s.partner.adv_100_full = s.partner.adv_100_half = s.partner.adv_10_full = s.partner.adv_10_half = false;
                 },
                 0x3300, false, 0, false, 0x4001, true, 0},
        LinkCase{"forced_100_partner_parallel_detect", [](PhyScenario& s) { forced(s, 100, true); }, 0x3300, true, 100,
                 false, 0x0080, false, phy_timing::kParallelDetectMs},
        LinkCase{"forced_10_partner_parallel_detect", [](PhyScenario& s) { forced(s, 10, true); }, 0x3300, true, 10,
                 false, 0x0020, false, phy_timing::kParallelDetectMs},
        LinkCase{"both_forced_100fd", [](PhyScenario& s) { forced(s, 100, true); }, 0x2100, true, 100, true, 0, false,
                 phy_timing::kForcedLinkMs},
        LinkCase{"forced_speeds_differ", [](PhyScenario& s) { forced(s, 10, false); }, 0x2100, false, 0, false, 0,
                 false, 0},
        LinkCase{"local_forced_10hd_an_partner", [](PhyScenario&) {}, 0x0000, true, 10, false, 0, false,
                 phy_timing::kParallelDetectMs},
        LinkCase{"too_long_for_100", [](PhyScenario& s) { s.cable_length_m = 200; }, 0x3300, false, 0, false, 0x41E1,
                 true, 0},
        LinkCase{"long_cable_at_10",
                 [](PhyScenario& s) {
                   s.cable_length_m = 200;
                   s.partner.adv_100_full = s.partner.adv_100_half = false;
                 },
                 0x3300, true, 10, true, 0x4061, true, phy_timing::kAutoNegMs},
        LinkCase{"open_pair", [](PhyScenario& s) {
                   // An open pair 10 m out blocks the link completely.
                   s.fault = CableFault::open;
                   s.fault_distance_m = 10;
                 },
                 0x3300, false, 0, false, 0, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

struct MdixCase {
  const char* name;
  MdiWiring partner;
  bool crossover_cable;
  uint16_t phycr;
  bool link;
  bool mdix;
};

class MdiCrossover : public ::testing::TestWithParam<MdixCase> {};

TEST_P(MdiCrossover, LinksOnlyWhenTransmitMeetsReceive) {
  const MdixCase& c = GetParam();
  PhyBench b;
  PhyScenario s;
  // Whether the link forms depends on the partner's wiring, the cable and PHYCR: 0x8000 for auto,
  // 0x4000 for forced MDIX, 0 for forced MDI.
  s.partner.mdi = c.partner;
  s.crossover_cable = c.crossover_cable;
  b.use(s);
  b.wr(kPhycr, c.phycr);
  b.wait(2000);
  EXPECT_EQ(b.link_now(), c.link);
  if (c.link) {
    // PHYSTS bit 14 shows whether this end swapped its pairs. Against an MDI partner on a straight
    // cable it must swap; across a crossover cable it must not.
    EXPECT_EQ((b.rd(kPhysts) & 0x4000) != 0, c.mdix);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, MdiCrossover,
                         ::testing::Values(MdixCase{"auto_meets_mdi", MdiWiring::mdi, false, 0x8000, true, true},
                                           MdixCase{"auto_meets_mdix", MdiWiring::mdix, false, 0x8000, true, false},
                                           MdixCase{"auto_crossover_cable", MdiWiring::mdi, true, 0x8000, true, false},
                                           MdixCase{"forced_mdi_meets_mdi", MdiWiring::mdi, false, 0x0000, false, false},
                                           MdixCase{"forced_mdix_meets_mdi", MdiWiring::mdi, false, 0x4000, true, true},
                                           MdixCase{"forced_mdix_partner_auto", MdiWiring::auto_mdix, false, 0x4000,
                                                    true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhyLink, LinkStatusLatchesLowAndInterruptsLatchUntilRead) {
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  // Reading MISR1 clears what the first link-up latched, so the later check sees only the drop and
  // the return.
  b.rd(kMisr1);  // let the bring-up's own interrupts go

  PhyScenario s;
  s.partner.present = false;
  // The partner is removed and restored with no time in between, yet the drop is still latched.
  b.use(s);
  b.use(PhyScenario{});
  b.wait(2000);  // the link is back ...

  EXPECT_EQ(b.rd(kBmsr) & 0x0004, 0) << "... but the drop is remembered once";
  EXPECT_EQ(b.rd(kBmsr) & 0x0004, 0x0004);
  EXPECT_EQ(b.rd(kMisr1) & 0x3C00, 0x2400) << "link changed and negotiation done; speed and duplex as before";
  EXPECT_EQ(b.rd(kMisr1) & 0x3C00, 0) << "cleared by the read";
}

TEST(PhyLink, PausesResolvePerTheAdvertisements) {
  PhyBench b;
  PhyScenario s;
  s.partner.pause = true;
  b.use(s);
  // ANAR 0x05E1 is the power-on 0x01E1 plus bit 10. With a partner that also advertises pause,
  // PHYCR bits 13:11 all come up.
  b.wr(kAnar, 0x05E1);
  b.wr(kBmcr, 0x3300);
  b.wait(2000);
  EXPECT_EQ(b.rd(kPhycr) & 0x3800, 0x3800) << "pause both ways, MI link up";
}

TEST(PhyLink, ScenarioWithAFaultOffTheCableIsRefusedAndChangesNothing) {
  PhyBench b;
  PhyScenario bad;
  bad.fault = CableFault::short_circuit;
  bad.fault_distance_m = 45;
  bad.cable_length_m = 40;
  std::string why;
  // A fault at 45 m on a 40 m cable is refused, with a reason naming the fault distance. The old
  // scenario stays, so the default link still comes up.
  EXPECT_FALSE(b.phy.set_scenario(bad, &why));
  EXPECT_NE(why.find("fault distance"), std::string::npos) << why;
  EXPECT_EQ(b.phy.scenario().fault, CableFault::none);
  b.wait(2000);
  EXPECT_TRUE(b.link_now());
}

// ---------------------------------------------------------------------------
// The indirect route

TEST(PhyExtended, RoundTripThroughRegcrAndAddar) {
  PhyBench b;
  // Two extended addresses far apart each keep their own value through the indirect route.
  b.ext_wr(0x0170, 0x0612);
  b.ext_wr(0x0B84, 0xBEEF);
  EXPECT_EQ(b.ext_rd(0x0170), 0x0612);
  EXPECT_EQ(b.ext_rd(0x0B84), 0xBEEF);

  // Function 00: ADDAR holds the address itself.
  b.wr(0x0D, 0x001F);
  // In function 00, reading ADDAR returns the address just written.
  b.wr(0x0E, 0x0170);
  EXPECT_EQ(b.rd(0x0E), 0x0170);

  // Function 10: the address steps on after every data access.
  b.wr(0x0D, 0x801F);
  // Writes 0x1111 to 0x0170 and 0x2222 to 0x0171. Resetting the address to 0x0170 then reads the
  // two back in turn.
  b.wr(0x0E, 0x1111);
  b.wr(0x0E, 0x2222);
  b.wr(0x0D, 0x001F);
  b.wr(0x0E, 0x0170);
  b.wr(0x0D, 0x801F);
  EXPECT_EQ(b.rd(0x0E), 0x1111);
  EXPECT_EQ(b.rd(0x0E), 0x2222);
  // Function 11 steps on after writes only.
  b.wr(0x0D, 0x001F);
  b.wr(0x0E, 0x0171);
  b.wr(0x0D, 0xC01F);
  // In function 11 at 0x0171, reads do not move the address, so 0x2222 comes back twice.
  EXPECT_EQ(b.rd(0x0E), 0x2222);
  EXPECT_EQ(b.rd(0x0E), 0x2222);

  // Another device address holds nothing.
  b.wr(0x0D, 0x0007);
  // Device address 7 in REGCR's low bits, instead of 0x1F, drops the write and reads 0. 0x0170
  // still holds 0x1111.
  b.wr(0x0E, 0x0170);
  b.wr(0x0D, 0x4007);
  b.wr(0x0E, 0x5555);
  EXPECT_EQ(b.rd(0x0E), 0);
  EXPECT_EQ(b.ext_rd(0x0170), 0x1111);
}

TEST(PhyExtended, PacketLengthWrittenAt7BReadsBackInBicsr2) {
  PhyBench b;
  // 3000 masked to 11 bits is 952. BICSR2 and the extended length register share the value in both
  // directions.
  b.ext_wr(kPrbsPacketLength, 3000 & 0x7FF);
  EXPECT_EQ(b.rd(kBicsr2), 952);
  b.wr(kBicsr2, 100);
  EXPECT_EQ(b.ext_rd(kPrbsPacketLength), 100);
}

TEST(PhyExtended, LowAddressesReachTheDirectRegisters) {
  // The board path sends register 31 through REGCR/ADDAR.
  PhyBench b;
  b.wr(kAnar, 0x0021);
  EXPECT_EQ(b.ext_rd(0x0004), 0x0021);
  // The 0xC000 word sent through the indirect route resets like a direct write: ANAR returns to
  // 0x01E1 and the register itself reads 0.
  b.ext_wr(0x001F, 0xC000);
  b.wr(0x0D, 0);
  EXPECT_EQ(b.rd(kAnar), 0x01E1);
  EXPECT_EQ(b.ext_rd(0x001F), 0);
}

// ---------------------------------------------------------------------------
// Power modes

struct PowerCase {
  const char* name;
  uint16_t bmcr;
  uint16_t physcr;
  bool partner;
  bool link;
  bool normal_power;  // BISCR bit 8
};

class PowerMode : public ::testing::TestWithParam<PowerCase> {};

TEST_P(PowerMode, ShowsInLinkAndPowerBit) {
  const PowerCase& c = GetParam();
  PhyBench b;
  b.use(c.partner ? PhyScenario{} : no_partner());
  // The power mode goes into PHYSCR before BMCR is written. The 2000 ms wait then lets a link form
  // wherever one can.
  b.wr(kPhyscr, c.physcr);
  b.wr(kBmcr, c.bmcr);
  b.wait(2000);
  EXPECT_EQ(b.link_now(), c.link);
  // BISCR bit 8 shows normal power only while the PHY is awake. Active sleep wakes for a partner,
  // and a PHYSCR mode of 00 counts as normal.
  EXPECT_EQ((b.rd(kBiscr) & 0x0100) != 0, c.normal_power);
  EXPECT_EQ(b.phy.line_state().link_up, c.link);
}

INSTANTIATE_TEST_SUITE_P(Table, PowerMode,
                         ::testing::Values(PowerCase{"normal", 0x3100, 0x0108, true, true, true},
                                           PowerCase{"ieee_by_bmcr", 0x3900, 0x0108, true, false, false},
                                           PowerCase{"ieee_by_ps_code_101", 0x3100, 0x5108, true, false, false},
                                           PowerCase{"active_sleep_wakes_for_partner", 0x3100, 0x6108, true, true, true},
                                           PowerCase{"active_sleep_no_partner", 0x3100, 0x6108, false, false, false},
                                           PowerCase{"passive_sleep_no_partner", 0x3100, 0x7108, false, false, false},
                                           PowerCase{"ps_enable_mode_00_is_normal", 0x3100, 0x4108, true, true, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhyPower, LeavingPowerDownRenegotiatesAndSleepRaisesItsInterrupt) {
  PhyBench b;
  b.wait(2000);
  // Leaving power-down, by writing 0x3100 back over 0x3900, costs a full auto-negotiation before
  // the link returns.
  b.wr(kBmcr, 0x3900);
  EXPECT_FALSE(b.link_now());
  b.wr(kBmcr, 0x3100);
  b.wait(phy_timing::kAutoNegMs);
  EXPECT_TRUE(b.link_now());

  b.use(no_partner());
  // MISR2 is read first to clear old flags. Bit 10 then reads set after passive sleep starts with
  // no partner, and again after a partner returns, with BISCR's normal-power bit back on.
  b.rd(kMisr2);
  b.wr(kPhyscr, 0x7108);
  EXPECT_EQ(b.rd(kMisr2) & 0x0400, 0x0400);
  b.use(PhyScenario{});  // energy on the line wakes it
  EXPECT_EQ(b.rd(kMisr2) & 0x0400, 0x0400);
  EXPECT_EQ(b.rd(kBiscr) & 0x0100, 0x0100);
}

// ---------------------------------------------------------------------------
// Loopback modes

struct LoopCase {
  const char* name;
  uint16_t bmcr;
  uint16_t biscr;
  bool companions;  // 0xB8 bits 4:3 and 0xB4 bits 11:10 set as for analog loopback
  bool returns;
  bool link;
};

class LoopbackMode : public ::testing::TestWithParam<LoopCase> {};

TEST_P(LoopbackMode, ReturnsTrafficOnlyWhereTheLoopCloses) {
  const LoopCase& c = GetParam();
  PhyBench b;
  b.use(no_partner());
  // These companion bits are what analog loopback needs; without them it returns nothing.
  if (c.companions) {
    b.ext_wr(0x00B8, 0x0018);
    b.ext_wr(0x00B4, 0x0C00);
  }
  b.wr(kBiscr, c.biscr);
  b.wr(kBmcr, c.bmcr);
  // 10 ms is enough because a loop with no partner does not wait for negotiation.
  b.wait(10);
  const PhyModel::LineState line = b.phy.line_state();
  EXPECT_EQ(line.traffic_returns, c.returns);
  EXPECT_EQ(line.link_up, c.link);
  EXPECT_EQ(b.link_now(), c.link);
  // PHYSTS bit 3 must agree with line_state().in_loopback.
  EXPECT_EQ((b.rd(kPhysts) & 0x0008) != 0, line.in_loopback);
  if (c.returns) {
    EXPECT_EQ(line.speed_mbps, (c.bmcr & 0x2000) ? 100 : 10);
  }
}

// MII loopback returns traffic but gives no link. PCS output and digital loopback return traffic
// only at 100 Mb/s, and reverse loopback returns nothing to this end. MII loopback wins over
// digital, and the isolate bit in 0x6500 stops even MII loopback.
INSTANTIATE_TEST_SUITE_P(
    Table, LoopbackMode,
    ::testing::Values(LoopCase{"normal", 0x2100, 0x0000, false, false, false},
                      LoopCase{"mii", 0x6100, 0x0000, false, true, false},
                      LoopCase{"mii_at_10", 0x4100, 0x0000, false, true, false},
                      LoopCase{"pcs_input", 0x2100, 0x0001, false, true, true},
                      LoopCase{"pcs_output_100", 0x2100, 0x0002, false, true, true},
                      LoopCase{"pcs_output_10", 0x0100, 0x0002, false, false, false},
                      LoopCase{"digital_100", 0x2100, 0x0004, false, true, true},
                      LoopCase{"digital_10", 0x0100, 0x0004, false, false, false},
                      LoopCase{"analog_with_companions", 0x2100, 0x0008, true, true, true},
                      LoopCase{"analog_without_companions", 0x2100, 0x0008, false, false, false},
                      LoopCase{"reverse", 0x2100, 0x0010, false, false, false},
                      LoopCase{"mii_takes_precedence", 0x6100, 0x0004, false, true, false},
                      LoopCase{"isolated_mii", 0x6500, 0x0000, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PhyLoopback, MiiLoopbackSilencesTheLineUnlessTransmitIsOn) {
  PhyBench b;
  b.wait(2000);
  ASSERT_TRUE(b.link_now());
  // 0x7100 adds MII loopback to the auto-negotiating set-up. The partner stops hearing this end
  // and the link drops, while traffic returns internally.
  b.wr(kBmcr, 0x7100);
  EXPECT_FALSE(b.link_now());
  EXPECT_TRUE(b.phy.line_state().traffic_returns);

  b.wr(kBiscr, 0x0040);  // transmit in MII loopback: the partner hears us again
  // The link comes back only after a full auto-negotiation time.
  b.wait(phy_timing::kAutoNegMs);
  EXPECT_TRUE(b.link_now());
  EXPECT_TRUE(b.phy.line_state().traffic_returns);
  EXPECT_EQ(b.rd(kBiscr) & 0x0040, 0x0040);
}

TEST(PhyLoopback, AnEchoingPartnerReturnsTrafficButNotInReverseLoopback) {
  PhyBench b;
  PhyScenario s;
  s.partner.echo = true;
  b.use(s);
  b.wait(2000);
  EXPECT_TRUE(b.phy.line_state().traffic_returns);
  // Reverse loopback (BISCR 0x0010) stops the echoed traffic reaching this end but leaves the link
  // up.
  b.wr(kBiscr, 0x0010);
  EXPECT_FALSE(b.phy.line_state().traffic_returns);
  EXPECT_TRUE(b.phy.line_state().link_up) << "reverse loopback keeps the line";
}

}  // namespace
