// The option reader every program and command reads its arguments with: what
// it takes as an option, a value and a word, and what it refuses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/option_reader.h"

using phylab::OptionError;
using phylab::OptionReading;
using phylab::OptionRules;
using phylab::OptionSpec;
using phylab::read_options;

namespace {

constexpr OptionSpec kSpecs[] = {{"--json", ""}, {"--output", "FILE"}, {"--depth", "M"}, {"-h", ""}};

// What a reading holds, written flat: "--output=a --json | w1 w2".
std::string flat(const OptionReading& r) {
  // Each option is written as its name, plus "=value" when the value is not empty, then a space;
  // after the "|" each word follows a space. So options --output f and --json with words a b give
  // "--output=f --json | a b", and a reading with no words ends in a bare "|", as in "-h |".
  std::string text;
  for (const auto& o : r.options) text += o.name + (o.value.empty() ? "" : "=" + o.value) + " ";
  text += "|";
  for (const auto& w : r.words) text += " " + w;
  return text;
}

// One row of the table: the arguments to read and, when error is empty, the exact flat() text the
// reading must give.
struct ReadCase {
  const char* name;
  std::vector<std::string> args;
  std::string read;  // flat() of the reading, when it is taken
  std::string error;  // else a piece of the error
};

class OptionReaderCases : public ::testing::TestWithParam<ReadCase> {};

// Every row reads with the rules for the command "dump", which is why the unknown-option rows
// expect "for dump" in their message.
TEST_P(OptionReaderCases, ReadOrRefuse) {
  const ReadCase& c = GetParam();
  const OptionReading r = read_options(c.args, kSpecs, OptionRules::for_command("dump"));
  if (c.error.empty()) {
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(flat(r), c.read);
  } else {
    EXPECT_FALSE(r.ok()) << flat(r);
    // Only a piece of the message is matched, so a row pins the words that matter and leaves the
    // rest of the wording free.
    EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
  }
}

// Rows show the rules: a dash alone and a dash followed by digits ("-40", "-3.5") are values or
// words, not options. After "=" any text is the value, even "--weird". "--" is dropped and
// everything after it is a word. A value slot refuses an option such as "--json" or "-h", an empty
// value, or no argument left. Each row's name becomes the test's name, so it must stay a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(
    Table, OptionReaderCases,
    ::testing::Values(
        ReadCase{"BothValueFormsAndWordsInOrder", {"a", "--output", "f", "b", "--depth=3", "--json"},
                 "--output=f --depth=3 --json | a b", ""},
        ReadCase{"DashAloneIsAWordAndAValue", {"-", "--output", "-"}, "--output=- | -", ""},
        ReadCase{"NegativeNumbersAreValues", {"--depth", "-40", "-3.5"}, "--depth=-40 | -3.5", ""},
        ReadCase{"ValueStartingWithADashAfterEquals", {"--output=--weird"}, "--output=--weird |", ""},
        ReadCase{"DoubleDashEndsTheOptions", {"--json", "--", "--output", "-h"}, "--json | --output -h", ""},
        ReadCase{"ShortOption", {"-h"}, "-h |", ""},
        ReadCase{"ValueThatIsAnOption", {"--output", "--json"}, "", "--output needs a value (FILE), got the option '--json'"},
        ReadCase{"ValueThatIsAShortOption", {"--output", "-h"}, "", "got the option '-h'"},
        ReadCase{"ValueMissingAtTheEnd", {"--json", "--output"}, "", "--output needs a value (FILE)"},
        ReadCase{"EmptyValue", {"--output="}, "", "--output needs a value (FILE)"},
        ReadCase{"FlagWithAValue", {"--json=yes"}, "", "--json takes no value"},
        ReadCase{"UnknownNamesTheCommand", {"--jsn"}, "", "unknown option '--jsn' for dump"},
        ReadCase{"UnknownShortOption", {"-x"}, "", "unknown option '-x' for dump"}),
    [](const auto& info) { return std::string(info.param.name); });

// A caller tells the errors apart by kind and option, never by their text.
TEST(OptionReader, ErrorsSayTheirKindAndOption) {
  struct Case {
    std::vector<std::string> args;
    OptionError kind;
    const char* option;
  };
  const Case cases[] = {
      {{"--json=yes"}, OptionError::takes_no_value, "--json"},
      {{"--output"}, OptionError::needs_value, "--output"},
      {{"--output", "--json"}, OptionError::needs_value, "--output"},
      {{"--jsn"}, OptionError::unknown_option, "--jsn"},
  };
  for (const Case& c : cases) {
    // These read with the default rules, so no command name is involved; kind and option are
    // checked instead of the text.
    const OptionReading r = read_options(c.args, kSpecs);
    // The first argument is streamed out so a failing row can be told apart in the output.
    EXPECT_EQ(r.error_kind, c.kind) << c.args.front();
    EXPECT_EQ(r.error_option, c.option) << c.args.front();
  }
  // A reading that succeeds reports the kind none.
  EXPECT_EQ(read_options({"--json"}, kSpecs).error_kind, OptionError::none);
}

TEST(OptionReader, LastValueWinsAndHasSeesEveryGiving) {
  // "--output" is given twice, once in each value form, and the second giving is the one value()
  // returns.
  const OptionReading r = read_options({"--output", "a", "--output=b"}, kSpecs);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.value("--output"), "b");
  EXPECT_TRUE(r.has("--output"));
  EXPECT_FALSE(r.has("--json"));
  // An option the spec knows but that was never given reads as no value at all, not as an empty
  // one.
  EXPECT_EQ(r.value("--depth"), std::nullopt);
}

TEST(OptionReader, StopsAtTheFirstWordWhenAsked) {
  // A program's options before its command: the command's own arguments
  // (options of the command included) are left unread.
  const OptionReading r =
      read_options({"--json", "report", "--only", "link", "--", "x"}, kSpecs, OptionRules::up_to_first_word());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(flat(r), "--json | report --only link -- x");
}

TEST(OptionReader, KeepsUnknownOptionsAsWordsWhenAsked) {
  // With keeping_unknown, "--port" is kept as a word, and "/dev/x" after it is a word too rather
  // than its value. "--depth" still takes "3" as its value.
  const OptionReading r = read_options({"--port", "/dev/x", "--depth", "3", "--sim"}, kSpecs,
                                       OptionRules::keeping_unknown());
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(flat(r), "--depth=3 | --port /dev/x --sim");
  // Its own options still refuse an option for a value.
  EXPECT_FALSE(read_options({"--depth", "--port"}, kSpecs, OptionRules::keeping_unknown()).ok());
}

TEST(OptionReader, WholeNumbersNameTheirRange) {
  // Both bounds are inclusive: 12 passes with a top of 12, while 0 and 13 fall outside 1 to 12.
  EXPECT_EQ(phylab::whole_number_in("12", 1, 12), 12);
  // Besides out-of-range numbers, a leading sign or space, trailing letters and a number too large
  // to hold are refused as well.
  for (const char* bad : {"0", "13", "", "1x", "+3", " 3", "99999999999999999999"})
    EXPECT_EQ(phylab::whole_number_in(bad, 1, 12), std::nullopt) << bad;
  EXPECT_EQ(phylab::decimal_number("30"), 30.0);
  EXPECT_EQ(phylab::decimal_number("-0.25"), -0.25);
  // Only plain decimal text passes: exponents, inf, nan, hexadecimal, surrounding spaces and units
  // are all refused.
  for (const char* bad : {"", "1e3", "inf", "nan", " 3", "3 ", "3m", "0x10"})
    EXPECT_EQ(phylab::decimal_number(bad), std::nullopt) << bad;
  // The message gives the option, what was expected, both bounds and the text that was given.
  EXPECT_EQ(phylab::out_of_range_error("--frames", "a frame count", 1, 1000000, "0"),
            "--frames: expected a frame count from 1 to 1000000, got '0'");
}

}  // namespace
