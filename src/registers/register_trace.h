// A RegisterAccess that passes every access on unchanged and remembers it:
// the raw values a page operation read and wrote, in order, with which ones
// failed.  The command line and the report wrap the program's access in one
// around a page operation, so they can show the raw registers beside the
// page's texts without a second read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "registers/register_access.h"

namespace phylab {

struct RegisterAccessRecord {
  bool write = false;
  uint16_t address = 0;
  bool ok = false;
  uint16_t value = 0;  // read: what came back (when ok); write: what was sent
};

class RegisterTrace final : public RegisterAccess {
 public:
  explicit RegisterTrace(RegisterAccess& inner) : inner_(inner) {}

  RegisterRead read(uint16_t address) override;
  bool write(uint16_t address, uint16_t value) override;

  const std::vector<RegisterAccessRecord>& records() const { return records_; }
  void clear() { records_.clear(); }

  // The last read of `address`: the record, or nothing when it was not read.
  const RegisterAccessRecord* last_read(uint16_t address) const;
  // Its value, or nothing when the last read failed or there was none.
  std::optional<uint16_t> read_value(uint16_t address) const;
  // Every address read, once each, in the order of their first read.
  std::vector<uint16_t> addresses_read() const;
  bool any_failed() const;

 private:
  RegisterAccess& inner_;
  std::vector<RegisterAccessRecord> records_;
};

// The name of a direct register in the register map ("BMSR"); for an
// extended register, its address as "0x0155".
std::string register_display_name(uint16_t address);
// "0x10" for a direct register, "0x0155" for an extended one.
std::string register_address_hex(uint16_t address);
// A 16-bit value as "0x0015".
std::string register_value_hex(uint16_t value);

}  // namespace phylab
