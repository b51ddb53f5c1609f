// Reading a page command's arguments: words in order, options as
// "--name VALUE" or "--name=VALUE", flags as "--name", and --json anywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phylab::cli {

struct ArgOption {
  std::string_view name;  // "--watch"
  bool takes_value = false;
};

class CommandArgs {
 public:
  // The words (arguments that are not options), in order.
  const std::vector<std::string>& words() const { return words_; }
  bool has(std::string_view option) const;
  // The value of an option given with one; the last one given wins.
  std::optional<std::string> value(std::string_view option) const;
  bool json() const { return json_; }

  // Reads `args` for `command` ("prbs start"): a usage error in words, or
  // empty.  An option outside `options` is an error.
  std::string read(std::string_view command, const std::vector<std::string>& args,
                   std::initializer_list<ArgOption> options);

 private:
  std::vector<std::string> words_;
  std::vector<std::pair<std::string, std::string>> options_;
  bool json_ = false;
};

// A decimal whole number from `min` to `max`; nothing otherwise.
std::optional<int64_t> parse_whole_number(std::string_view text, int64_t min, int64_t max);

// Seconds for --watch: a decimal number from 0.1 to 86400 ("2", "0.5").
std::optional<double> parse_watch_seconds(std::string_view text);

}  // namespace phylab::cli
