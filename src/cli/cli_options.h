// The command line of phylab-cli: the connection options, the simulated
// bench's options after --sim, and one command (run, shell or repl).
#pragma once

#include <string>
#include <vector>

#include "bench/bench_options.h"
#include "cli/report_command.h"

namespace phylab::cli {

enum class CliCommand { none, run, shell, repl, report };

struct CliOptions {
  bool help = false;
  bool version = false;  // --version before the command
  // The simulated bench in this process; `bench` holds its options.
  bool sim = false;
  sim::BenchOptions bench;
  std::string port;            // board serial device; empty: PHYLAB_PORT or the default
  std::string chassis;         // chassis address; empty: no chassis (rd/wd take the board)
  int slot = 0;                // chassis slot 1 to 4; 0: the default
  std::string smartbits_lib;   // chassis library; empty: PHYLAB_SMARTBITS_LIB or the default

  CliCommand command = CliCommand::none;
  std::string script;          // run
  std::string output;          // run --output
  bool append = false;         // run --append
  std::vector<std::string> lines;  // shell
  ReportCommandOptions report;     // report

  // The chassis path is set up: an address was given, or the bench brings one.
  bool uses_chassis() const { return sim || !chassis.empty(); }
};

struct CliParse {
  bool ok = true;
  std::string error;  // a usage error in words, naming the option or argument
  CliOptions options;
};

// Reads the arguments after the program name.  A usage error leaves ok false;
// --help (before the command) sets options.help and stops there.
CliParse parse_cli_args(const std::vector<std::string>& args);

// The text of --help, with the bench's options and where the loop file and
// the chassis log live.
std::string cli_usage();

}  // namespace phylab::cli
