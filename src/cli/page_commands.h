// The page commands of phylab-cli: each reads its arguments into a ready
// action (run once the chassis is set up) that calls the same page logic the
// window binds, and prints the page's texts with the raw register values.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "pages/summary_page.h"

namespace phylab::cli {

// Rows of the command table.
std::string parse_summary_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_settings_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_hw_reset_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_power_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_loopback_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_prbs_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_cable_length_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_tdr_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_traffic_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_registers_args(const std::vector<std::string>& args, CliOptions& options);

// The Summary page's words for what a refresh read, as the text lines and
// the JSON's "text" members carry them ("Up", "100Mbps", "Full Duplex"...);
// none where the register deciding the value could not be read.
struct SummaryWords {
  std::optional<std::string> link, speed, duplex, pair_swap, interface;
  std::optional<std::string> advertised_speed, advertised_duplex, partner_speed, partner_duplex;
};
SummaryWords summary_words(const SummaryReading& reading);

// Runs `refresh` once, or with `watch_seconds` again and again until Ctrl-C,
// a blank line between text blocks.  `refresh` prints one result and answers
// its exit status; the loop's status is 1 when any refresh failed.
int run_refreshes(CommandContext& context, std::optional<double> watch_seconds,
                  const std::function<int(bool watching)>& refresh);

// Counts the chassis library calls the call log saw fail while it lives.
class ChassisFailures {
 public:
  explicit ChassisFailures(Session& session);
  // The failures since construction, as one error text; empty when none.
  std::string text() const;

 private:
  Session& session_;
  int before_;
};

}  // namespace phylab::cli
