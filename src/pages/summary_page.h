// The Summary page without its widgets (module TAB_Summary): the state of
// the PHY at a glance, decoded from six register reads.  The page only
// reads; it never writes.
#pragma once

#include <cstdint>
#include <optional>

#include "pages/link_status.h"
#include "registers/register_access.h"

namespace phylab {

// What the six reads found.  Each value is none when the register that
// decides it could not be read (none of these registers can hold 0xFFFF).
struct [[nodiscard]] SummaryReading {
  std::optional<bool> link_up;        // BMSR bit 2, which latches low
  // PHYSTS: the speed and duplex the PHY runs at or would run at (also
  // without a link), and whether the pairs run crossed over.
  std::optional<int> speed_mbps;      // 10 or 100
  std::optional<bool> full_duplex;
  std::optional<bool> mdix;
  std::optional<bool> rmii;           // RCSR bit 5: RMII, else MII
  std::optional<uint16_t> advertised; // ANAR
  std::optional<uint16_t> partner;    // ANLPAR
  std::optional<unsigned> phy_address;  // PHYCR's whole 5-bit field
};

// The best mode an ANAR or ANLPAR value holds: the highest of bits 8..5 that
// is set; none when no ability bit is set.
std::optional<LinkMode> advertised_mode(uint16_t abilities);

// Reads BMSR, PHYSTS, RCSR, ANAR, ANLPAR and PHYCR, in this order.
SummaryReading read_summary(RegisterAccess& phy);

}  // namespace phylab
