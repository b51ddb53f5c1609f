// Power modes of the PHY (module tab_power_and_cd): normal operation, the
// IEEE power down of BMCR and the two vendor sleep modes of PHYSCR.
//
// The Settings page's Update writes the chosen mode; the Summary, Settings
// and LPBK/ PRBS pages read it back into the power_save_modes options and
// the Summary page's power_mode label.
//
// Both registers go through the register image as working copies: a read
// stores the register's binary text in its entry, a write edits the entry's
// characters and writes the entry's value, so every other bit keeps what was
// just read.
#pragma once

#include <cstdint>
#include <string>

#include "registers/register_access.h"
#include "registers/register_image.h"

namespace phylab {


// The members of power_save_modes, in index order.
enum class PowerMode : int { Normal = 0, Ieee = 1, ActiveSleep = 2, PassiveSleep = 3 };
inline constexpr int kPowerModeCount = 4;

// The label's text when the PHY could not be read.
inline constexpr const char* kPowerModeUnknownText = "N/A";

// What a read-back shows.
struct PowerModeReading {
  // False when PHYSCR or BMCR could not be read: `mode` means nothing then,
  // the options keep their state and the label shows kPowerModeUnknownText.
  bool ok = false;
  PowerMode mode = PowerMode::Normal;
  std::string label_text;  // for power_mode; its colour is the window's (src/app)

  // The power_save_modes member to select; -1 after a failed read.
  int option() const { return ok ? static_cast<int>(mode) : -1; }
};

// The mode a pair of register values stands for: BMCR bit 11 or PHYSCR bits
// 14:12 = 101 is IEEE power down, 110 active sleep, 111 passive sleep,
// anything else normal.
PowerMode decode_power_mode(uint16_t physcr, uint16_t bmcr);

// Label text of a mode ("Normal", "IEEE", "Active sleep", "Passive sleep").
const char* power_mode_label(PowerMode mode);
// The mode's name in machine output: "normal", "ieee", "active_sleep",
// "passive_sleep".
const char* power_mode_key(PowerMode mode);

// Reads PHYSCR, then BMCR, and decodes the mode.  Call it after a page's own
// refresh; it never writes.
PowerModeReading read_power_mode(RegisterAccess& phy, RegisterImage& image);

// Writes the mode of power_save_modes member `selected_option` (0..3; -1 or
// anything else out of range means none selected, which is Normal): reads
// PHYSCR and BMCR, writes PHYSCR bits 14:12 with the mode's code, then BMCR
// bit 11 (1 for IEEE only).  PHYSCR is always written before BMCR.
// Returns 0, or -1 when a read or a write failed; after a failed read
// nothing is written, so no register gets a value built on a failed read.
int32_t set_power_mode(RegisterAccess& phy, RegisterImage& image, int selected_option);

}  // namespace phylab
