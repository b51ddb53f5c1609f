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

#include "registers/register_access.h"
#include "registers/register_image.h"

namespace phylab {


// Members of the option groups.
enum SettingsAutoneg : int { kAutonegOn = 0, kAutonegForced = 1 };
enum SettingsSpeed : int { kSpeed100 = 0, kSpeed10 = 1 };
enum SettingsDuplex : int { kDuplexFull = 0, kDuplexHalf = 1 };
enum SettingsCable : int { kCableMdi = 0, kCableMdix = 1, kCableAuto = 2 };
enum SettingsInterface : int { kInterfaceMii = 0, kInterfaceRmii = 1 };

// The captions of each group's members, index order.
inline constexpr const char* kAutonegCaptions[] = {"Auto negotiation", "Forced"};
inline constexpr const char* kSpeedCaptions[] = {"100 Mbps", "10 Mbps"};
inline constexpr const char* kDuplexCaptions[] = {"Full Duplex", "Half Duplex"};
inline constexpr const char* kCableCaptions[] = {"MDI", "MDIX", "Auto"};
inline constexpr const char* kInterfaceCaptions[] = {"MII", "RMII"};

// The selected member of each group, by index; -1 is a group with no member
// selected.  The defaults are the page's start state.
struct SettingsOptions {
  int autoneg = kAutonegOn;
  int Speed = kSpeed100;
  int Duplex = kDuplexFull;
  int cable_crossover = kCableAuto;
  int MII_RMII = -1;
};

// Reads PHYCR, ANAR, BMCR and RCSR and answers the member to select in each
// group.  A group whose register could not be read answers -1: leave it as
// it is (its registers' -1 would decode to a choice the PHY never made).
SettingsOptions read_back_settings(RegisterAccess& phy, RegisterImage& image);

// Writes the choice, in this order: PHYCR (cable pairs), ANAR (the
// advertisement, with auto-negotiation only), BMCR (auto-negotiation on and
// restarted, or the forced speed and duplex), RCSR (MII or RMII).
//
// A group without a selected member counts as its first member for the
// cable pairs, and as its last for speed, duplex and interface.  With neither
// "Auto negotiation" nor "Forced" selected BMCR is left alone.
//
// Returns 0, or -1 when a read or a write failed.  The update stops at the
// first failed read, so no register is written with a value built on it.
int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const SettingsOptions& options);

// The groups an update writes.  The page's Update writes them all; a change
// of some groups only (the command line's `settings set`) leaves the others'
// registers as the PHY holds them.
struct SettingsGroups {
  bool cable = true;      // PHYCR
  bool link = true;       // auto-negotiation, speed and duplex: ANAR and BMCR;
                          // with auto-negotiation this restarts it
  bool interface = true;  // RCSR
};
int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const SettingsOptions& options,
                        const SettingsGroups& groups);


// HW Reset: 0xC000 into PHYRCR (0x1F), then 0x8000 into BMCR.  Both are
// written whatever the first answered.  0, or -1 when the PHY refused one.
int32_t hardware_reset(RegisterAccess& phy);

}  // namespace phylab
