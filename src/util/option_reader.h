// Reading a command line: every program and command of the package reads its
// arguments here, so they all follow the same rules.
//
//   --name VALUE and --name=VALUE   an option with a value
//   --name                          a flag ("--name=x" is refused)
//   anything else                   a word, kept in order ("-" alone is a word:
//                                   the report takes it for standard output)
//   --                              the end of the options: all after it are words
//
// A value taken from the next argument may not look like an option: in
// "--html --json" the value of --html is missing, it is not "--json".  A value
// that does start with "-" is given with "=" ("--output=-x"); a negative number
// ("-40") is a value, not an option.
//
// Results in src/util: a reading with its error text beside it (OptionReading,
// [[nodiscard]]); a file helper returns an empty text when it worked, else why
// not.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace phylab {

struct OptionSpec {
  std::string_view name;        // "--watch"
  std::string_view value_name;  // "SECONDS"; empty for a flag
};

struct GivenOption {
  std::string name;   // as in its OptionSpec
  std::string value;  // empty for a flag
};

struct OptionRules {
  // Named in the refusal of an unknown option: "unknown option '--x' for report".
  std::string_view command;
  // Stop at the first word: it and everything after it are left in `words`
  // unread (a program's own options before its command).
  bool stop_at_word = false;
  // Keep an option that is not in the table as a word instead of refusing it
  // (one table's options taken out of a longer command line).
  bool keep_unknown = false;

  static OptionRules for_command(std::string_view name) {
    OptionRules rules;
    rules.command = name;
    return rules;
  }
  static OptionRules up_to_first_word() {
    OptionRules rules;
    rules.stop_at_word = true;
    return rules;
  }
  static OptionRules keeping_unknown() {
    OptionRules rules;
    rules.keep_unknown = true;
    return rules;
  }
};

// What was wrong with the arguments.
enum class OptionError { none, unknown_option, takes_no_value, needs_value };

struct [[nodiscard]] OptionReading {
  std::string error;  // a usage error naming the option; empty when the arguments were read
  OptionError error_kind = OptionError::none;
  std::string error_option;  // the option the error is about, as in its OptionSpec (or as given, when unknown)
  std::vector<GivenOption> options;  // in the order given
  std::vector<std::string> words;    // in the order given

  bool ok() const { return error.empty(); }
  bool has(std::string_view name) const;
  // The value of the option `name`; the last one given wins.
  std::optional<std::string> value(std::string_view name) const;
};

OptionReading read_options(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                           const OptionRules& rules = {});

// True when `arg` is written as an option: a dash and a letter, or two
// dashes and more ("-" alone and negative numbers are not).
bool looks_like_option(std::string_view arg);

// A decimal whole number from `min` to `max`; nothing otherwise.
std::optional<int64_t> whole_number_in(std::string_view text, int64_t min, int64_t max);

// A decimal number in plain notation ("12", "-0.5", "30."), finite;
// nothing otherwise (no exponent, no blanks, no "inf").
std::optional<double> decimal_number(std::string_view text);

// "--frames: expected a whole number from 1 to 1000000, got 'x'" (`what`
// says what the number counts: "a frame count", "whole seconds").
std::string out_of_range_error(std::string_view option, std::string_view what, int64_t min, int64_t max,
                               std::string_view got);

}  // namespace phylab
