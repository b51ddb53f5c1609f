#include "cli/command_args.h"

#include <charconv>

namespace phylab::cli {

bool CommandArgs::has(std::string_view option) const {
  for (const auto& given : options_) {
    if (given.first == option) return true;
  }
  return false;
}

std::optional<std::string> CommandArgs::value(std::string_view option) const {
  std::optional<std::string> out;
  for (const auto& given : options_) {
    if (given.first == option) out = given.second;
  }
  return out;
}

std::string CommandArgs::read(std::string_view command, const std::vector<std::string>& args,
                              std::initializer_list<ArgOption> options) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!arg.starts_with("--")) {
      words_.push_back(arg);
      continue;
    }
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    if (name == "--json") {
      if (eq != std::string::npos) return "--json takes no value";
      json_ = true;
      continue;
    }
    const ArgOption* known = nullptr;
    for (const ArgOption& option : options) {
      if (option.name == name) known = &option;
    }
    if (!known) return "unknown option '" + arg + "' for " + std::string(command);
    std::string value;
    if (known->takes_value) {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      }
      if (value.empty()) return name + " needs a value";
    } else if (eq != std::string::npos) {
      return name + " takes no value";
    }
    options_.emplace_back(name, std::move(value));
  }
  return {};
}

std::optional<int64_t> parse_whole_number(std::string_view text, int64_t min, int64_t max) {
  int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || value < min || value > max) return std::nullopt;
  return value;
}

std::optional<double> parse_watch_seconds(std::string_view text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc{} || ptr != end || !(value >= 0.1 && value <= 86400)) return std::nullopt;
  return value;
}

}  // namespace phylab::cli
