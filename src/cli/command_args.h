// Reading a page command's arguments with the option reader
// (util/option_reader.h): words in order, the command's options, and --json
// anywhere.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/option_reader.h"

namespace phylab::cli {

class CommandArgs {
 public:
  // The words (arguments that are not options), in order.
  const std::vector<std::string>& words() const { return reading_.words; }
  bool has(std::string_view option) const;
  // The value of an option given with one; the last one given wins.
  std::optional<std::string> value(std::string_view option) const;
  bool json() const { return reading_.has("--json"); }

  // Reads `args` for `command` ("prbs start"): a usage error in words, or
  // empty.  An option outside `options` is an error.
  std::string read(std::string_view command, const std::vector<std::string>& args,
                   std::initializer_list<OptionSpec> options);

 private:
  OptionReading reading_;
};

// Seconds for --watch: a decimal number from 0.1 to 86400 ("2", "0.5").
std::optional<double> parse_watch_seconds(std::string_view text);

}  // namespace phylab::cli
