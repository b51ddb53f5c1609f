// The program-wide choice of how PHY registers are reached.  The program owns
// one instance; the set-up sequence fills it and the pages read it.
#pragma once

#include <cstdint>

namespace phylab {

inline constexpr int16_t kCoreDut = 0;
inline constexpr int16_t kCoreTs = 1;

struct PhySelections {
  // Board core for the board path: kCoreDut or kCoreTs.
  int16_t selected_core = kCoreDut;
  // Set when the chassis set-up runs, and never cleared.
  bool smartbits_path = false;
  // MII address of the PHY on the chassis port; -1 until found or when the
  // search failed (every chassis read then answers -1).
  int16_t smartbits_mii_address = -1;
  // Slot 1..4 of the chassis port.  4 is the set-up's choice when no slot is
  // picked, so it is also the value before the set-up runs.
  int16_t smartbits_slot = 4;

  // The library numbers slots from zero.
  int32_t smartbits_library_slot() const { return smartbits_slot - 1; }
};

}  // namespace phylab
