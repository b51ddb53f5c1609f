// The command line of phylab-cli: the connection options, the simulated
// bench's options after --sim, and one command of the command table
// (command_table.h): run, shell, repl, or a page operation.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "session/sim_bench_options.h"

namespace phylab::cli {

// run, shell and repl drive the script engine; `action` is every other
// command (a page operation), run once the connection is made.
enum class CliCommand { none, run, shell, repl, action };

// What a command needs connected before it runs.
enum class CommandNeeds {
  nothing,  // no PHY access (registers decode)
  board,    // the board's serial port, and the chassis when one is named
  chassis,  // the chassis path to the PHY (--chassis or --sim); no board port
};

struct CommandContext;
// A page command, ready to run: the exit status.
using CommandAction = std::function<int(CommandContext&)>;

struct CliOptions {
  bool help = false;
  std::string command_help;  // `COMMAND --help`: that command's usage, printed in place of running it
  bool version = false;  // --version before the command
  // The simulated bench in this process; `bench` holds its options.
  bool sim = false;
  SimBenchOptions bench;
  std::string bench_text;      // the bench's options as given ("--seed 7 --fault open")
  std::string command_line;    // every argument, as given, for the report's head
  std::string port;            // board serial device; empty: PHYLAB_PORT or the default
  std::string chassis;         // chassis address; empty: no chassis (rd/wd take the board)
  int slot = 0;                // chassis slot 1 to 4; 0: the default
  std::string smartbits_lib;   // chassis library; empty: PHYLAB_SMARTBITS_LIB or the default
  std::string bench_name;      // --bench: the bench file's bench, filling the four above

  CliCommand command = CliCommand::none;
  std::string command_name;    // as typed: "summary", "run"...
  CommandNeeds needs = CommandNeeds::board;
  bool json = false;           // --json: one JSON document on standard output
  CommandAction action;        // CliCommand::action
  std::string script;          // run
  std::string output;          // run --output
  bool append = false;         // run --append
  bool lf = false;             // run --lf: a lone LF ends a script line too
  std::vector<std::string> lines;  // shell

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

// The argument readers of run, shell and repl (rows of the command table):
// a usage error in words, or empty.
std::string parse_run_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_shell_args(const std::vector<std::string>& args, CliOptions& options);
std::string parse_repl_args(const std::vector<std::string>& args, CliOptions& options);

// The text of --help, with the bench's options and where the loop file and
// the chassis log live.
std::string cli_usage();

}  // namespace phylab::cli
