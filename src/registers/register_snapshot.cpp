#include "registers/register_snapshot.h"

#include <algorithm>
#include <cstdio>

#include "registers/register_map.h"

namespace phylab {

namespace {

constexpr uint16_t kRegcr = 0x0D;
constexpr uint16_t kAddar = 0x0E;
constexpr uint16_t kBmcr = 0x00;

// Bits that start something when written with 1: never saved or written back.
struct ActionBits {
  uint16_t address;
  uint16_t mask;
};
constexpr ActionBits kActionBits[] = {
    {0x00, 0x8200},  // BMCR reset, restart auto-negotiation
    {0x1E, 0x8000},  // CDCR diagnostic start
    {0x1F, 0xC000},  // PHYRCR software reset, software restart
};

uint16_t action_mask(uint16_t address) {
  for (const ActionBits& a : kActionBits) {
    if (a.address == address) return a.mask;
  }
  return 0;
}

bool writable_access(const std::string& access) { return access == "RW" || access == "SRW"; }

// One read with its outcome.
using Reading = RegisterRead;
Reading read_register(RegisterAccess& phy, uint16_t address) { return phy.read(address); }

std::string hex4(uint16_t value) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value));
  return buf;
}

}  // namespace

const std::vector<SnapshotRegister>& writable_direct_registers() {
  static const std::vector<SnapshotRegister> table = [] {
    std::vector<SnapshotRegister> out;
    for (const RegisterRecord& reg : register_map()) {
      const auto address = static_cast<uint16_t>(reg.address);
      if (address == kRegcr || address == kAddar) continue;
      uint16_t mask = 0;
      for (const BitRecord& bit : reg.bits) {
        if (writable_access(bit.access)) mask = static_cast<uint16_t>(mask | (1U << bit.bit));
      }
      mask = static_cast<uint16_t>(mask & ~action_mask(address));
      if (mask != 0) out.push_back({address, mask});
    }
    return out;
  }();
  return table;
}

RegisterSnapshot save_registers(RegisterAccess& phy, std::span<const SnapshotRegister> which) {
  RegisterSnapshot snapshot;
  for (const SnapshotRegister& where : which) {
    const Reading r = read_register(phy, where.address);
    if (r.ok) {
      snapshot.registers.push_back({where, r.value});
    } else {
      snapshot.unreadable.push_back(where.address);
    }
  }
  return snapshot;
}

std::string register_address_text(uint16_t address) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(address));
  return buf;
}

std::string describe_difference(const RegisterDifference& d) {
  std::string text = register_address_text(d.address) + " saved " + hex4(d.saved);
  return text + (d.read_ok ? ", now " + hex4(d.now) : ", could not be read");
}

std::vector<RegisterDifference> compare_with_snapshot(RegisterAccess& phy, const RegisterSnapshot& snapshot) {
  std::vector<RegisterDifference> out;
  for (const SavedRegister& saved : snapshot.registers) {
    const uint16_t mask = saved.where.writable_mask;
    const Reading r = read_register(phy, saved.where.address);
    if (!r.ok || ((r.value ^ saved.value) & mask) != 0) {
      out.push_back({saved.where.address, saved.value, r.ok, r.ok ? r.value : uint16_t{0}});
    }
  }
  return out;
}

RestoreOutcome restore_registers(RegisterAccess& phy, const RegisterSnapshot& snapshot) {
  std::vector<const SavedRegister*> order;
  for (const SavedRegister& saved : snapshot.registers) order.push_back(&saved);
  // Extended first, then direct by address, BMCR last.
  auto rank = [](const SavedRegister* s) {
    const uint16_t a = s->where.address;
    if (a >= 0x20) return 0;
    return a == kBmcr ? 2 : 1;
  };
  std::stable_sort(order.begin(), order.end(), [&](const SavedRegister* x, const SavedRegister* y) {
    if (rank(x) != rank(y)) return rank(x) < rank(y);
    return rank(x) == 1 && x->where.address < y->where.address;
  });

  RestoreOutcome outcome;
  for (const SavedRegister* saved : order) {
    const uint16_t address = saved->where.address;
    const uint16_t mask = saved->where.writable_mask;
    const Reading now = read_register(phy, address);
    // A register written back with the value it holds would restart nothing,
    // but it costs a transaction; only changed ones are written.
    if (now.ok && ((now.value ^ saved->value) & mask) == 0) continue;
    // Bits outside the mask keep what they hold now (or what was saved, when
    // the register cannot be read); action bits are always written 0.
    const uint16_t base = now.ok ? now.value : saved->value;
    auto value = static_cast<uint16_t>((base & ~mask) | (saved->value & mask));
    value = static_cast<uint16_t>(value & ~action_mask(address));
    if (!phy.write(address, value)) outcome.failed_writes.push_back(address);
  }
  outcome.differences = compare_with_snapshot(phy, snapshot);
  return outcome;
}

}  // namespace phylab
