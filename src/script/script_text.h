// Word and number rules shared by the script engine and the shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/terminal_text.h"  // printable_text, for the messages that quote a line

namespace phylab {

// Blanks (spaces only, not tabs) removed at both ends.
std::string trim_blanks(std::string_view text);
bool is_blank(std::string_view text);
std::string to_lower_ascii(std::string_view text);

// Cut at every `separator`; empty pieces are kept ("a  b" gives "a", "", "b").
// An empty text gives no piece.
std::vector<std::string> split_keep_empty(std::string_view text, char separator);
// Cut at blanks; empty pieces are dropped.
std::vector<std::string> split_words(std::string_view text);

// 1 to 8 hexadecimal digits, with or without "0x", and nothing else
// (read_typed_hex).
bool is_hex_valid(std::string_view word);
// The value of a hex-valid word as a signed 32-bit number (eight F digits
// read as -1); 0 for a word that is not hex-valid.
int32_t hex_word_value(std::string_view word);

// The leading decimal number of the text: optional sign, digits, optional
// fraction, optional exponent ("10" -> 10, "1e3" -> 1000, "1A" -> 1); 0 when
// the text does not start with one.
double decimal_value(std::string_view text);

// The whole text is one decimal number (sign, digits, fraction, exponent).
bool is_decimal_number(std::string_view text);

// A number rounded half to even and held inside the range of the target type,
// so an absurd figure such as 9e99 never overflows.
int32_t clamp_to_int32(double value);
int16_t clamp_to_int16(double value);
uint32_t clamp_to_uint32(double value);

// The shell's reading of a word: a hex number as read_typed_hex takes it
// ("1f", "0x1F"); a word of at most four digits whose value has bit 15 set
// reads as a negative 16-bit number ("8000" -> -32768).  No value for a word
// that is not wholly a hex number ("zz", "0x", "12G4").
std::optional<int32_t> shell_hex(std::string_view word);

}  // namespace phylab
