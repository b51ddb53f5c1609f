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

// A hex number as a person types it or a script holds it: blanks and tabs
// around it allowed, an optional "0x" or "0X", then 1 to `max_digits` hex
// digits and nothing else.  No value for any other text ("zz", "0x", "12G4",
// "1 F", "", more digits than allowed), so a typo is refused instead of
// being read as another number.  Every front end reads typed addresses and
// values with this; hex_to_long stays for the texts the board and the
// program itself produce.
std::optional<uint32_t> read_typed_hex(std::string_view text, size_t max_digits = 8);

// The text starts with "0x" or "0X": it was meant as a hex number.
bool has_hex_prefix(std::string_view text);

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
