// The PHY's writable registers saved before work that changes the PHY, and
// written back after it, so the PHY is left as it was found.
//
// Only the bits a user may write are saved and compared.  Left out: REGCR and
// ADDAR (they are the way to the extended registers, which every extended
// access moves) and the action bits (BMCR reset and restart, CDCR diagnostic
// start, PHYRCR reset and restart), whose writing would start something.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "registers/register_access.h"

namespace phylab {

struct SnapshotRegister {
  uint16_t address = 0;
  uint16_t writable_mask = 0;  // the bits that are saved, written back and compared
};

// The direct registers with writable bits, in address order, from the
// register map.
const std::vector<SnapshotRegister>& writable_direct_registers();

// An extended register (0x20 and up) saved as a whole.
inline SnapshotRegister whole_register(uint16_t address) { return {address, 0xFFFF}; }

struct SavedRegister {
  SnapshotRegister where;
  uint16_t value = 0;
};

struct RegisterSnapshot {
  std::vector<SavedRegister> registers;
  std::vector<uint16_t> unreadable;  // registers whose read failed (not saved)
  bool complete() const { return unreadable.empty(); }
};

// Reads every register of `which` in order.
RegisterSnapshot save_registers(RegisterAccess& phy, std::span<const SnapshotRegister> which);

// A register whose writable bits differ from the saved ones.
struct RegisterDifference {
  uint16_t address = 0;
  uint16_t saved = 0;
  bool read_ok = false;
  uint16_t now = 0;  // meaningful only when read_ok
};

// "0x1B", "0x170".
std::string register_address_text(uint16_t address);

// "0x00 saved 3100, now 7100" / "0x16 saved 0100, could not be read".
std::string describe_difference(const RegisterDifference& difference);

struct RestoreOutcome {
  std::vector<uint16_t> failed_writes;
  // What still differs after the restore (read again).
  std::vector<RegisterDifference> differences;
  bool ok() const { return failed_writes.empty() && differences.empty(); }
};

// Writes back every saved register whose writable bits changed: extended
// registers first, then the direct ones in address order with BMCR last (so
// loopback and power bits are settled before the link is let go), then
// reads everything again and compares.
RestoreOutcome restore_registers(RegisterAccess& phy, const RegisterSnapshot& snapshot);

// Reads the saved registers again and lists the ones that differ.
std::vector<RegisterDifference> compare_with_snapshot(RegisterAccess& phy, const RegisterSnapshot& snapshot);

}  // namespace phylab
