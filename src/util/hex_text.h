// Hex and binary text helpers used by every layer (module GeneralFunc).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace phylab {

// Lenient hex parse: blanks, tabs and line breaks are removed, digits are read
// up to the first non-hex character.  The low 32 bits of the digits are kept
// and reinterpreted as signed ("FFFFFFFF" -> -1, "12G4" -> 0x12, "" -> 0).
int32_t hex_to_long(std::string_view text);

// Binary text of `value` with bits last_bit..0, most significant first.  A
// last bit index of 0 picks 7, 15 or 30 from the magnitude of the value.
std::string to_binary_text(double value, int16_t last_bit);

// ln x / ln 2 and ln x / ln 10; no value for x <= 0.
std::optional<double> log_base2(double x);
std::optional<double> log_base10(double x);

// Platform hex rendering: upper case, no prefix, no leading zeros.  Negative
// values render as their 32-bit two's complement.
std::string to_hex(int64_t value);

// Round half to even, as the board code does for fractional values.  Values
// beyond the 64-bit range saturate; NaN gives 0.
int64_t round_half_even(double value);

// Width code of the board frame: log2 of the byte count, rounded half to even;
// a count of 0 or less gives 0.
uint8_t width_code(int byte_count);

}  // namespace phylab
