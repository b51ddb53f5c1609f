// The hex and number helpers on any text and any value, with the round trips
// that must hold between them.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "util/hex_text.h"
#include "util/strict_conversions.h"

using namespace phylab;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

void texts(const std::string& text) {
  // Lenient and strict parses agree wherever the strict one gives a value,
  // and the value renders back to text that parses to the same value.
  const int32_t lenient = hex_to_long(text);
  check(hex_to_long(to_hex(lenient)) == lenient);
  check(hex_to_long_strict(to_hex(lenient)) == lenient);
  if (const auto strict = hex_to_long_strict(text)) {
    check(*strict == lenient);
    check(!text.empty() && text.size() <= 8);
    for (char c : text) check(is_hex_digit(c));
  }

  // Binary text: a rendering exists exactly for texts of 0 and 1 that fit,
  // and it is the hex of the counted value.
  const int32_t counted = binary_text_to_long(text);
  const std::string hex = BinToHex(text);
  if (!hex.empty()) {
    check(hex_to_long_strict(hex) == counted);
    check(counted >= 0);
  }
}

void values(int64_t value, double real, int16_t last_bit) {
  // to_hex renders the low 32 bits of negative values and parses back.
  const std::string hex = to_hex(value);
  if (value >= 0 && value <= UINT32_MAX) check(static_cast<uint32_t>(hex_to_long(hex)) == value);

  // A value of up to 31 bits survives binary text and back.
  const int64_t small = value & 0x7FFFFFFF;
  check(binary_text_to_long(to_binary_text(static_cast<double>(small), 30)) == small);

  const std::string bits = to_binary_text(real, last_bit);
  if (last_bit > 0) check(bits.size() == static_cast<size_t>(last_bit) + 1);
  for (char c : bits) check(c == '0' || c == '1');

  if (const auto l = log_base2(real)) check(real > 0 && !std::isnan(*l));
  (void)log_base10(real);
  (void)width_code(static_cast<int>(value));
  (void)round_half_even(real);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  const int64_t value = static_cast<int64_t>(static_cast<uint64_t>(in.u32()) << 32 | in.u32());
  double real = 0;
  const uint64_t raw = static_cast<uint64_t>(in.u32()) << 32 | in.u32();
  std::memcpy(&real, &raw, sizeof real);
  const int16_t last_bit = static_cast<int16_t>(in.u16() % 80);
  values(value, real, last_bit);
  texts(in.rest());
  return 0;
}
