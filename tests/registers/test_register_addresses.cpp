// phy/register_addresses.h against the register map: every direct address
// names the map's register, every named bit or field covers the map's bits
// of that name.  A typo in an address or a mask fails here by name.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "case_name.h"
#include "phy/register_addresses.h"
#include "registers/register_map.h"

using namespace phylab;

namespace {

// One direct register: its address constant and the name the register map must give that address.
struct AddressRow {
  uint16_t address;
  const char* name;
};

// Each pair is checked against register_map() below. A mapped register with no row here fails, but
// a constant with no row goes unchecked.
constexpr AddressRow kAddressRows[] = {
    {regs::kBmcr, "BMCR"},       {regs::kBmsr, "BMSR"},       {regs::kPhyIdr1, "PHYIDR1"},
    {regs::kPhyIdr2, "PHYIDR2"}, {regs::kAnar, "ANAR"},       {regs::kAnlpar, "ANLPAR"},
    {regs::kAner, "ANER"},       {regs::kAnnptr, "ANNPTR"},   {regs::kAnlnptr, "ANLNPTR"},
    {regs::kSwscr1, "SWSCR1"},   {regs::kSwscr2, "SWSCR2"},   {regs::kSwscr3, "SWSCR3"},
    {regs::kRegcr, "REGCR"},     {regs::kAddar, "ADDAR"},     {regs::kPhysts, "PHYSTS"},
    {regs::kPhyscr, "PHYSCR"},   {regs::kMisr1, "MISR1"},     {regs::kMisr2, "MISR2"},
    {regs::kFcscr, "FCSCR"},     {regs::kRecr, "RECR"},       {regs::kBiscr, "BISCR"},
    {regs::kRcsr, "RCSR"},       {regs::kLedcr, "LEDCR"},     {regs::kPhycr, "PHYCR"},
    {regs::k10BtScr, "10BTSCR"}, {regs::kBicsr1, "BICSR1"},   {regs::kBicsr2, "BICSR2"},
    {regs::kCdcr, "CDCR"},       {regs::kPhyrcr, "PHYRCR"},
};

// Each direct address holds the register of its name, and every register the
// map names (all but "Reserved") has its address here, once.
TEST(RegisterAddresses, DirectAddressesNameTheMapsRegisters) {
  // seen collects each row's address. An insert that returns false marks an address listed twice.
  std::set<int> seen;
  for (const AddressRow& row : kAddressRows) {
    // The ASSERT stops the row before register_map() is indexed with an address at or past
    // kDirectRegisterCount.
    ASSERT_LT(row.address, kDirectRegisterCount) << row.name;
    EXPECT_EQ(register_map()[row.address].name, row.name) << "address " << row.address;
    EXPECT_TRUE(seen.insert(row.address).second) << row.name << " listed twice";
  }
  // Every register the map names other than "Reserved" must have its address among the rows. A
  // register added to the map without a constant therefore fails here by name.
  for (const RegisterRecord& reg : register_map()) {
    if (reg.name == "Reserved") continue;
    EXPECT_TRUE(seen.count(reg.address)) << reg.name << " has no address constant";
  }
  // The extended ones take the REGCR/ADDAR route, chosen by address.
  for (uint16_t extended : {regs::kPrbsPacketLength, regs::kAnalogLoopbackB4, regs::kAnalogLoopbackB8,
                            regs::kAlcdControl, regs::kTdrAveraging, regs::kTdrDistance, regs::kTdrAmplitude,
                            regs::kTdrPeakFlags, regs::kAlcdGain, regs::kAlcdFigure}) {
    // An extended constant below kDirectRegisterCount would be taken for a direct register and
    // skip the REGCR/ADDAR route.
    EXPECT_GE(extended, kDirectRegisterCount) << extended;
  }
}

// One named bit or field, checked against the names the map gives the individual bits.
struct BitRow {
  const char* name;
  uint16_t address;
  uint16_t mask;
  // The map's names of the mask's bits, highest first, ';' between them;
  // "[i]" indices left off.
  const char* bit_names;
};

// Strips a trailing index such as "[3]" by cutting at the last '['. A name containing '[' that
// does not end in ']' stays whole. The npos test comes first, so an empty name never reaches
// back().
std::string without_index(const std::string& name) {
  const size_t open = name.rfind('[');
  return open != std::string::npos && name.back() == ']' ? name.substr(0, open) : name;
}

// Each BitRow is one parameter, and the test runs once per row.
class NamedBits : public ::testing::TestWithParam<BitRow> {};

// The mask is one run of bits whose map names are the row's, and
// low_bit/high_bit find its ends.
TEST_P(NamedBits, CoverTheMapsBitsOfThatName) {
  const BitRow& row = GetParam();
  // A zero mask has no bits for low_bit and high_bit to find, so the row stops here.
  ASSERT_NE(row.mask, 0);
  const int low = regs::low_bit(row.mask);
  const int high = regs::high_bit(row.mask);
  // Rebuilds a run from the two ends and compares it with the mask. For 0x7000, low 12 and high 14
  // give 0x7FFF & ~0x0FFF = 0x7000. A mask with a gap such as 0x5000 has the same ends, rebuilds
  // to 0x7000 and fails. With high 15 the shift is 1u << 16, still within unsigned.
  EXPECT_EQ(row.mask, ((1u << (high + 1)) - 1) & ~((1u << low) - 1)) << "not one run of bits";
  std::string names;
  for (int bit = high; bit >= low; --bit) {
    if (!names.empty()) names += ';';
    // The map stores bit names highest first, so bit b sits at index 15 - b: bit 15 at index 0,
    // bit 0 at index 15.
    names += without_index(register_map()[row.address].bits[static_cast<size_t>(15 - bit)].name);
  }
  // A multi-bit field repeats its name once per bit. A mask one bit too wide or too narrow
  // therefore changes the count, or picks up a neighbour's name, and fails.
  EXPECT_EQ(names, row.bit_names);
}

// Where a field and its single bits both have rows, as in BISCR, each single-bit row must carry
// one of its field row's names. The constants can then disagree only if the map itself does.
INSTANTIATE_TEST_SUITE_P(
    Rows, NamedBits,
    ::testing::Values(
        BitRow{"bmcr_reset", regs::kBmcr, regs::kBmcrReset, "Reset"},
        BitRow{"bmcr_loopback", regs::kBmcr, regs::kBmcrLoopback, "Loopback"},
        BitRow{"bmcr_speed100", regs::kBmcr, regs::kBmcrSpeed100, "Speed Selection"},
        BitRow{"bmcr_an_enable", regs::kBmcr, regs::kBmcrAnEnable, "Auto-Negotiation Enable"},
        BitRow{"bmcr_power_down", regs::kBmcr, regs::kBmcrPowerDown, "Power Down"},
        BitRow{"bmcr_restart_an", regs::kBmcr, regs::kBmcrRestartAn, "Restart Auto-Negotiation"},
        BitRow{"bmcr_full_duplex", regs::kBmcr, regs::kBmcrFullDuplex, "Duplex Mode"},
        BitRow{"bmsr_link", regs::kBmsr, regs::kBmsrLink, "Link Status"},
        BitRow{"anar_100_full", regs::kAnar, regs::kAnar100Full, "100Base-TX FD"},
        BitRow{"anar_100_half", regs::kAnar, regs::kAnar100Half, "100Base-TX HD"},
        BitRow{"anar_10_full", regs::kAnar, regs::kAnar10Full, "10Base-T FD"},
        BitRow{"anar_10_half", regs::kAnar, regs::kAnar10Half, "10Base-T HD"},
        BitRow{"anar_abilities", regs::kAnar, regs::kAnarAbilities, "100Base-TX FD;100Base-TX HD;10Base-T FD;10Base-T HD"},
        BitRow{"aner_partner_an_able", regs::kAner, regs::kAnerPartnerAnAble, "Link Partner Auto-Negotiation Able"},
        BitRow{"physts_mdix", regs::kPhysts, regs::kPhystsMdix, "MDI-X Mode"},
        BitRow{"physts_an_complete", regs::kPhysts, regs::kPhystsAnComplete, "Auto-Neg Status"},
        BitRow{"physts_loopback", regs::kPhysts, regs::kPhystsLoopback, "Loopback Status"},
        BitRow{"physts_full_duplex", regs::kPhysts, regs::kPhystsFullDuplex, "Duplex Status"},
        BitRow{"physts_speed10", regs::kPhysts, regs::kPhystsSpeed10, "Speed Status"},
        BitRow{"physts_link", regs::kPhysts, regs::kPhystsLink, "Link Status"},
        BitRow{"physcr_power_saving", regs::kPhyscr, regs::kPhyscrPowerSaving, "PS Enable;PS Modes;PS Modes"},
        BitRow{"biscr_prbs_field", regs::kBiscr, regs::kBiscrPrbsField,
               "Reserved;PRBS Count Mode;Generate PRBS Packets;Packet Generation Enable"},
        BitRow{"biscr_count_mode", regs::kBiscr, regs::kBiscrCountMode, "PRBS Count Mode"},
        BitRow{"biscr_prbs_packets", regs::kBiscr, regs::kBiscrPrbsPackets, "Generate PRBS Packets"},
        BitRow{"biscr_generate", regs::kBiscr, regs::kBiscrGenerate, "Packet Generation Enable"},
        BitRow{"biscr_checker_lock", regs::kBiscr, regs::kBiscrCheckerLock, "PRBS Checker Lock"},
        BitRow{"biscr_sync_loss", regs::kBiscr, regs::kBiscrSyncLoss, "PRBS Checker Sync Loss"},
        BitRow{"biscr_tx_in_mii_loopback", regs::kBiscr, regs::kBiscrTxInMiiLoopback, "Transmit in MII Loopback"},
        BitRow{"biscr_loopback_field", regs::kBiscr, regs::kBiscrLoopbackField,
               "Transmit in MII Loopback;Reserved;Reverse Loopback;Analog Loopback;Digital Loopback;"
               "PCS Output Loopback (In 100Base-TX only);PCS Input Loopback"},
        BitRow{"rcsr_rmii_mode", regs::kRcsr, regs::kRcsrRmiiMode, "RMII Mode"},
        BitRow{"phycr_auto_mdix", regs::kPhycr, regs::kPhycrAutoMdix, "Auto MDI/X Enable"},
        BitRow{"phycr_force_mdix", regs::kPhycr, regs::kPhycrForceMdix, "Force MDI/X"},
        BitRow{"phycr_phy_address", regs::kPhycr, regs::kPhycrPhyAddress, "PHY ADDR;PHY ADDR;PHY ADDR;PHY ADDR;PHY ADDR"},
        BitRow{"bicsr1_latch_errors", regs::kBicsr1, regs::kBicsr1LatchErrors, "BIST Error Count"},
        BitRow{"bicsr1_error_count", regs::kBicsr1, regs::kBicsr1ErrorCount,
               "BIST Error Count;BIST Error Count;BIST Error Count;BIST Error Count;BIST Error Count;"
               "BIST Error Count;BIST Error Count;BIST Error Count"},
        BitRow{"bicsr1_gap", regs::kBicsr1, regs::kBicsr1Gap,
               "BIST IPG Length;BIST IPG Length;BIST IPG Length;BIST IPG Length;BIST IPG Length;"
               "BIST IPG Length;BIST IPG Length;BIST IPG Length"},
        BitRow{"bicsr2_packet_length", regs::kBicsr2, regs::kBicsr2PacketLength,
               "BIST Packet Length;BIST Packet Length;BIST Packet Length;BIST Packet Length;BIST Packet Length;"
               "BIST Packet Length;BIST Packet Length;BIST Packet Length;BIST Packet Length;BIST Packet Length;"
               "BIST Packet Length"},
        BitRow{"cdcr_start", regs::kCdcr, regs::kCdcrStart, "Diagnostic Start"},
        BitRow{"cdcr_done", regs::kCdcr, regs::kCdcrDone, "Diagnostic Done"},
        BitRow{"cdcr_fail", regs::kCdcr, regs::kCdcrFail, "Diagnostic Fail"},
        BitRow{"phyrcr_software_reset", regs::kPhyrcr, regs::kPhyrcrSoftwareReset, "Software Reset"},
        BitRow{"phyrcr_software_restart", regs::kPhyrcr, regs::kPhyrcrSoftwareRestart, "Software Restart"}),
    phylab::testing::CaseName{});

// REGCR's two values: DEVAD 0x1F with function 0 (address) and 1 (data),
// nothing outside the register's Function and DEVAD fields.
TEST(RegisterAddresses, RegcrValuesSetOnlyFunctionAndDevad) {
  // The same highest-first layout: bit b's name is at index 15 - b.
  const auto& bits = register_map()[regs::kRegcr].bits;
  for (uint16_t value : {regs::kRegcrAddressFunction, regs::kRegcrDataFunction}) {
    for (int bit = 0; bit < kBitsPerRegister; ++bit) {
      // Only set bits are checked. Each must belong to Function or DEVAD, so a stray bit fails
      // with the name of the bit it hit.
      if ((value >> bit) & 1u) {
        const std::string& name = bits[static_cast<size_t>(15 - bit)].name;
        EXPECT_TRUE(name == "Function" || name == "DEVAD") << "bit " << bit << " is " << name;
      }
    }
    // All five low bits must be set, which is DEVAD 0x1F in both values.
    EXPECT_EQ(value & 0x1F, 0x1F);
  }
  // The top two bits hold the function: 0 for the address value and 1 for the data value. Shifting
  // right by 14 leaves just that field, for example 1 for the data value.
  EXPECT_EQ(regs::kRegcrAddressFunction >> 14, 0);
  EXPECT_EQ(regs::kRegcrDataFunction >> 14, 1);
}

}  // namespace
