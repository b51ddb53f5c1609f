/*
 * Wraps another RegisterAccess and forwards each read and write unchanged, appending one record
 * per access in call order. The query methods only scan that list, so they reflect the accesses
 * since construction or the last clear. The free helpers format addresses and values for display,
 * and take a direct register's name from the register map.
 */
#include "registers/register_trace.h"

#include <algorithm>
#include <cstdio>

#include "registers/register_map.h"

namespace phylab {

RegisterRead RegisterTrace::read(uint16_t address) {
  const RegisterRead result = inner_.read(address);
  // A failed read is recorded with value 0, so read_value checks ok before using the value.
  records_.push_back({false, address, result.ok, result.ok ? result.value : uint16_t{0}});
  return result;
}

bool RegisterTrace::write(uint16_t address, uint16_t value) {
  const bool ok = inner_.write(address, value);
  // The sent value is kept even when the write failed.
  records_.push_back({true, address, ok, value});
  return ok;
}

const RegisterAccessRecord* RegisterTrace::last_read(uint16_t address) const {
  // Scanning from the end finds the newest read, skipping writes to the same address.
  for (auto it = records_.rbegin(); it != records_.rend(); ++it) {
    if (!it->write && it->address == address) return &*it;
  }
  return nullptr;
}

std::optional<uint16_t> RegisterTrace::read_value(uint16_t address) const {
  const RegisterAccessRecord* record = last_read(address);
  if (!record || !record->ok) return std::nullopt;
  return record->value;
}

std::vector<uint16_t> RegisterTrace::addresses_read() const {
  std::vector<uint16_t> out;
  for (const RegisterAccessRecord& r : records_) {
    // The linear search keeps only the first occurrence, which preserves first-read order.
    if (!r.write && std::find(out.begin(), out.end(), r.address) == out.end()) out.push_back(r.address);
  }
  return out;
}

bool RegisterTrace::any_failed() const {
  // Failed writes count as well as failed reads.
  return std::any_of(records_.begin(), records_.end(), [](const RegisterAccessRecord& r) { return !r.ok; });
}

std::string register_address_hex(uint16_t address) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, address < kDirectRegisterCount ? "0x%02X" : "0x%04X", address);
  return buffer;
}

std::string register_value_hex(uint16_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%04X", value);
  return buffer;
}

std::string register_display_name(uint16_t address) {
  // Addresses 0x0C, 0x0F and 0x1D all give "Reserved", so the name alone does not identify a
  // register.
  if (address < kDirectRegisterCount) return register_map()[address].name;
  return register_address_hex(address);
}

}  // namespace phylab
