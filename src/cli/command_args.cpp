/*
 * Reads a page command's arguments with the option reader and checks --watch numbers. read adds
 * --json to the command's own options, keeps the reading for has, value and words, and returns the
 * reader's error text.
 */
#include "cli/command_args.h"

#include <charconv>

namespace phylab::cli {

bool CommandArgs::has(std::string_view option) const { return reading_.has(option); }

std::optional<std::string> CommandArgs::value(std::string_view option) const { return reading_.value(option); }

std::string CommandArgs::read(std::string_view command, const std::vector<std::string>& args,
                              std::initializer_list<OptionSpec> options) {
  std::vector<OptionSpec> specs(options);
  specs.push_back({"--json", ""});
  reading_ = read_options(args, specs, OptionRules::for_command(command));
  return reading_.error;
}

std::optional<double> parse_watch_seconds(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // The whole text must parse ("2s" is rejected), and the negated range test also rejects NaN.
  if (text.empty() || ec != std::errc{} || ptr != end || !(value >= 0.1 && value <= 86400)) return std::nullopt;
  return value;
}

}  // namespace phylab::cli
