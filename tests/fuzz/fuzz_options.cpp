// The command-line parsers on any arguments: phylab-cli's, the window
// program's and the simulated bench's.  The input is the argument list, one
// argument per NUL-separated part.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/bench/bench_options.h"
#include "cli/cli_options.h"
#include "fuzz_bench_rig.h"  // split_parts
#ifdef PHYLAB_FUZZ_PROGRAM_OPTIONS
#include "app/program_options.h"
#endif

using namespace phylab;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> args = fuzz::split_parts(data, size, std::string(1, '\0'), 64);

  const cli::CliParse cli = cli::parse_cli_args(args);
  // A usage error always says what was wrong; a good command line has a command or asks for help
  // (the program's, or a command's with `COMMAND --help`) or the version.
  if (!cli.ok) check(!cli.error.empty());
  const std::string& command_help = cli.options.command_help;
  if (cli.ok && !cli.options.help && !cli.options.version && command_help.empty())
    check(cli.options.command != cli::CliCommand::none);
  // A command's help is asked for by a --help or -h among the arguments, and is that command's usage.
  if (cli.ok && !command_help.empty()) {
    check(!cli.options.command_name.empty());
    check(command_help.find("phylab-cli [CONNECTION] " + cli.options.command_name + "\n") != std::string::npos);
    bool asked = false;
    for (const std::string& arg : args) asked = asked || arg == "--help" || arg == "-h";
    check(asked);
  }
  if (cli.ok && cli.options.command == cli::CliCommand::run) check(!cli.options.script.empty());

  const sim::BenchOptionsResult bench = sim::parse_bench_options(args);
  if (!bench.ok) check(!bench.error.empty());
  if (bench.ok) {
    check(bench.rest.size() <= args.size());
    check(bench.options.usb_devices >= 0 && bench.options.usb_devices <= sim::kMaxUsbDevices);
    check(bench.options.chassis_slot >= 1 && bench.options.chassis_slot <= 4);
  }
  for (const std::string& arg : args) check(sim::bench_option_values(arg) >= -1);

#ifdef PHYLAB_FUZZ_PROGRAM_OPTIONS
  const app::ProgramOptions program = app::parse_program_options(args);
  if (!program.ok) check(!program.error.empty());
#endif
  return 0;
}
