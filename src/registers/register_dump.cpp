/*
 * Decodes direct registers into named fields from the register map, writes and parses the text
 * dump file, writes a dump back to the PHY, diffs two dumps, and keeps an in-memory snapshot that
 * is put back after work. The fields, writable_mask(), saved_bits() and restore_check_mask() all
 * derive from the same map, so the diff, the restore check and the snapshot agree on which bits
 * count. Both write-back paths follow restore_order(), BMCR last; the snapshot path also writes
 * extended registers first and skips registers whose saved bits are unchanged.
 */
#include "registers/register_dump.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "phy/register_addresses.h"
#include "registers/register_map.h"
#include "registers/register_trace.h"
#include "util/hex_text.h"

namespace phylab {

namespace {

// Written for, and matched on, a value that could not be read; the parse compares it exactly, case
// included.
constexpr const char* kUnread = "unread";

// "PS Modes[1]" -> "PS Modes"
std::string base_name(const std::string& name) {
  // Only a name ending in ']' is cut, at its last '['; a name with no '[' is returned whole.
  if (!name.empty() && name.back() == ']') {
    const size_t open = name.rfind('[');
    if (open != std::string::npos) return name.substr(0, open);
  }
  return name;
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> words(std::string_view line) {
  std::vector<std::string_view> out;
  while (true) {
    line = trim(line);
    if (line.empty()) return out;
    size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end]))) ++end;
    out.push_back(line.substr(0, end));
    line.remove_prefix(end);
  }
}

// The registers a restore writes, in order (see restore_order()).
constexpr uint16_t kRestoreOrder[] = {
    regs::kSwscr1, regs::kSwscr2, regs::kSwscr3,            // strap overrides
    regs::kAnar, regs::kAnnptr,
    regs::kPhyscr, regs::kMisr1, regs::kMisr2,
    regs::kRcsr, regs::kLedcr, regs::kPhycr, regs::k10BtScr,
    regs::kBicsr1, regs::kBicsr2,                           // PRBS gap and length
    regs::kBiscr,                                           // loopback and PRBS control
    regs::kBmcr,
};

}  // namespace

// ---- Fields ----

uint16_t RegisterField::mask() const {
  // Width high-low+1 ones shifted up to low: bits 13:12 give 0b11 << 12 = 0x3000; a full 15:0
  // field gives 0xFFFF.
  return static_cast<uint16_t>(((1u << (high - low + 1)) - 1u) << low);
}

unsigned RegisterField::value_of(uint16_t register_value) const { return (register_value & mask()) >> low; }

std::string RegisterField::bits_text() const {
  return high == low ? std::to_string(high) : std::to_string(high) + ":" + std::to_string(low);
}

std::vector<RegisterField> register_fields(int address) {
  std::vector<RegisterField> fields;
  if (address < 0 || address >= kDirectRegisterCount) return fields;
  // A bit joins the previous field only when its base name matches and it sits just below that
  // field's low bit, so the map's bits must come high bit first for 'PS Modes[1]' at 13 and 'PS
  // Modes[0]' at 12 to merge into 13:12.
  for (const BitRecord& bit : register_map()[static_cast<size_t>(address)].bits) {
    // "R" is how the list writes read-only on one bit; a field is read only.
    const std::string access = bit.access == "R" ? "RO" : bit.access;
    const std::string name = base_name(bit.name);
    if (!fields.empty() && fields.back().name == name && fields.back().low == bit.bit + 1) {
      RegisterField& field = fields.back();
      field.low = bit.bit;
      // Bits of one field with different access (PHYCR's LED CFG) keep both.
      if (field.access != access && field.access.find("/" + access) == std::string::npos) field.access += "/" + access;
    } else {
      fields.push_back({bit.bit, bit.bit, name, access});
    }
  }
  return fields;
}

std::optional<unsigned> register_field_value(int address, std::string_view name, uint16_t value) {
  for (const RegisterField& field : register_fields(address)) {
    if (field.name == name) return field.value_of(value);
  }
  return std::nullopt;
}

uint16_t writable_mask(int address) {
  uint16_t mask = 0;
  if (address < 0 || address >= kDirectRegisterCount) return mask;
  for (const BitRecord& bit : register_map()[static_cast<size_t>(address)].bits) {
    // Only RW and SRW bits count; every other access value is left out of the mask.
    if (bit.access == "RW" || bit.access == "SRW") mask = static_cast<uint16_t>(mask | (1u << bit.bit));
  }
  return mask;
}

uint16_t program_written_bits(int address) {
  return address == regs::kBiscr ? regs::kBiscrTxInMiiLoopback : uint16_t{0};
}

uint16_t saved_bits(int address) { return static_cast<uint16_t>(writable_mask(address) | program_written_bits(address)); }

std::optional<uint16_t> find_register(std::string_view text, std::string* error) {
  auto fail = [&](std::string why) -> std::optional<uint16_t> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  text = trim(text);
  if (text.empty()) return fail("no register named");
  const std::string wanted = upper(text);
  // Every match is counted rather than stopping at the first, so a name shared by several
  // registers can be refused.
  int found = -1;
  int matches = 0;
  for (const RegisterRecord& reg : register_map()) {
    if (upper(reg.name) == wanted) {
      found = reg.address;
      ++matches;
    }
  }
  if (matches > 1) return fail("'" + std::string(text) + "' names several registers; give its address");
  if (matches == 1) return static_cast<uint16_t>(found);
  // Hex is tried only after no name matches, so text that is both a register name and valid hex
  // resolves to the named register.
  if (const auto address = read_typed_hex(text, 4)) return static_cast<uint16_t>(*address);
  return fail("'" + std::string(text) + "' is neither a register name (BMSR) nor an address in hex (0x01)");
}

std::optional<uint16_t> parse_register_value(std::string_view text) {
  const auto value = read_typed_hex(trim(text), 4);
  if (!value) return std::nullopt;
  return static_cast<uint16_t>(*value);
}

// ---- Dump file ----

std::string format_dump_file(const RegisterDump& dump) {
  std::string text =
      "# phylab register dump: ADDRESS NAME VALUE, one register a line, in hex;\n"
      "# \"unread\" is a register that could not be read.\n";
  for (const DumpEntry& entry : dump) {
    text += register_address_hex(entry.address) + " " + register_display_name(entry.address) + " " +
            (entry.value ? register_value_hex(*entry.value) : std::string(kUnread)) + "\n";
  }
  return text;
}

DumpParse parse_dump_file(std::string_view text) {
  DumpParse result;
  // A byte order mark some editors put first is no part of the first line.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  int line_number = 0;
  while (!text.empty()) {
    ++line_number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without '\n' is still read; the rest becomes empty and the loop ends.
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    // Text after '#' is dropped before splitting, so a comment-only line is skipped, though it
    // still advances line_number.
    if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    const std::vector<std::string_view> parts = words(line);
    if (parts.empty()) continue;

    // Any error clears the dump, so a caller never gets part of a dump alongside an error.
    auto fail = [&](const std::string& why) {
      result.error = "line " + std::to_string(line_number) + ": " + why;
      result.dump.clear();
      return result;
    };
    if (parts.size() != 3) return fail("expected ADDRESS NAME VALUE, got '" + std::string(trim(line)) + "'");
    const auto address = read_typed_hex(parts[0], 2);
    // Only direct register addresses pass, which keeps the register_map index below in range.
    if (!address || *address >= static_cast<uint32_t>(kDirectRegisterCount))
      return fail("'" + std::string(parts[0]) + "' is not a register address from 0x00 to 0x1F");
    const std::string& name = register_map()[*address].name;
    // The name is checked against the map at that address in any case: '0x01 bmsr 0x796D' passes,
    // '0x01 BMCR 0x796D' is refused.
    if (upper(parts[1]) != upper(name))
      return fail("register " + register_address_hex(static_cast<uint16_t>(*address)) + " is " + name + ", not " +
                  std::string(parts[1]));
    DumpEntry entry{static_cast<uint16_t>(*address), std::nullopt};
    if (parts[2] != kUnread) {
      entry.value = parse_register_value(parts[2]);
      if (!entry.value) return fail("'" + std::string(parts[2]) + "' is not a 16-bit value in hex (0x796D)");
    }
    for (const DumpEntry& earlier : result.dump) {
      if (earlier.address == entry.address) return fail("register " + name + " appears twice");
    }
    result.dump.push_back(entry);
  }
  // A file holding only blank and comment lines is an error rather than an empty dump.
  if (result.dump.empty()) {
    result.error = "no register in the file";
    return result;
  }
  result.ok = true;
  return result;
}

// ---- Restore ----

const std::vector<uint16_t>& restore_order() {
  static const std::vector<uint16_t> order(std::begin(kRestoreOrder), std::end(kRestoreOrder));
  return order;
}

std::string restore_skip_reason(uint16_t address) {
  const auto& order = restore_order();
  // A listed register has no skip reason; of the unlisted ones, any address the switch does not
  // name is put down to having no writable bit.
  if (std::find(order.begin(), order.end(), address) != order.end()) return {};
  switch (address) {
    case regs::kRegcr:
    case regs::kAddar:
      return "the extended register window";
    case regs::kCdcr:
      return "writing it starts a cable test";
    case regs::kPhyrcr:
      return "writing it resets the PHY";
    default:
      return "no writable bit";
  }
}

uint16_t restore_value(uint16_t address, uint16_t saved) {
  // Reset is cleared so writing back a BMCR saved with Reset set does not reset the PHY.
  return address == regs::kBmcr ? static_cast<uint16_t>(saved & ~regs::kBmcrReset) : saved;
}

uint16_t restore_check_mask(uint16_t address) {
  uint16_t mask = saved_bits(address);
  // These bits clear themselves after the write, so comparing them would report a mismatch after
  // every good restore.
  if (address == regs::kBmcr) mask = static_cast<uint16_t>(mask & ~(regs::kBmcrReset | regs::kBmcrRestartAn));
  return mask;
}

bool RestoreStep::verified() const {
  if (!write_ok || !read_back) return false;
  const uint16_t mask = restore_check_mask(address);
  return (*read_back & mask) == (written & mask);
}

std::vector<RestoreStep> restore_register_dump(RegisterAccess& phy, const RegisterDump& saved) {
  std::vector<RestoreStep> steps;
  for (uint16_t address : restore_order()) {
    // A linear search per listed register; the parse refuses duplicates, so at most one entry
    // matches.
    const auto entry = std::find_if(saved.begin(), saved.end(), [&](const DumpEntry& e) { return e.address == address; });
    if (entry == saved.end() || !entry->value) continue;
    RestoreStep step;
    step.address = address;
    step.written = restore_value(address, *entry->value);
    // The read follows even a failed write, so the step still records what the register holds.
    step.write_ok = phy.write(address, step.written);
    const RegisterRead back = phy.read(address);
    if (back.ok) step.read_back = back.value;
    steps.push_back(step);
  }
  return steps;
}

// ---- Diff ----

std::vector<DumpDifference> diff_register_dumps(const RegisterDump& saved, const RegisterDump& now) {
  std::vector<DumpDifference> out;
  for (const DumpEntry& old_entry : saved) {
    const auto match =
        std::find_if(now.begin(), now.end(), [&](const DumpEntry& e) { return e.address == old_entry.address; });
    DumpDifference difference;
    difference.address = old_entry.address;
    difference.saved = old_entry.value;
    // A register missing from now keeps now empty and is listed without fields, as an unread one
    // is.
    if (match != now.end()) difference.now = match->value;
    if (difference.saved && difference.now) {
      // Equal values drop the register; otherwise only the fields whose value changed are kept.
      if (*difference.saved == *difference.now) continue;
      for (const RegisterField& field : register_fields(old_entry.address)) {
        const unsigned before = field.value_of(*difference.saved);
        const unsigned after = field.value_of(*difference.now);
        if (before != after) difference.fields.push_back({field, before, after});
      }
    }
    out.push_back(std::move(difference));
  }
  return out;
}

// ---- Snapshot ----

namespace {

std::string hex4(uint16_t value) {
  char buf[8];
  // Four upper-case hex digits with no "0x": 0x3100 becomes "3100".
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
  return buf;
}

// Position in the write-back: extended registers first, then restore_order().
size_t restore_rank(uint16_t address) {
  // Rank 0 for every extended address puts them ahead of every direct one; a direct address not in
  // the order ranks 1 + its size, last.
  if (address >= kDirectRegisterCount) return 0;
  const auto& order = restore_order();
  return 1 + static_cast<size_t>(std::find(order.begin(), order.end(), address) - order.begin());
}

}  // namespace

const std::vector<SnapshotRegister>& writable_direct_registers() {
  static const std::vector<SnapshotRegister> table = [] {
    std::vector<SnapshotRegister> out;
    // Each entry keeps restore_check_mask() bits, so BMCR's self-clearing bits are neither saved
    // nor compared.
    for (uint16_t address : restore_order()) out.push_back({address, restore_check_mask(address)});
    return out;
  }();
  return table;
}

RegisterSnapshot save_registers(RegisterAccess& phy, std::span<const SnapshotRegister> which) {
  RegisterSnapshot snapshot;
  for (const SnapshotRegister& where : which) {
    const RegisterRead r = phy.read(where.address);
    if (r.ok) {
      snapshot.registers.push_back({where, r.value});
    } else {
      snapshot.unreadable.push_back(where.address);
    }
  }
  return snapshot;
}

std::string describe_difference(const RegisterDifference& d) {
  std::string text = register_address_hex(d.address) + " saved " + hex4(d.saved);
  return text + (d.read_ok ? ", now " + hex4(d.now) : ", could not be read");
}

std::vector<RegisterDifference> compare_with_snapshot(RegisterAccess& phy, const RegisterSnapshot& snapshot) {
  std::vector<RegisterDifference> out;
  for (const SavedRegister& saved : snapshot.registers) {
    const uint16_t mask = saved.where.writable_mask;
    const RegisterRead r = phy.read(saved.where.address);
    // XOR then mask keeps only the saved bits that differ: saved 0x3100, now 0x7100, mask 0x4000
    // gives 0x4000, a difference; a failed read always counts.
    if (!r.ok || ((r.value ^ saved.value) & mask) != 0) {
      out.push_back({saved.where.address, saved.value, r.ok, r.ok ? r.value : uint16_t{0}});
    }
  }
  return out;
}

RestoreOutcome restore_registers(RegisterAccess& phy, const RegisterSnapshot& snapshot) {
  std::vector<const SavedRegister*> order;
  for (const SavedRegister& saved : snapshot.registers) order.push_back(&saved);
  // stable_sort keeps snapshot order among equal ranks, so extended registers, all rank 0, are
  // written in the order they were saved.
  std::stable_sort(order.begin(), order.end(), [](const SavedRegister* x, const SavedRegister* y) {
    return restore_rank(x->where.address) < restore_rank(y->where.address);
  });

  RestoreOutcome outcome;
  for (const SavedRegister* saved : order) {
    const uint16_t address = saved->where.address;
    const uint16_t mask = saved->where.writable_mask;
    const RegisterRead now = phy.read(address);
    // Writing back the value a register holds would restart nothing, but
    // it costs a transaction; only changed ones are written.
    if (now.ok && ((now.value ^ saved->value) & mask) == 0) continue;
    // When the read fails, the saved value supplies the bits outside the mask.
    const uint16_t base = now.ok ? now.value : saved->value;
    const auto unsaved_writable = static_cast<uint16_t>(saved_bits(address) & ~mask);
    // Example: base 0x1140, saved 0x3100, mask 0x2000 gives (0x1140 & ~0x2000) | 0x2000 = 0x3140,
    // then writable bits outside the mask are cleared.
    const auto value = static_cast<uint16_t>(((base & ~mask) | (saved->value & mask)) & ~unsaved_writable);
    // A failed write is recorded and the loop goes on; the compare after it reads every saved
    // register again, written or not.
    if (!phy.write(address, value)) outcome.failed_writes.push_back(address);
  }
  outcome.differences = compare_with_snapshot(phy, snapshot);
  return outcome;
}

}  // namespace phylab
