// The program-wide last-seen value of each direct register, kept as its
// 16-character binary text (bit 15 first).  Entries are empty until the
// register is first read.  The register list fills it; other pages use an
// entry as their working copy of a register.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "phy/register_read.h"
#include "registers/register_map.h"

namespace phylab {

class RegisterImage {
 public:
  // The entry of a direct register; empty for a register never read and for
  // an address outside 0..31.
  const std::string& entry(int address) const;
  // Replaces an entry; false (nothing stored) for an address outside 0..31.
  bool set_entry(int address, std::string text);

  // The entry as a value: an empty entry (or an address outside 0..31) is 0.
  int32_t value(int address) const;
  // Stores the low 16 bits of `value` as the entry.
  bool set_value(int address, int32_t value);

  // Keeps the outcome of a read of a direct register: a read that worked
  // becomes the entry; one that failed leaves the entry as it was and is
  // remembered until the next read of that register works.  False for an
  // address outside 0..31 and for a failed read.
  bool store_read(int address, const RegisterRead& read);
  // Whether the last read of the register failed.
  bool last_read_failed(int address) const;

 private:
  std::array<std::string, kDirectRegisterCount> entries_;
  std::array<bool, kDirectRegisterCount> read_failed_{};
};

// The 16-character binary text of the low 16 bits of a register value.
std::string register_text(int32_t value);

}  // namespace phylab
