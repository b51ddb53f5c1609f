/*
 * Turns six PHY register reads into the Summary page's SummaryReading. read_summary issues every
 * read first, in a fixed order, and only then decodes them. Each result is decoded on its own, so
 * a failed read empties only the fields its register decides and the other fields still fill in.
 */
#include "pages/summary_page.h"

#include "phy/register_addresses.h"

namespace phylab {

namespace {

bool has(uint16_t value, uint16_t mask) { return (value & mask) != 0; }

std::optional<uint16_t> read(RegisterAccess& phy, uint16_t address) {
  const RegisterRead read = phy.read(address);
  if (!read.ok) return std::nullopt;
  return read.value;
}

}  // namespace

// Both sides of best_common_mode get the same value, so the chosen mode depends on this one value
// alone.
std::optional<LinkMode> advertised_mode(uint16_t abilities) { return best_common_mode(abilities, abilities); }

SummaryReading read_summary(RegisterAccess& phy) {
  const auto bmsr = read(phy, regs::kBmsr);
  const auto physts = read(phy, regs::kPhysts);
  const auto rcsr = read(phy, regs::kRcsr);
  const auto anar = read(phy, regs::kAnar);
  const auto anlpar = read(phy, regs::kAnlpar);
  const auto phycr = read(phy, regs::kPhycr);

  SummaryReading r;
  if (bmsr) r.link_up = has(*bmsr, regs::kBmsrLink);
  if (physts) {
    // Only the 10 Mb/s bit is checked, and clear means 100. PHYSTS 0x0006 gives 10 Mb/s full
    // duplex, and 0x0004 gives 100 Mb/s full duplex.
    r.speed_mbps = has(*physts, regs::kPhystsSpeed10) ? 10 : 100;
    r.full_duplex = has(*physts, regs::kPhystsFullDuplex);
    r.mdix = has(*physts, regs::kPhystsMdix);
  }
  if (rcsr) r.rmii = has(*rcsr, regs::kRcsrRmiiMode);
  r.advertised = anar;
  r.partner = anlpar;
  // The whole 5-bit address: bits 3..0 alone would show 5 for a PHY at 21.
  if (phycr) r.phy_address = regs::phy_address_of(*phycr);
  return r;
}

}  // namespace phylab
