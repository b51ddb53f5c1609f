// phylab-cli's work once the command line is read: connect (start the
// simulated bench, open the board's serial port, set the chassis up), then
// run the command with the transcript printed to standard output.
#pragma once

#include "cli/cli_options.h"

namespace phylab::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitNoConnection = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitOutputLost = 1;  // standard output refused a result (a failed operation)

// Runs the parsed command; the exit status of the program.
int run_cli(const CliOptions& options);

}  // namespace phylab::cli
