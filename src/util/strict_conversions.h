// Strict conversions between binary text, hex text and numbers (module GeneralFunc_2).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace phylab {

// One to eight hex digits and nothing else; no value is a conversion error.
std::optional<int32_t> hex_to_long_strict(std::string_view text);

// Sum of 2^(len - p) over the "1" characters; anything else counts as 0.
int32_t binary_text_to_long(std::string_view text);

// Hex rendering of a text of "0" and "1"; empty text for any other character
// or a value that does not fit a signed 32-bit number.  "" gives "0".
std::string BinToHex(std::string_view text);

}  // namespace phylab
