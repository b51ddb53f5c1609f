// Power modes of the PHY (module tab_power_and_cd): normal operation, the
// IEEE power down of BMCR and the two vendor sleep modes of PHYSCR.
//
// The Settings page's Update writes the chosen mode; the Summary, Settings
// and LPBK/ PRBS pages read it back.
//
// Both registers go through the register image as working copies: a read
// stores the register's binary text in its entry, a write edits the entry's
// characters and writes the entry's value, so every other bit keeps what was
// just read.
#pragma once

#include <cstdint>

#include "registers/register_access.h"
#include "registers/register_image.h"

namespace phylab {


enum class PowerMode : int { Normal, Ieee, ActiveSleep, PassiveSleep };
inline constexpr int kPowerModeCount = 4;

// What a read-back found.
struct [[nodiscard]] PowerModeReading {
  // False when PHYSCR or BMCR could not be read: `mode` means nothing then.
  bool ok = false;
  PowerMode mode = PowerMode::Normal;
};

// The mode a pair of register values stands for: BMCR bit 11 or PHYSCR bits
// 14:12 = 101 is IEEE power down, 110 active sleep, 111 passive sleep,
// anything else normal.
PowerMode decode_power_mode(uint16_t physcr, uint16_t bmcr);

// The mode in words ("Normal", "IEEE", "Active sleep", "Passive sleep").
const char* power_mode_label(PowerMode mode);
// The mode's name in machine output: "normal", "ieee", "active_sleep",
// "passive_sleep".
const char* power_mode_key(PowerMode mode);

// Reads PHYSCR, then BMCR, and decodes the mode.  Call it after a page's own
// refresh; it never writes.
PowerModeReading read_power_mode(RegisterAccess& phy, RegisterImage& image);

// Writes `mode`: reads PHYSCR and BMCR, writes PHYSCR bits 14:12 with the
// mode's code, then BMCR bit 11 (1 for IEEE only).  PHYSCR is always written before BMCR.
// Returns 0, or -1 when a read or a write failed; after a failed read
// nothing is written, so no register gets a value built on a failed read.
int32_t set_power_mode(RegisterAccess& phy, RegisterImage& image, PowerMode mode);

}  // namespace phylab
