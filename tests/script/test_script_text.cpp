// Number and word rules of the script language and the shell.
#include <gtest/gtest.h>

#include <optional>

#include "script/script_text.h"

using namespace phylab;

// decimal_value reads the longest decimal number at the start of the text and gives 0 when none
// starts it; is_decimal_number is true only when that number takes the whole text. So "1e" reads 1
// because an exponent without digits is left out, while "e3", "FF" and "+" read 0.
TEST(ScriptText, DecimalValueReadsTheLeadingNumber) {
  struct Case {
    const char* text;
    double value;
    bool whole;  // the text is one decimal number
  };
  const Case cases[] = {
      {"10", 10, true},    {"1e3", 1000, true}, {"1E3", 1000, true}, {"1A", 1, false}, {"1.5", 1.5, true},
      {"-2", -2, true},    {".5", 0.5, true},   {"1e", 1, false},    {"e3", 0, false}, {"", 0, false},
      {"FF", 0, false},    {"12x", 12, false},  {"1e-1", 0.1, true}, {"+", 0, false},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(decimal_value(c.text), c.value) << c.text;
    EXPECT_EQ(is_decimal_number(c.text), c.whole) << c.text;
  }
}

// Here "1e3" is three hex digits, not an exponent. The limit of eight digits holds with or without
// the 0x prefix, so "0x123456789" fails. A prefix with no digits after it is refused.
TEST(ScriptText, HexValidMeansOneToEightDigitsWithOrWithoutPrefix) {
  for (const char* ok : {"0", "1e3", "FFFFFFFF", "abcdef", "0x10", "0X1e1", "0xFFFFFFFF"})
    EXPECT_TRUE(is_hex_valid(ok)) << ok;
  for (const char* bad : {"", "123456789", "1.5", "-1", "zz", "0x", "12G4", "0x123456789"})
    EXPECT_FALSE(is_hex_valid(bad)) << bad;
  EXPECT_EQ(hex_word_value("0x4"), 4);
  // Eight F digits set all 32 bits, so read as a signed word they give -1.
  EXPECT_EQ(hex_word_value("FFFFFFFF"), -1);
}

// Words of up to four digits are taken as 16-bit and sign-extended: 8000 becomes -32768 and ffff
// becomes -1. Words of five or more digits are read as 32 bits, so 18000 stays 0x18000. The 0x
// prefix does not count as a digit, so "0x8000" also gives -32768.
TEST(ScriptText, ShellHexReadsWholeWordsAndShortWordsAsSixteenBits) {
  struct Case {
    const char* word;
    std::optional<int32_t> value;
  };
  const Case cases[] = {{"7FFF", 0x7FFF},     {"8000", -32768},     {"0x8000", -32768}, {"ffff", -1},
                        {"18000", 0x18000},   {"FFFFFFFF", -1},     {"0x10", 0x10},     {"0X4", 4},
                        // refused: not wholly a hex number
                        {"zz", std::nullopt}, {"12G4", std::nullopt}, {"", std::nullopt}, {"0x", std::nullopt},
                        {"123456789", std::nullopt}};
  // Every word that is refused gives nullopt, not 0, so callers can tell "0" apart from a bad
  // word.
  for (const Case& c : cases) EXPECT_EQ(shell_hex(c.word), c.value) << c.word;
}

// Figures outside a type's range go to the nearest bound: 9e99 gives INT32_MAX, -1e9 gives
// INT16_MIN, and -5 gives 0 for the unsigned type.
TEST(ScriptText, ClampsAbsurdFigures) {
  EXPECT_EQ(clamp_to_int32(9e99), INT32_MAX);
  EXPECT_EQ(clamp_to_int16(-1e9), INT16_MIN);
  EXPECT_EQ(clamp_to_uint32(-5), 0u);
  EXPECT_EQ(clamp_to_int32(2.5), 2);  // half to even
}

TEST(ScriptText, SplittingKeepsOrDropsEmptyPieces) {
  // A doubled blank leaves an empty piece between the two words, and a leading blank leaves an
  // empty first piece.
  EXPECT_EQ(split_keep_empty("rd  1", ' '), (std::vector<std::string>{"rd", "", "1"}));
  EXPECT_EQ(split_keep_empty(" rd", ' '), (std::vector<std::string>{"", "rd"}));
  // Empty input gives no pieces at all, not one empty piece.
  EXPECT_TRUE(split_keep_empty("", ' ').empty());
  EXPECT_EQ(split_words("  rd  1 "), (std::vector<std::string>{"rd", "1"}));
  // trim_blanks cuts only at the end, so the leading tab and blank stay.
  EXPECT_EQ(trim_blanks("\t rd 1  "), "\t rd 1");
}

// Texts from a user's file, as messages show them: nothing that a terminal
// takes as a command gets through, and readable text stays as it was.
TEST(ScriptText, PrintableTextEscapesWhatATerminalWouldObey) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain text and tabs", "rd 1\tnote", "rd 1\tnote"},
      {"escape sequence", "\x1b[31mred\x1b[0m", "\\x1B[31mred\\x1B[0m"},
      {"line ends", "a\r\nb", "a\\r\\nb"},
      {"bell, NUL and DEL", std::string("\x07\0\x7f", 3), "\\x07\\x00\\x7F"},
      {"UTF-8 kept", "M\xc3\xa9tres \xe2\x82\xac \xf0\x9f\x94\x8c", "M\xc3\xa9tres \xe2\x82\xac \xf0\x9f\x94\x8c"},
      {"C1 control in UTF-8 (CSI)", "\xc2\x9b" "2J", "\\xC2\\x9B2J"},
      {"bare C1 byte", "\x9b" "2J", "\\x9B2J"},
      {"cut sequence at the end", "ok\xe2\x82", "ok\\xE2\\x82"},
      {"overlong and surrogate forms", "\xc0\xaf\xed\xa0\x80", "\\xC0\\xAF\\xED\\xA0\\x80"},
  };
  // Bytes a terminal would act on are shown as \x and two upper-case hex digits. Well-formed UTF-8
  // passes unchanged, except control codes carried in UTF-8. A cut, overlong or surrogate sequence
  // is escaped byte by byte.
  for (const Case& c : cases) EXPECT_EQ(printable_text(c.text), c.shown) << c.name;
}
