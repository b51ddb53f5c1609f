// The register list as a whole: its fields decoded with the list's own bit
// names, a dump of every direct register kept in a text file, writing a
// saved dump back to the PHY, and comparing the PHY with one.  Work that
// changes the PHY (the report) saves the same writable bits in memory and
// puts them back in the same order when it ends.
//
// Dump file: plain text, one register a line, "ADDRESS NAME VALUE" with the
// address and value in hex ("0x01 BMSR 0x796D"); "unread" stands for a value
// that could not be read.  Blank lines and text after '#' are ignored.  The
// name must be the register map's name at that address, so a file made for
// another layout is refused instead of written into the wrong registers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "registers/register_access.h"

namespace phylab {

// ---- Fields ----

// Consecutive bits of one register that share a name in the register map
// ("PS Modes[1]", "PS Modes[0]" form the field "PS Modes", bits 13:12).  This
// is the one decoder of register values: the command line, the report and
// the dump diff all take their fields from it.
struct RegisterField {
  int high = 0;
  int low = 0;
  std::string name;
  // "RW", "RO" or "SRW"; a field whose bits differ joins them high bit
  // first ("RW/RO": PHYCR's LED CFG).
  std::string access;
  uint16_t mask() const;
  unsigned value_of(uint16_t register_value) const;
  // "15" or "13:12"
  std::string bits_text() const;
};

// The fields of direct register `address`, bit 15 first; empty for an
// address outside 0..31.
std::vector<RegisterField> register_fields(int address);

// The value of the field `name` of direct register `address` in `value`;
// none when the register has no field of that name.
std::optional<unsigned> register_field_value(int address, std::string_view name, uint16_t value);

// Bits of a direct register a write can change (RW and SRW).
uint16_t writable_mask(int address);

// Bits the program writes although the register map marks them read-only:
// BISCR bit 6, "Transmit in MII Loopback", which the loopback page's Update
// sets.  The map keeps its marks for the list; saving goes by what is written.
uint16_t program_written_bits(int address);

// The one rule for which bits of a direct register are kept: the writable
// bits and the bits the program writes.  A save (the report's in memory, the
// dump file's restore) puts these back and compares them.
uint16_t saved_bits(int address);

// A register as the user names it: a register map name in any case ("bmsr"),
// or an address in hex, with or without "0x" ("0x10", "1f", "155"), as the
// program writes addresses everywhere.  Names shared by several registers
// ("Reserved") are refused.  No value, with the reason in `error`, otherwise.
std::optional<uint16_t> find_register(std::string_view text, std::string* error);

// A 16-bit value typed in hex, with or without "0x"; no value otherwise.
std::optional<uint16_t> parse_register_value(std::string_view text);

// ---- Dump file ----

struct DumpEntry {
  uint16_t address = 0;
  std::optional<uint16_t> value;  // none: the register could not be read
};
using RegisterDump = std::vector<DumpEntry>;

std::string format_dump_file(const RegisterDump& dump);

struct DumpParse {
  bool ok = false;
  std::string error;  // "line N: ..." when not ok
  RegisterDump dump;  // in file order
};
DumpParse parse_dump_file(std::string_view text);

// ---- Restore ----

// The registers a restore writes, in the order it writes them: the strap
// and configuration registers first, then the advertisement, interrupt, LED,
// cable and test settings, the PRBS length and gap before the test control
// that starts it, and BMCR last, since it restarts or forces the link with
// everything else in place.  REGCR and ADDAR (the extended register window),
// CDCR (starts a cable test) and PHYRCR (resets the PHY) are never written,
// nor is any register without a writable bit.
const std::vector<uint16_t>& restore_order();

// Why a restore leaves direct register `address` alone, or empty when
// restore_order() holds it.
std::string restore_skip_reason(uint16_t address);

// Bits of a restored register that a restore never sets: BMCR's Reset.
uint16_t restore_value(uint16_t address, uint16_t saved);

// Bits compared after the write: saved_bits() except the ones that clear
// themselves (BMCR's Reset and Restart Auto-Negotiation).
uint16_t restore_check_mask(uint16_t address);

struct RestoreStep {
  uint16_t address = 0;
  uint16_t written = 0;
  bool write_ok = false;
  std::optional<uint16_t> read_back;  // none when the read failed
  // The read-back holds the written value in every checked bit.
  bool verified() const;
};

// Writes the dump's registers that restore_order() names, in that order,
// each followed by a read of the same register.  Registers missing from the
// dump or unread in it are skipped.
std::vector<RestoreStep> restore_register_dump(RegisterAccess& phy, const RegisterDump& saved);

// ---- Diff ----

struct FieldDifference {
  RegisterField field;
  unsigned saved = 0;
  unsigned now = 0;
};

struct DumpDifference {
  uint16_t address = 0;
  std::optional<uint16_t> saved;
  std::optional<uint16_t> now;
  std::vector<FieldDifference> fields;  // empty when a side is missing
};

// Each register of `saved` compared with the same register in `now`, field
// by field.  Registers that agree are left out; a register unread on either
// side is listed without fields.
std::vector<DumpDifference> diff_register_dumps(const RegisterDump& saved, const RegisterDump& now);

// ---- Snapshot ----
//
// The writable registers held in memory while work changes the PHY, and
// written back after it, so the PHY is left as it was found.  The direct
// registers are the ones a restore writes (restore_order()), each with the
// bits a restore checks; extended registers are saved whole.

struct SnapshotRegister {
  uint16_t address = 0;
  uint16_t writable_mask = 0;  // the bits that are saved, written back and compared
};

// restore_order() with each register's restore_check_mask().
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

// A register whose saved bits differ from what it holds now.
struct RegisterDifference {
  uint16_t address = 0;
  uint16_t saved = 0;
  bool read_ok = false;
  uint16_t now = 0;  // meaningful only when read_ok
};

// "0x00 saved 3100, now 7100" / "0x16 saved 0100, could not be read".
std::string describe_difference(const RegisterDifference& difference);

struct [[nodiscard]] RestoreOutcome {
  std::vector<uint16_t> failed_writes;
  // What still differs after the restore (read again).
  std::vector<RegisterDifference> differences;
  bool ok() const { return failed_writes.empty() && differences.empty(); }
};

// Writes back every saved register whose saved bits changed: extended
// registers first, then the direct ones in restore_order() (BMCR last, so
// loopback and power bits are settled before the link is let go), then
// reads everything again and compares.  Bits outside a register's saved
// bits keep what they hold now; writable bits that are not saved (BMCR's
// Reset and Restart Auto-Negotiation) are written 0.
RestoreOutcome restore_registers(RegisterAccess& phy, const RegisterSnapshot& snapshot);

// Reads the saved registers again and lists the ones that differ.
std::vector<RegisterDifference> compare_with_snapshot(RegisterAccess& phy, const RegisterSnapshot& snapshot);

}  // namespace phylab
