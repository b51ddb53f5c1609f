/*
 * Tests hex and binary text helpers. These are a lenient hex parser, a strict reader for typed hex
 * with an optional 0x prefix and a digit limit, and a strict one-to-eight-digit parser. Also
 * covered are binary text rendering and reading, base-2 and base-10 logs, width codes,
 * half-to-even rounding with saturation, and plain hex rendering. Expected values are int32 for
 * the lenient and strict parsers and optional uint32 for typed hex.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "util/hex_text.h"
#include "util/strict_conversions.h"

using namespace phylab;

// name becomes the generated test's suffix through the lambda at the end of the instantiation.
struct HexCase {
  const char* name;
  const char* text;
  int32_t value;
};

class HexToLong : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexToLong, ParsesLeniently) { EXPECT_EQ(hex_to_long(GetParam().text), GetParam().value); }

// The lenient parser skips blanks, tabs and newlines between digits and stops at the first other
// character, so "0x10" stops at x with 0. Only the low 32 bits are kept, so the value's last eight
// digits FFFFFFF1 give -15.
INSTANTIATE_TEST_SUITE_P(
    Texts, HexToLong,
    ::testing::Values(HexCase{"lower", "ffff", 65535}, HexCase{"upper", "FFFF", 65535},
                      HexCase{"sign_bit_16", "8000", 32768}, HexCase{"all_ones", "FFFFFFFF", -1},
                      HexCase{"min", "80000000", INT32_MIN}, HexCase{"stops_at_g", "12G4", 0x12},
                      HexCase{"blank_inside", "1 F", 0x1F}, HexCase{"tab_and_newline", "\t1\nF", 0x1F},
                      HexCase{"prefix_stops", "0x10", 0}, HexCase{"empty", "", 0},
                      HexCase{"leading_junk", "zz", 0},
                      // a user can type more than eight digits: the low 32 bits remain
                      HexCase{"nine_digits", "123456789", 0x23456789},
                      HexCase{"very_long", "FFFFFFFFFFFFFFFFFFFF1", -15}),
    [](const auto& info) { return std::string(info.param.name); });

// Typed hex: what a person or a script means, or nothing.
struct TypedHexCase {
  const char* name;
  const char* text;
  // Counts hex digits after any prefix. Leading zeros count too.
  size_t max_digits;
  std::optional<uint32_t> value;
};

class ReadTypedHex : public ::testing::TestWithParam<TypedHexCase> {};

TEST_P(ReadTypedHex, ReadsWholeNumbersOnly) {
  EXPECT_EQ(read_typed_hex(GetParam().text, GetParam().max_digits), GetParam().value);
}

// Blanks are allowed only around the whole text, and one 0x prefix in either case is allowed.
// Anything else is refused, as is a digit count above max_digits: nine digits against 8, five
// against 4.
INSTANTIATE_TEST_SUITE_P(
    Texts, ReadTypedHex,
    ::testing::Values(TypedHexCase{"plain", "4", 8, 4u}, TypedHexCase{"prefix", "0x4", 8, 4u},
                      TypedHexCase{"upper_prefix", "0X1e1", 8, 0x1E1u}, TypedHexCase{"prefix_16", "0x10", 8, 0x10u},
                      TypedHexCase{"blanks_around", " \t0x1F ", 8, 0x1Fu},
                      TypedHexCase{"eight_digits", "FFFFFFFF", 8, 0xFFFFFFFFu},
                      TypedHexCase{"prefix_and_eight", "0x80000000", 8, 0x80000000u},
                      TypedHexCase{"four_of_four", "0xffff", 4, 0xFFFFu},
                      TypedHexCase{"leading_zeros", "0x0000", 4, 0u},
                      // refused: not wholly one hex number
                      TypedHexCase{"letters", "zz", 8, std::nullopt}, TypedHexCase{"empty", "", 8, std::nullopt},
                      TypedHexCase{"blank_only", "  ", 8, std::nullopt},
                      TypedHexCase{"prefix_only", "0x", 8, std::nullopt},
                      TypedHexCase{"junk_after", "12G4", 8, std::nullopt},
                      TypedHexCase{"blank_inside", "1 F", 8, std::nullopt},
                      TypedHexCase{"two_prefixes", "0x0x4", 8, std::nullopt},
                      TypedHexCase{"sign", "-4", 8, std::nullopt},
                      TypedHexCase{"decimal_point", "1.5", 8, std::nullopt},
                      TypedHexCase{"nine_digits", "123456789", 8, std::nullopt},
                      TypedHexCase{"five_of_four", "0x10000", 4, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HasHexPrefix, BothCases) {
  EXPECT_TRUE(has_hex_prefix("0x1"));
  EXPECT_TRUE(has_hex_prefix("0X"));
  EXPECT_FALSE(has_hex_prefix("10"));
  EXPECT_FALSE(has_hex_prefix("x0"));
}

// Exactly one to eight hex digits with nothing else. Eight F's fill 32 bits and read back as -1.
TEST(HexToLongStrict, AcceptsOnlyOneToEightDigits) {
  EXPECT_EQ(hex_to_long_strict("7949"), 0x7949);
  EXPECT_EQ(hex_to_long_strict("FFFFFFFF"), -1);
  EXPECT_FALSE(hex_to_long_strict(""));
  EXPECT_FALSE(hex_to_long_strict("12G4"));
  EXPECT_FALSE(hex_to_long_strict("1 F"));
  EXPECT_FALSE(hex_to_long_strict("123456789"));
}

TEST(ToBinaryText, WidthsAndRounding) {
  EXPECT_EQ(to_binary_text(0x8001, 15), "1000000000000001");
  EXPECT_EQ(to_binary_text(5, 0), "00000101");
  EXPECT_EQ(to_binary_text(300, 0), "0000000100101100");
  EXPECT_EQ(to_binary_text(70000, 0).size(), 31u);
  EXPECT_EQ(to_binary_text(2.5, 4), "00010");  // half to even
  EXPECT_EQ(to_binary_text(3.5, 4), "00100");
  EXPECT_EQ(to_binary_text(0x12345, 15), "0010001101000101");  // high bits dropped
  EXPECT_EQ(to_binary_text(-1, 4), "00001");  // truncating division, as the original did
}

// Only '1' sets a bit and any other character counts as 0, so "1x01" reads as 1001, which is 9.
TEST(BinaryTextToLong, CountsOnlyOnes) {
  EXPECT_EQ(binary_text_to_long("1x01"), 9);
  EXPECT_EQ(binary_text_to_long(""), 0);
  EXPECT_EQ(binary_text_to_long("1000000000000001"), 0x8001);
}

// Any character other than 0 or 1 gives empty text, and empty input gives "0". The output has no
// leading zeros.
TEST(BinToHex, RendersOrRejects) {
  EXPECT_EQ(BinToHex("0000000000001010"), "A");
  EXPECT_EQ(BinToHex("10a1"), "");
  EXPECT_EQ(BinToHex(""), "0");
  EXPECT_EQ(BinToHex("0000000000000000"), "0");
  EXPECT_EQ(BinToHex("1111111111111111"), "FFFF");
  EXPECT_EQ(BinToHex(std::string(31, '1')), "7FFFFFFF");
  EXPECT_EQ(BinToHex("1" + std::string(31, '0')), "");  // does not fit a signed 32-bit value
}

// Both logs return no value for zero and below. The width codes listed match the ceiling of log
// base 2: 3 and 4 both give 2, and values at or below zero give 0.
TEST(Logs, NoValueAtOrBelowZeroAndWidthCodes) {
  EXPECT_FALSE(log_base2(0));
  EXPECT_FALSE(log_base10(-3));
  EXPECT_DOUBLE_EQ(*log_base10(1000), 3.0);
  EXPECT_EQ(width_code(1), 0);
  EXPECT_EQ(width_code(2), 1);
  EXPECT_EQ(width_code(3), 2);
  EXPECT_EQ(width_code(4), 2);
  EXPECT_EQ(width_code(8), 3);
  EXPECT_EQ(width_code(0), 0);
  EXPECT_EQ(width_code(-4), 0);
}

// Values past the int64 range and infinity saturate at INT64_MIN or INT64_MAX, and NaN gives 0.
// Bits 0 to 7 of INT64_MAX are all ones.
TEST(RoundHalfEven, SaturatesBeyondTheRange) {
  EXPECT_EQ(round_half_even(2.5), 2);
  EXPECT_EQ(round_half_even(-3.5), -4);
  EXPECT_EQ(round_half_even(3.5e30), INT64_MAX);
  EXPECT_EQ(round_half_even(-1e300), INT64_MIN);
  EXPECT_EQ(round_half_even(std::numeric_limits<double>::infinity()), INT64_MAX);
  EXPECT_EQ(round_half_even(std::nan("")), 0);
  // Binary text of such a value keeps the low bits of the saturated number.
  EXPECT_EQ(to_binary_text(3.5e30, 7), "11111111");
}

// Uppercase, no prefix, no padding. -1 and 0xFFFFFFFF both print as eight F's.
TEST(ToHex, PlainRendering) {
  EXPECT_EQ(to_hex(0), "0");
  EXPECT_EQ(to_hex(0x1F), "1F");
  EXPECT_EQ(to_hex(-1), "FFFFFFFF");
  EXPECT_EQ(to_hex(0xFFFFFFFFLL), "FFFFFFFF");
}
