#include "cli/cli_options.h"

#include <charconv>
#include <string_view>

#include "phy/smartbits_library.h"
#include "script/ScriptFunctions.h"
#include "smartbits/SmartBitsFunc.h"

namespace phylab::cli {

namespace {

// The connection options that name something real; --sim brings its own.
struct TextOption {
  std::string_view name;
  std::string_view value_name;
  std::string CliOptions::*field;
};

const TextOption kTextOptions[] = {
    {"--port", "DEVICE", &CliOptions::port},
    {"--chassis", "IP", &CliOptions::chassis},
    {"--smartbits-lib", "PATH", &CliOptions::smartbits_lib},
};

bool parse_slot(std::string_view text, int& slot) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, slot);
  return !text.empty() && ec == std::errc{} && ptr == end && slot >= 1 && slot <= 4;
}

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

CliParse parse_cli_args(const std::vector<std::string>& args) {
  CliParse result;
  CliOptions& o = result.options;
  auto fail = [&](std::string text) {
    result.ok = false;
    result.error = std::move(text);
    return result;
  };

  std::vector<std::string> bench_args;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return result;
    }
    if (arg == "--version") {
      o.version = true;
      return result;
    }
    if (!arg.starts_with("-")) break;  // the command
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    // The option's value: after "=", else the next argument.
    auto take_value = [&](std::string& out) {
      if (eq != std::string::npos) {
        out = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        out = args[++i];
      } else {
        return false;
      }
      return !out.empty();
    };

    if (name == "--sim") {
      if (eq != std::string::npos) return fail("--sim takes no value");
      o.sim = true;
      continue;
    }
    bool known = false;
    for (const TextOption& option : kTextOptions) {
      if (name != option.name) continue;
      known = true;
      if (!take_value(o.*option.field))
        return fail(name + " needs a value (" + std::string(option.value_name) + ")");
    }
    if (known) continue;
    if (name == "--slot") {
      std::string value;
      if (!take_value(value)) return fail("--slot needs a value (N)");
      if (!parse_slot(value, o.slot)) return fail("--slot: expected a slot from 1 to 4, got '" + value + "'");
      continue;
    }
    if (const int values = sim::bench_option_values(name); values >= 0) {
      bench_args.push_back(arg);
      if (values == 1 && eq == std::string::npos) {
        if (i + 1 >= args.size()) return fail(name + " needs a value");
        bench_args.push_back(args[++i]);
      }
      continue;
    }
    return fail("unknown option '" + arg + "'");
  }

  if (!bench_args.empty()) {
    if (!o.sim) return fail(bench_args.front() + " is an option of the simulated bench: it needs --sim");
    sim::BenchOptionsResult bench = sim::parse_bench_options(bench_args);
    if (!bench.ok) return fail(bench.error);
    o.bench = std::move(bench.options);
  }
  if (o.sim) {
    for (const TextOption& option : kTextOptions) {
      if (!(o.*option.field).empty())
        return fail(std::string(option.name) + " names real hardware; --sim brings its own board and chassis");
    }
  } else if (o.slot != 0 && o.chassis.empty()) {
    return fail("--slot needs --chassis IP (or --sim)");
  }

  if (i == args.size()) return fail("no command given (run, shell, repl or report)");
  const std::string& command = args[i++];
  if (command == "run") {
    o.command = CliCommand::run;
    for (; i < args.size(); ++i) {
      const std::string& arg = args[i];
      if (arg == "--append") {
        o.append = true;
      } else if (arg == "--output" || arg.starts_with("--output=")) {
        if (arg.size() > 8) {
          o.output = arg.substr(9);
        } else if (i + 1 < args.size()) {
          o.output = args[++i];
        }
        if (o.output.empty()) return fail("--output needs a file name");
      } else if (arg.starts_with("-") && arg != "-") {
        return fail("unknown option '" + arg + "' for run");
      } else if (!o.script.empty()) {
        return fail("run takes one script file, got a second: '" + arg + "'");
      } else {
        o.script = arg;
      }
    }
    if (o.script.empty()) return fail("run needs a script file");
    if (o.append && o.output.empty()) return fail("--append needs --output FILE");
  } else if (command == "shell") {
    o.command = CliCommand::shell;
    o.lines.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
    if (o.lines.empty()) return fail("shell needs at least one line to type");
    for (const std::string& line : o.lines) {
      if (has_line_break(line)) return fail("a shell line cannot hold a line break; give each line separately");
    }
  } else if (command == "report") {
    o.command = CliCommand::report;
    if (!o.uses_chassis()) return fail("report needs the chassis: give --chassis IP (or --sim)");
    const std::string error =
        parse_report_args(std::vector<std::string>(args.begin() + static_cast<std::ptrdiff_t>(i), args.end()), o.report);
    if (!error.empty()) return fail(error);
  } else if (command == "repl") {
    o.command = CliCommand::repl;
    if (i < args.size()) return fail("repl takes no arguments, got '" + args[i] + "'");
  } else {
    return fail("unknown command '" + command + "' (run, shell, repl or report)");
  }
  return result;
}

std::string cli_usage() {
  const std::string data = phylab_data_folder().string();
  std::string text =
      "Usage: phylab-cli [--sim [bench options]] [--port DEVICE] [--chassis IP [--slot N]]\n"
      "                  [--smartbits-lib PATH] COMMAND\n"
      "\n"
      "Commands:\n"
      "  run SCRIPT [--output FILE] [--append]\n"
      "                          run a script file; results go to standard output and,\n"
      "                          with --output, to FILE (emptied first unless --append)\n"
      "  shell LINE [LINE ...]   type each LINE into the shell, in order\n"
      "  repl                    an interactive shell on the terminal, prompt \">\";\n"
      "                          Up and Down recall earlier lines; Ctrl-D, exit or quit end it\n" +
      report_usage() +
      "\n"
      "Everything the shell transcript receives is printed to standard output, one line\n"
      "per result, without the prompt.  Warnings of the board link and USB errors go to\n"
      "standard error.  Ctrl-C asks a running script to stop after its current line;\n"
      "a second Ctrl-C ends the program at once.\n"
      "\n"
      "Connection:\n"
      "  --port DEVICE           the board's serial device (default: $PHYLAB_PORT, else\n"
      "                          /dev/ttyUSB0); it is opened at start\n"
      "  --chassis IP            set the chassis up first (link, slot, MII address of the\n"
      "                          PHY); rd and wd then go through the chassis.  Without it\n"
      "                          they go through the board to the DUT core\n"
      "  --slot N                the chassis slot, 1 to 4 (default 4)\n"
      "  --smartbits-lib PATH    the chassis library (default: $" +
      std::string(kSmartBitsLibraryEnv) + ", else " + kDefaultSmartBitsLibrary +
      ")\n"
      "  --sim                   start the simulated bench in this process and use it:\n"
      "                          its board, and its chassis set up as with --chassis, so\n"
      "                          rd and wd go through the chassis as in the window program\n"
      "                          (--slot picks another slot than the one cabled to the DUT)\n"
      "  -h, --help              show this text\n"
      "      --version           show the program's version\n"
      "\n"
      "Bench options (with --sim):\n" +
      sim::bench_options_help() +
      "\n"
      "Files: the loop file \"" + std::string(kLoopFileName) + "\" and the chassis log \"" + kSmbLogFileName +
      "\"\n"
      "live in the per-user data folder $XDG_DATA_HOME/phylab (default ~/.local/share/phylab),\n"
      "here " + data +
      ".\n"
      "\n"
      "Exit status: 0 when the command ran, 1 when the connection could not be made\n"
      "(serial port, chassis library, chassis or simulated bench), 2 for a usage error\n"
      "(a script file that does not exist included).\n";
  return text;
}

}  // namespace phylab::cli
