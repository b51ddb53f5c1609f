// Register image entries as a page's working copy of a register: read the
// register into its entry, edit characters of the entry (character 1 is bit
// 15, character 16 is bit 0), write the entry's value back.  Every write is
// so a read-modify-write of the whole register.
//
// A failed read leaves the entry as it was (the image remembers that it
// failed); a register holding 0xFFFF is a value like any other.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "registers/register_access.h"
#include "registers/register_image.h"

namespace phylab {

// Reads direct register `address` (0..31) and stores its binary text in the
// entry.  The 16-bit value, or nothing when the read failed.
std::optional<uint16_t> read_working_copy(RegisterAccess& phy, RegisterImage& image, int address);

// Writes the entry's 16-bit value to the register; 0, or -1 on failure.
int32_t write_working_copy(RegisterAccess& phy, const RegisterImage& image, int address);

// Bit `bit` (15..0) of the entry; false for a bit the entry does not hold.
bool entry_bit(const RegisterImage& image, int address, int bit);
// Sets bit `bit` of the entry.  An entry that is not 16 characters is first
// taken as its value.
void set_entry_bit(RegisterImage& image, int address, int bit, bool value);
// Replaces the bits from `high_bit` down with the characters of `bits`
// ("110": bit high_bit = 1, high_bit - 1 = 1, high_bit - 2 = 0).
void set_entry_field(RegisterImage& image, int address, int high_bit, std::string_view bits);

}  // namespace phylab
