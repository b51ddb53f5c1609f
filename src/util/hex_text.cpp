/*
 * Converts between numbers and text: a lenient and a strict hex parser, half-to-even rounding that
 * saturates, binary and hex formatting, and base-2 and base-10 logarithms. to_binary_text and
 * width_code are built on round_half_even and log_base2.
 */
#include "util/hex_text.h"

#include <cmath>

namespace phylab {

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Lenient parse: blanks anywhere are skipped and reading stops at the first other non-hex
// character. So "1F zz" gives 31, "0x1F" stops at 'x' and gives 0, empty text gives 0, and
// "FFFFFFFF" gives -1.
int32_t hex_to_long(std::string_view text) {
  uint32_t value = 0;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
    int d = hex_digit(c);
    if (d < 0) break;
    value = (value << 4) | static_cast<uint32_t>(d);  // longer text keeps the low 32 bits
  }
  return static_cast<int32_t>(value);
}

bool has_hex_prefix(std::string_view text) {
  return text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
}

// Strict parse: only outer spaces and tabs are trimmed, then an optional 0x and 1 to max_digits
// hex digits. "0x00ff" with max 4 gives 255; "", "0x" and any max_digits above 8 give nullopt.
std::optional<uint32_t> read_typed_hex(std::string_view text, size_t max_digits) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (has_hex_prefix(text)) text.remove_prefix(2);
  if (text.empty() || text.size() > max_digits || max_digits > 8) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    const int d = hex_digit(c);
    if (d < 0) return std::nullopt;
    value = (value << 4) | static_cast<uint32_t>(d);
  }
  return value;
}

int64_t round_half_even(double value) {
  // A value past the 64-bit range (or NaN) has no such number: saturate, as
  // converting it would be undefined.
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable as a double, so anything at or above it saturates before the
  // conversion.
  if (value >= 9223372036854775807.0) return INT64_MAX;  // 2^63 as a double
  if (value <= -9223372036854775808.0) return INT64_MIN;
  // Halves go to the even neighbour: 2.5 gives 2 and 3.5 gives 4.
  return static_cast<int64_t>(std::nearbyint(value));  // default rounding mode is to nearest even
}

// A last_bit of 0 picks a width: 200 gives 7 (8 digits), 300 gives 15, and 70000 or any negative
// value gives 30. A negative value prints the digits of its absolute value, because q % 2 is -1
// for odd q; -5 ends in "101".
std::string to_binary_text(double value, int16_t last_bit) {
  if (last_bit == 0) {
    if (value > 255 && value <= 65535) last_bit = 15;
    else if (value > 65535 || value < 0) last_bit = 30;
    else last_bit = 7;
  }
  if (last_bit < 0) return {};
  const int64_t v = round_half_even(value);
  std::string out(static_cast<size_t>(last_bit) + 1, '0');
  for (int i = 0; i <= last_bit; ++i) {
    // From bit 63 on the shift would overflow, so those digits are written as 0.
    int64_t q = i < 63 ? v / (int64_t{1} << i) : 0;  // truncates toward zero
    int64_t digit = q % 2;
    out[static_cast<size_t>(last_bit - i)] = digit != 0 ? '1' : '0';
  }
  return out;
}

std::optional<double> log_base2(double x) {
  if (!(x > 0)) return std::nullopt;
  return std::log(x) / std::log(2.0);
}

std::optional<double> log_base10(double x) {
  if (!(x > 0)) return std::nullopt;
  return std::log(x) / std::log(10.0);
}

std::string to_hex(int64_t value) {
  static const char digits[] = "0123456789ABCDEF";
  // A negative value shows as its low 32 bits in two's complement (-1 gives "FFFFFFFF"); a
  // non-negative value keeps all 64 bits.
  uint64_t v = value < 0 ? static_cast<uint32_t>(static_cast<int32_t>(value)) : static_cast<uint64_t>(value);
  if (v == 0) return "0";
  std::string out;
  while (v != 0) {
    out.insert(out.begin(), digits[v & 0xF]);
    v >>= 4;
  }
  return out;
}

// Rounded log2 of the count: 8 gives 3, 3 (1.58) gives 2, 6 (2.58) gives 3. Both 1 and a count of
// zero or less give 0.
uint8_t width_code(int byte_count) {
  auto l = log_base2(byte_count);
  return l ? static_cast<uint8_t>(round_half_even(*l)) : 0;
}

}  // namespace phylab
