/*
 * Word and number reading shared by the script engine and the shell: blank-only trimming and
 * splitting, hexadecimal words through read_typed_hex, and decimal numbers. A hand-written scanner
 * finds how far a decimal number reaches, and from_chars converts exactly those characters.
 * Clamping rounds half to even only inside the target type's range. shell_hex adds the shell's own
 * rule that a short word with bit 15 set reads as a negative 16-bit value.
 */
#include "script/script_text.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "util/hex_text.h"

namespace phylab {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length of the decimal number at the start of `text`, 0 when there is none.
size_t decimal_prefix(std::string_view text) {
  // Worked example: "-1.5e3x" takes the sign, three digits around the point and the exponent "e3",
  // so the result is 6 and the 'x' is left out.
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  // A lone sign or point, such as "+" or "-.", has no digit, so it is no number; the exponent is
  // only looked at after digits.
  if (digits == 0) return 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    size_t exp_digits = 0;
    while (j < text.size() && is_digit(text[j])) ++j, ++exp_digits;
    // An 'e' with no digit after it, as in "2e" or "2e+", stays outside the prefix, so "2e" reads
    // as 2.
    if (exp_digits > 0) i = j;
  }
  return i;
}

template <typename T>
T clamp_round(double value) {
  // NaN fails both comparisons below, so it is caught first; infinities land on the bounds. The
  // int32 and uint32 bounds are exact doubles, so rounding runs only strictly inside the range,
  // where the cast cannot overflow: -0.4 as uint32 meets lo = 0 and gives 0, and 2.5 rounds to 2.
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(round_half_even(value));
}

}  // namespace

std::string trim_blanks(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && text[b] == ' ') ++b;
  while (e > b && text[e - 1] == ' ') --e;
  return std::string(text.substr(b, e - b));
}

bool is_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }

std::string to_lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::vector<std::string> split_keep_empty(std::string_view text, char separator) {
  std::vector<std::string> pieces;
  if (text.empty()) return pieces;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    if (at == std::string_view::npos) {
      pieces.emplace_back(text.substr(start));
      return pieces;
    }
    pieces.emplace_back(text.substr(start, at - start));
    // A separator at the very end leaves start at the text's size, so "a," gives "a" and then an
    // empty piece.
    start = at + 1;
  }
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  for (auto& piece : split_keep_empty(text, ' '))
    if (!piece.empty()) words.push_back(std::move(piece));
  return words;
}

bool is_hex_valid(std::string_view word) { return read_typed_hex(word).has_value(); }

int32_t hex_word_value(std::string_view word) { return static_cast<int32_t>(read_typed_hex(word).value_or(0)); }

double decimal_value(std::string_view text) {
  size_t n = decimal_prefix(text);
  if (n == 0) return 0;
  // from_chars reads the same digits whatever the locale (strtod would stop
  // at the point in a German window); it takes no '+'.
  if (text.front() == '+') text.remove_prefix(1), --n;
  const std::string_view number = text.substr(0, n);
  double value = 0;
  // On out_of_range, from_chars leaves value as it was, so the result is set by hand below.
  if (std::from_chars(number.data(), number.data() + n, value).ec == std::errc::result_out_of_range) {
    // Beyond a double, as strtod reads it: a huge number or none at all.
    const size_t e = number.find_first_of("eE");
    // Only an exponent with an explicit '-' counts as tiny: "1e-999" gives 0, while "-1e999" gives
    // minus infinity.
    const bool tiny = e != std::string_view::npos && e + 1 < n && number[e + 1] == '-';
    value = tiny ? 0.0 : HUGE_VAL;
    if (number.front() == '-') value = -value;
  }
  return value;
}

// "1e" is not a number here: its prefix covers one character of two.
bool is_decimal_number(std::string_view text) { return !text.empty() && decimal_prefix(text) == text.size(); }

int32_t clamp_to_int32(double value) { return clamp_round<int32_t>(value); }
int16_t clamp_to_int16(double value) { return clamp_round<int16_t>(value); }
uint32_t clamp_to_uint32(double value) { return clamp_round<uint32_t>(value); }

std::optional<int32_t> shell_hex(std::string_view word) {
  const std::optional<uint32_t> value = read_typed_hex(word);
  if (!value) return std::nullopt;
  // Digits as typed, without the prefix and the blanks around them.
  const size_t first = word.find_first_not_of(" \t");
  const std::string_view number = word.substr(first, word.find_last_not_of(" \t") - first + 1);
  // "0x8000" has four digits, so 32768 becomes 32768 - 65536 = -32768; "08000" has five and stays
  // 32768; "FFFF" gives -1.
  const size_t digits = number.size() - (has_hex_prefix(number) ? 2 : 0);
  if (digits <= 4 && (*value & 0x8000u) != 0) return static_cast<int32_t>(*value) - 0x10000;
  return static_cast<int32_t>(*value);
}

}  // namespace phylab
