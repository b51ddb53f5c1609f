// phylab-cli's work once the command line is read: connect (start the
// simulated bench, open the board's serial port, set the chassis up), then
// run the command with the transcript printed to standard output.
#pragma once

#include "cli/cli_options.h"
#include "cli/exit_status.h"

namespace phylab::cli {

// Runs the parsed command; the exit status of the program.
int run_cli(const CliOptions& options);

// What a stop request (Ctrl-C, SIGTERM, SIGHUP) does to the running command.
// Unguarded, the first stops it and the second ends the program.  While a
// command guards the PHY (the report, which puts the registers back after a
// stop), the second only skips the waits that are left and the third ends
// the program at once: with kExitStoppedNotRestored while the registers are
// not yet back (phy_changed), with kExitInterrupted once they are (phy_back).
enum class StopGuard : int { none, phy_changed, phy_back };
void set_stop_guard(StopGuard guard);

}  // namespace phylab::cli
