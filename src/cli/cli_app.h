// phylab-cli's work once the command line is read: connect (start the
// simulated bench, open the board's serial port, set the chassis up), then
// run the command with the transcript printed to standard output.
#pragma once

#include "cli/cli_options.h"
#include "cli/exit_status.h"

namespace phylab::cli {

inline constexpr int kExitNoConnection = kExitFailed;
inline constexpr int kExitOutputLost = kExitFailed;  // standard output or the output file refused a result

// Runs the parsed command; the exit status of the program.
int run_cli(const CliOptions& options);

}  // namespace phylab::cli
