/*
 * Parameterized checks of build_line_settings, which parses "baud,parity,data bits,stop bits"
 * text: each good text must yield a value whose four fields match the table, and each bad text
 * must yield no value at all. The good table shows what the parser tolerates: blanks and tabs
 * around fields, either letter case for parity, "1.5" stop bits taken as 2, and a two-digit baud
 * taken as a short form ("96" gives 9600, "19" gives 19200).
 */
#include <gtest/gtest.h>

#include "link/serial_device.h"

namespace phylab {
namespace {

// One accepted text and the four fields build_line_settings must return for it.
struct GoodText {
  const char* name;
  const char* text;
  uint32_t baud;
  Parity parity;
  uint8_t data_bits;
  uint8_t stop_bits;
};

// GoogleTest calls PrintTo for a parameter in failure output, so a failing case is shown by its
// name rather than as raw bytes.
void PrintTo(const GoodText& c, std::ostream* os) { *os << c.name; }

class LineSettingsGood : public testing::TestWithParam<GoodText> {};

// ASSERT stops the case when parsing fails, so the field checks below never dereference an empty
// optional.
TEST_P(LineSettingsGood, Parses) {
  const GoodText& c = GetParam();
  const auto s = build_line_settings(c.text);
  ASSERT_TRUE(s.has_value()) << c.text;
  EXPECT_EQ(s->baud, c.baud);
  EXPECT_EQ(s->parity, c.parity);
  EXPECT_EQ(s->data_bits, c.data_bits);
  EXPECT_EQ(s->stop_bits, c.stop_bits);
}

// The name lambda turns each case's name into the test's name, so the names must stay letters,
// digits and underscores, as GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    LinkSerial, LineSettingsGood,
    testing::Values(GoodText{"board", "460800,n,8,1", 460800, Parity::None, 8, 1},
                    GoodText{"blanks_and_upper_case", " 9600 ,\tE , 7 ,2 ", 9600, Parity::Even, 7, 2},
                    GoodText{"odd_five_bits_one_and_a_half_stop", "115200,O,5,1.5", 115200, Parity::Odd, 5, 2},
                    GoodText{"mark", "300,m,6,1", 300, Parity::Mark, 6, 1},
                    GoodText{"space", "300,S,8,2", 300, Parity::Space, 8, 2},
                    GoodText{"two_digit_short_form", "96,n,8,1", 9600, Parity::None, 8, 1},
                    GoodText{"short_form_19", "19,n,8,1", 19200, Parity::None, 8, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A text build_line_settings must refuse; only the missing value is checked, not why it was
// refused.
struct BadText {
  const char* name;
  const char* text;
};

void PrintTo(const BadText& c, std::ostream* os) { *os << c.name; }

class LineSettingsBad : public testing::TestWithParam<BadText> {};

TEST_P(LineSettingsBad, Refused) { EXPECT_FALSE(build_line_settings(GetParam().text).has_value()); }

// The refused texts cover a wrong field count, an empty field, out-of-range data or stop bits, a
// zero, negative or overlong baud, a blank inside a number, and parity spelled as a word rather
// than one letter.
INSTANTIATE_TEST_SUITE_P(LinkSerial, LineSettingsBad,
                         testing::Values(BadText{"unknown_parity", "460800,x,8,1"}, BadText{"word", "fast"},
                                         BadText{"empty", ""}, BadText{"missing_stop", "460800,n,8"},
                                         BadText{"extra_field", "460800,n,8,1,p"},
                                         BadText{"nine_data_bits", "460800,n,9,1"},
                                         BadText{"four_data_bits", "460800,n,4,1"},
                                         BadText{"three_stop_bits", "460800,n,8,3"},
                                         BadText{"zero_baud", "0,n,8,1"}, BadText{"negative_baud", "-9600,n,8,1"},
                                         BadText{"baud_too_long", "99999999999,n,8,1"},
                                         BadText{"blank_inside_baud", "9 600,n,8,1"},
                                         BadText{"long_parity", "9600,none,8,1"},
                                         BadText{"empty_field", "9600,,8,1"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phylab
