// The link as data: what the PHY reports about its link, read straight from
// the status registers, for callers that judge it (the report, the command
// line's JSON).  The Summary page makes its labels for people; this makes
// numbers and flags.  Reads only, except restart_autonegotiation().
//
// Results in src/pages: a reading is a [[nodiscard]] struct of domain values,
// a value that could not be read is nullopt; an operation that writes returns
// 0, or -1 when an access failed (after a failed read nothing is written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "registers/register_access.h"

namespace phylab {

// One mode of a 10/100 link.
struct LinkMode {
  int speed_mbps = 0;  // 10 or 100
  bool full_duplex = false;
  bool operator==(const LinkMode&) const = default;
};
// "100 full", "10 half"
std::string link_mode_text(const LinkMode& mode);

// ANAR / ANLPAR ability bits 8..5 in words, best first ("100 full, 10 half"),
// "nothing" when none is set.
std::string abilities_text(uint16_t abilities);
// The best mode both words hold (100 full, 100 half, 10 full, 10 half: the
// priority auto-negotiation resolves by); none when they share nothing.
std::optional<LinkMode> best_common_mode(uint16_t anar, uint16_t anlpar);

struct LinkStatus {
  bool read_ok = false;          // every register below was read
  bool link_up = false;          // PHYSTS bit 0: the link as it is now
  std::optional<LinkMode> mode;  // with a link: speed and duplex it runs at
  bool mdix = false;             // PHYSTS bit 14: the pairs run crossed over
  bool autoneg_enabled = false;  // BMCR bit 12
  bool autoneg_complete = false; // PHYSTS bit 4
  bool loopback = false;         // PHYSTS bit 3: a loopback mode is on
  bool power_down = false;       // BMCR bit 11
  LinkMode forced;               // BMCR bits 13 and 8: what a forced link runs at
  uint16_t anar = 0;             // what this end advertises
  uint16_t anlpar = 0;           // what the partner offered
  bool partner_negotiates = false;  // ANER bit 0: the partner sent link code words
};

// Reads BMCR, PHYSTS, ANAR, ANLPAR and ANER.  BMSR is left alone, so its
// latched-low link bit stays for link_dropped_since_last_look().
LinkStatus read_link_status(RegisterAccess& phy);

// BMSR's link bit, which latches low: false when the link went down at any
// moment since BMSR was last read, even if it is back.  None when the read
// failed.
std::optional<bool> link_held_since_last_look(RegisterAccess& phy);

// The data rate a loopback runs at: the link's when there is one, else what
// BMCR forces, else the best speed ANAR advertises.  None when a read failed.
std::optional<int> loop_speed_mbps(RegisterAccess& phy);

// Restarts auto-negotiation with BMCR bit 9, the advertisement left as the
// PHY holds it.  False when auto-negotiation is off (nothing is written) or
// an access failed.
bool restart_autonegotiation(RegisterAccess& phy);

}  // namespace phylab
