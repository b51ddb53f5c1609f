/*
 * Reads an argument list in one pass: each argument is a word, an option found in the spec table,
 * or "--", after which every argument is a word. An option that needs a value takes it after '='
 * or from the next argument. The first error stops the reading, and the result keeps what was read
 * so far, together with the error text, its kind and the option it is about. whole_number_in and
 * decimal_number check value texts, and out_of_range_error words their refusal.
 */
#include "util/option_reader.h"

#include <cctype>
#include <charconv>
#include <cmath>

namespace phylab {

bool OptionReading::has(std::string_view name) const {
  for (const GivenOption& option : options) {
    if (option.name == name) return true;
  }
  return false;
}

std::optional<std::string> OptionReading::value(std::string_view name) const {
  std::optional<std::string> out;
  for (const GivenOption& option : options) {
    // The scan does not stop at a match, so the last one given wins; a flag gives a present but
    // empty value.
    if (option.name == name) out = option.value;
  }
  return out;
}

bool looks_like_option(std::string_view arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  if (arg[1] == '-') return arg.size() > 2;
  // "-x" is an option; "-4" and "-.5" are not, and "--" alone is not one either (read_options
  // handles it first).
  return std::isdigit(static_cast<unsigned char>(arg[1])) == 0 && arg[1] != '.';
}

OptionReading read_options(const std::vector<std::string>& args, std::span<const OptionSpec> specs,
                           const OptionRules& rules) {
  OptionReading out;
  // Returns a copy of the reading with the error set, so options and words read before the error
  // stay in it.
  auto fail = [&](OptionError kind, std::string_view option, std::string text) {
    out.error = std::move(text);
    out.error_kind = kind;
    out.error_option = std::string(option);
    return out;
  };
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      out.words.insert(out.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (!looks_like_option(arg)) {
      if (rules.stop_at_word) {
        out.words.insert(out.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
        break;
      }
      out.words.push_back(arg);
      continue;
    }
    // Without '=', npos makes name the whole argument.
    const size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, eq);
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs) {
      // If the table lists a name twice, the later entry is used.
      if (s.name == name) spec = &s;
    }
    if (spec == nullptr) {
      if (rules.keep_unknown) {
        out.words.push_back(arg);
        continue;
      }
      std::string text = "unknown option '" + arg + "'";
      if (!rules.command.empty()) text += " for " + std::string(rules.command);
      // The hint is added only for single-dash arguments such as "-x".
      if (arg[1] != '-') text += " (a word that starts with '-' goes after '--')";
      return fail(OptionError::unknown_option, name, std::move(text));
    }
    const std::string shown_name(name);
    if (spec->value_name.empty()) {
      // "--watch=" counts as a value too and is refused, even though it is empty.
      if (eq != std::string::npos) return fail(OptionError::takes_no_value, shown_name, shown_name + " takes no value");
      out.options.push_back({shown_name, {}});
      continue;
    }
    const std::string needs = shown_name + " needs a value (" + std::string(spec->value_name) + ")";
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (i + 1 < args.size()) {
      // "--html --json" is refused here, while "--offset -40" takes "-40" because a negative
      // number is not an option.
      if (looks_like_option(args[i + 1]))
        return fail(OptionError::needs_value, shown_name, needs + ", got the option '" + args[i + 1] + "' (a value that starts with '-' is written " +
                    shown_name + "=VALUE)");
      value = args[++i];
    }
    // Reached both for "--name=" and for a value option that is the last argument.
    if (value.empty()) return fail(OptionError::needs_value, shown_name, needs);
    out.options.push_back({shown_name, std::move(value)});
  }
  return out;
}

std::optional<int64_t> whole_number_in(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars takes a leading '-' but no '+' or blanks; a value past int64 fails with an error,
  // and trailing text such as "12x" leaves ptr short of end.
  if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> decimal_number(std::string_view text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  // The fixed format stops before an exponent, so "1e5" leaves "e5" unread and is refused; the
  // finite check turns away any infinite or NaN result.
  const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
  if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string out_of_range_error(std::string_view option, std::string_view what, int64_t min, int64_t max,
                               std::string_view got) {
  return std::string(option) + ": expected " + std::string(what) + " from " + std::to_string(min) + " to " +
         std::to_string(max) + ", got '" + std::string(got) + "'";
}

}  // namespace phylab
