/*
 * Strict and binary conversions layered on the lenient helpers of hex_text.
 */
#include "util/strict_conversions.h"

#include "util/hex_text.h"

namespace phylab {

std::optional<int32_t> hex_to_long_strict(std::string_view text) {
  // Only 1 to 8 hex digits, with no prefix or blanks, reach hex_to_long, so "FFFFFFFF" gives -1
  // while "12G4" gives no value.
  if (text.empty() || text.size() > 8) return std::nullopt;
  for (char c : text) {
    bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!ok) return std::nullopt;
  }
  return hex_to_long(text);
}

// The rightmost character is bit 0 and any character other than '1' counts as 0; characters more
// than 32 places from the right are ignored. "101" gives 5.
int32_t binary_text_to_long(std::string_view text) {
  uint32_t sum = 0;
  const size_t len = text.size();
  for (size_t p = 1; p <= len; ++p) {
    size_t shift = len - p;
    if (text[p - 1] == '1' && shift < 32) sum |= uint32_t{1} << shift;
  }
  return static_cast<int32_t>(sum);
}

std::string BinToHex(std::string_view text) {
  const size_t len = text.size();
  uint64_t sum = 0;
  for (size_t p = len; p >= 1; --p) {
    char c = text[p - 1];
    if (c != '0' && c != '1') return {};  // "Invalid Input"
    if (c == '1') {
      size_t shift = len - p;
      // Bit 31 and above are refused, so at most 31 significant bits are accepted.
      if (shift >= 31) return {};  // does not fit a signed 32-bit value
      sum += uint64_t{1} << shift;
    }
  }
  return to_hex(static_cast<int64_t>(sum));
}

}  // namespace phylab
