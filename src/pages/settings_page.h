// The Settings page without its widgets (module TAB_Settings): how the PHY
// brings up its link.  The read-back shows the PHY's current choice in the
// option groups; Update writes the groups' choice.
//
// PHYCR (0x19), ANAR (0x04), BMCR (0x00) and RCSR (0x17) are edited through
// their register image entries: every read stores the register's binary
// text, every write is the entry's value after editing a few of its bits, so
// all other bits keep what was just read.
#pragma once

#include <cstdint>
#include <optional>

#include "registers/register_access.h"
#include "registers/register_image.h"

namespace phylab {


// How the cable's pairs are wired: straight, crossed, or found by the PHY.
enum class CablePairs { mdi, mdix, automatic };

// How the PHY brings up its link.  Each value is none when its register
// could not be read, or, for an update, when nothing was chosen.
struct PhySettings {
  std::optional<bool> autoneg;       // true: auto-negotiation, false: forced
  std::optional<int> speed_mbps;     // 100 or 10
  std::optional<bool> full_duplex;
  std::optional<CablePairs> cable;
  std::optional<bool> rmii;          // RMII, else MII
};

// Reads PHYCR, ANAR, BMCR and RCSR and answers what the PHY runs.  What a
// register that could not be read decides stays none (a failed read's -1
// would decode to a choice the PHY never made).  Negotiating, speed and
// duplex are the best advertised ability; forced, BMCR's.
PhySettings read_back_settings(RegisterAccess& phy, RegisterImage& image);

// Writes the choice, in this order: PHYCR (cable pairs), ANAR (the
// advertisement, with auto-negotiation only), BMCR (auto-negotiation on and
// restarted, or the forced speed and duplex), RCSR (MII or RMII).
//
// A value not chosen counts as MDI for the cable pairs, 10 Mb/s, half
// duplex and RMII.  With no link behaviour chosen BMCR is left alone.
//
// Returns 0, or -1 when a read or a write failed.  The update stops at the
// first failed read, so no register is written with a value built on it.
int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const PhySettings& settings);

// The groups an update writes.  The page's Update writes them all; a change
// of some groups only (the command line's `settings set`) leaves the others'
// registers as the PHY holds them.
struct SettingsGroups {
  bool cable = true;      // PHYCR
  bool link = true;       // auto-negotiation, speed and duplex: ANAR and BMCR;
                          // with auto-negotiation this restarts it
  bool interface = true;  // RCSR
};
int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const PhySettings& settings,
                        const SettingsGroups& groups);


// HW Reset: 0xC000 into PHYRCR (0x1F), then 0x8000 into BMCR.  Both are
// written whatever the first answered.  0, or -1 when the PHY refused one.
int32_t hardware_reset(RegisterAccess& phy);

}  // namespace phylab
