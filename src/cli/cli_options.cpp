/*
 * Turns the arguments of phylab-cli into a CliOptions and builds its --help text. parse_cli_args
 * reads the program's own, connection and simulated-bench options up to the command word, checks
 * how they combine, and fills gaps from the bench file. It then looks the command up in the
 * command table and hands the words after it to that row's parse function. parse_run_args,
 * parse_shell_args and parse_repl_args are such rows; each sets the command kind and returns a
 * usage error or an empty string.
 */
#include "cli/cli_options.h"

#include <filesystem>
#include <string_view>

#include "cli/cli_repl.h"
#include "cli/command_table.h"
#include "chassis/smartbits_library.h"
#include "script/script_engine.h"
#include "script/script_reference.h"
#include "session/bench_file.h"
#include "chassis/chassis_call_log.h"
#include "util/option_reader.h"

namespace phylab::cli {

namespace {

// A document of docs/ where this program finds it: installed beside the
// program (<prefix>/share/doc/phylab/docs), else in the source tree of a
// build.
std::string documentation_path(std::string_view name) {
  namespace fs = std::filesystem;
  // The error_code overloads keep a failing lookup from throwing; any failure falls through to the
  // source-tree path.
  std::error_code ec;
  // On Linux this link names the running executable's file.
  const fs::path program = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The program's folder, then its parent, then the install doc folder, so a program in
    // <prefix>/bin finds <prefix>/<docdir>/docs/<name>.
    const fs::path installed = program.parent_path() / ".." / PHYLAB_INSTALL_DOCDIR / "docs" / name;
    // A Debian package keeps it compressed.
    for (const fs::path& file : {installed, fs::path(installed.string() + ".gz")}) {
      // The plain file is tried before the .gz one; weakly_canonical removes the ".." so the
      // printed path reads cleanly.
      if (fs::exists(file, ec)) return fs::weakly_canonical(file, ec).string();
    }
  }
  // Returned whether or not the file exists there, so the help text always names some path.
  return (fs::path(PHYLAB_SOURCE_DOCS_DIR) / name).string();
}

// The connection options that name something real; --sim brings its own.
struct TextOption {
  std::string_view name;
  std::string_view value_name;
  // A pointer to the CliOptions member that takes the value, so one loop can store any of these
  // options and another can reject them all under --sim.
  std::string CliOptions::*field;
};

// Used to build the option specs, to store the values, and to refuse real-hardware options with
// --sim.
const TextOption kTextOptions[] = {
    {"--port", "DEVICE", &CliOptions::port},
    {"--chassis", "IP", &CliOptions::chassis},
    {"--smartbits-lib", "PATH", &CliOptions::smartbits_lib},
    {"--bench", "NAME", &CliOptions::bench_name},
};

// Shell lines are given one argument each, so a CR or LF inside one is refused.
bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

CliParse parse_cli_args(const std::vector<std::string>& args) {
  CliParse result;
  CliOptions& o = result.options;
  // Returns a copy of result with ok false; the options read so far stay in it.
  auto fail = [&](std::string text) {
    result.ok = false;
    result.error = std::move(text);
    return result;
  };

  // Arguments are joined with single blanks and no quoting, for the report's head.
  o.command_line = "phylab-cli";
  for (const std::string& arg : args) o.command_line += " " + arg;

  // The program's own options and the bench's, up to the command.
  static const std::vector<OptionSpec> specs = [] {
    std::vector<OptionSpec> out = {{"-h", ""},          {"--help", ""},
                                   {"--version", ""},   {"--sim", ""},
                                   {"--json", ""},      {"--slot", "N"}};
    for (const TextOption& option : kTextOptions) out.push_back({option.name, option.value_name});
    const std::span<const OptionSpec> bench = bench_option_specs();
    out.insert(out.end(), bench.begin(), bench.end());
    return out;
  }();
  // Options are read only up to the first word, the command; later words stay in reading.words for
  // the command's parser.
  const OptionReading reading = read_options(args, specs, OptionRules::up_to_first_word());
  // Checked before reading.ok(), so --help and --version work even beside a bad option.
  if (reading.has("-h") || reading.has("--help")) {
    o.help = true;
    return result;
  }
  if (reading.has("--version")) {
    o.version = true;
    return result;
  }
  if (!reading.ok()) return fail(reading.error);

  std::vector<std::string> bench_args;
  std::string first_bench_option;
  for (const GivenOption& given : reading.options) {
    if (given.name == "--sim") {
      o.sim = true;
    } else if (given.name == "--json") {
      o.json = true;
    } else if (given.name == "--slot") {
      // Only 1 to 4 is taken: "5" or "x" fails here, and 0 stays the "not given" value.
      const auto slot = whole_number_in(given.value, 1, 4);
      if (!slot) return fail("--slot: expected a slot from 1 to 4, got '" + given.value + "'");
      o.slot = static_cast<int>(*slot);
    } else if (bench_option_values(given.name) >= 0) {
      if (first_bench_option.empty()) first_bench_option = given.name;
      // parse_bench_options gets name=value, e.g. "--seed=7", while bench_text keeps "--seed 7" as
      // typed.
      bench_args.push_back(given.value.empty() ? given.name : given.name + "=" + given.value);
      o.bench_text += (o.bench_text.empty() ? "" : " ") + given.name + (given.value.empty() ? "" : " " + given.value);
    } else {
      for (const TextOption& option : kTextOptions) {
        if (given.name == option.name) o.*option.field = given.value;
      }
    }
  }

  // Checked after the loop, so --sim may come before or after the bench options.
  if (!bench_args.empty()) {
    if (!o.sim) return fail(first_bench_option + " is an option of the simulated bench: it needs --sim");
    SimBenchOptionsResult bench = parse_bench_options(bench_args);
    if (!bench.ok) return fail(bench.error);
    o.bench = std::move(bench.options);
  }
  // The bench file is read only when --bench is given; with --sim it is refused before any
  // reading.
  if (!o.bench_name.empty()) {
    if (o.sim) return fail("--bench names a bench of the bench file; --sim brings its own board and chassis");
    const BenchFile file = read_bench_file(bench_file_path());
    const NamedBench* bench = file.find(o.bench_name);
    if (!bench) return fail("--bench: " + file.unknown_bench_error(o.bench_name));
    // What the command line gives beside --bench wins over the file.
    if (o.port.empty()) o.port = bench->port;
    if (o.chassis.empty()) o.chassis = bench->chassis;
    // slot 0 means no --slot was given.
    if (o.slot == 0) o.slot = bench->slot;
    if (o.smartbits_lib.empty()) o.smartbits_lib = bench->chassis_library;
  }
  if (o.sim) {
    // --bench with --sim already failed above, so this catches --port, --chassis or
    // --smartbits-lib given directly.
    for (const TextOption& option : kTextOptions) {
      if (!(o.*option.field).empty())
        return fail(std::string(option.name) + " names real hardware; --sim brings its own board and chassis");
    }
  } else if (o.slot != 0 && o.chassis.empty()) {
    return fail("--slot needs --chassis IP (or --sim)");
  }
  // Also checks an address taken from the bench file.
  if (!o.chassis.empty() && !valid_chassis_address(o.chassis))
    return fail("--chassis: expected IP[:PORT], such as 192.168.1.10 or 127.0.0.1:16385, got '" + o.chassis + "'");

  // Options only: there is no command word to run.
  if (reading.words.empty()) return fail("no command given (" + command_names() + ")");
  const std::string& command = reading.words.front();
  const CommandSpec* spec = find_command(command);
  if (!spec) return fail("unknown command '" + command + "' (" + command_names() + ")");
  o.command_name = command;
  o.needs = spec->needs;
  // Every word after the command, options included, goes to the command's own parser.
  const std::vector<std::string> rest(reading.words.begin() + 1, reading.words.end());
  // Every command answers --help on its own, whatever else follows it.
  for (const std::string& arg : rest) {
    // A --help after "--" is left for the command's parser, not taken as a help request.
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") {
      // Help replaces running: the return below skips the command's parser, so other arguments are
      // not checked.
      o.command_help = "Usage: phylab-cli [CONNECTION] " + command + "\n" + std::string(spec->usage) +
                       "\nCONNECTION and the options every command takes: phylab-cli --help\n";
      // The script commands a run takes.
      if (command == "run") o.command_help += "\n" + script_reference_text();
      return result;
    }
  }
  // The row's parser sets o.command and the command's fields, or returns the usage error.
  if (std::string error = spec->parse(rest, o); !error.empty()) return fail(std::move(error));
  // Page commands leave a CommandAction in o.action; that overrides any command kind the parser
  // set.
  if (o.action) o.command = CliCommand::action;
  return result;
}

std::string parse_run_args(const std::vector<std::string>& args, CliOptions& o) {
  o.command = CliCommand::run;
  // The two flags take no value; --output takes FILE.
  static constexpr OptionSpec kSpecs[] = {{"--append", ""}, {"--lf", ""}, {"--output", "FILE"}};
  const OptionReading reading = read_options(args, kSpecs, OptionRules::for_command("run"));
  if (!reading.ok()) return reading.error;
  o.append = reading.has("--append");
  o.lf = reading.has("--lf");
  o.output = reading.value("--output").value_or("");
  // The one script file is the first word left after run's options.
  if (reading.words.empty()) return "run needs a script file";
  // An explicit empty argument (""), not a missing one.
  if (reading.words.front().empty()) return "run needs a script file, got an empty name";
  // The second word is named so the user sees what was taken as extra.
  if (reading.words.size() > 1) return "run takes one script file, got a second: '" + reading.words[1] + "'";
  o.script = reading.words.front();
  // Checked after reading, so --append and --output may come in either order.
  if (o.append && o.output.empty()) return "--append needs --output FILE";
  return {};
}

std::string parse_shell_args(const std::vector<std::string>& args, CliOptions& o) {
  o.command = CliCommand::shell;
  // Each argument is one line typed into the shell, in the order given.
  o.lines = args;
  if (o.lines.empty()) return "shell needs at least one line to type";
  for (const std::string& line : o.lines) {
    if (has_line_break(line)) return "a shell line cannot hold a line break; give each line separately";
  }
  return {};
}

std::string parse_repl_args(const std::vector<std::string>& args, CliOptions& o) {
  o.command = CliCommand::repl;
  // Only the first extra argument is named in the error.
  if (!args.empty()) return "repl takes no arguments, got '" + args.front() + "'";
  return {};
}

std::string cli_usage() {
  // Shown in the help so the reader sees the folder as resolved on this machine.
  const std::string data = phylab_data_folder().string();
  std::string text =
      "Usage: phylab-cli [--sim [bench options]] [--port DEVICE] [--chassis IP[:PORT] [--slot N]]\n"
      "                  [--smartbits-lib PATH] [--bench NAME] [--json] COMMAND [ARGUMENTS]\n"
      "\n"
      "Commands:\n";
  // Each command row brings its own usage lines, already formatted and ending in a newline.
  for (const CommandSpec& command : command_table()) text += std::string(command.usage);
  text +=
      "\n"
      "Script commands (run, shell, repl): everything the shell transcript receives is\n"
      "printed to standard output, one line per result, without the prompt.  Warnings\n"
      "of the board link and USB errors go to standard error.  Ctrl-C stops a running\n"
      "script: a wait in progress (delay, poll, reconnect) ends at once and the run\n"
      "ends after its current line; a second Ctrl-C ends the program at once.\n"
      "\n"
      "Page commands (all others): the operations of the window's pages, through the\n"
      "chassis as in the window, so they need --chassis IP or --sim; the board's serial\n"
      "port is not opened.  Text output shows the words the page shows, one fact per\n"
      "line.  --json (before or after the command) prints one JSON document instead,\n"
      "with the page's texts and the raw register values they were built from; with\n"
      "--watch, one document per line.  The keys are described in\n" +
      documentation_path("cli-json.md") + ".\n"
      "A register that could not be read shows N/A (null in JSON) and an error.\n"
      "cable-length and tdr take up to two seconds and show progress on standard error\n"
      "when it is a terminal.  Ctrl-C ends a --watch loop after the current refresh\n"
      "(exit status 0), and cable-length or tdr once the PHY has finished its step\n"
      "(exit status 1); a second Ctrl-C ends the program at once.  With --sim a page\n"
      "command first waits for the simulated link to come up (up to the bench's\n"
      "negotiation time and half a second, at least two seconds).\n"
      "\n"
      "Connection:\n"
      "  --port DEVICE           the board's serial device (default: $PHYLAB_PORT, else\n"
      "                          /dev/ttyUSB0), or its port served over the network:\n"
      "                          rfc2217://HOST:PORT or socket://HOST:PORT (ser2net);\n"
      "                          the script commands open it at start\n"
      "  --chassis IP[:PORT]     the chassis' IPv4 address and TCP port (default 16385);\n"
      "                          set the chassis up first (link, slot, MII address of the\n"
      "                          PHY); rd and wd then go through the chassis.  Without it\n"
      "                          they go through the board to the DUT core\n"
      "  --slot N                the chassis slot, 1 to 4 (default 4)\n"
      "  --smartbits-lib PATH    the chassis library (default: $" +
      std::string(kSmartBitsLibraryEnv) + ", else " + kDefaultSmartBitsLibrary +
      ")\n"
      "  --bench NAME            the board port, chassis, slot and chassis library of\n"
      "                          the bench NAME of the bench file (" + bench_file_path().string() + ",\n"
      "                          or $" + std::string(kBenchFileEnv) + "); --port, --chassis, --slot and\n"
      "                          --smartbits-lib given as well win over it; the\n"
      "                          benches command lists and checks them\n"
      "  --sim                   start the simulated bench in this process and use it:\n"
      "                          its board, and its chassis set up as with --chassis, so\n"
      "                          rd and wd go through the chassis as in the window program\n"
      "                          (--slot picks another slot than the one cabled to the DUT)\n"
      "  --json                  page commands print JSON (see above)\n"
      "  -h, --help              show this text\n"
      "      --version           show the program's version\n"
      "\n"
      "An option's value follows it (--port /dev/ttyUSB1) or an '=' (--port=/dev/ttyUSB1);\n"
      "a value that starts with '-' takes the '=', as an argument that looks like an\n"
      "option is never taken for a value.  '--' ends the options.\n"
      "\n"
      "Bench options (with --sim):\n" +
      bench_options_help() +
      "\n"
      "Files: the loop file \"" + std::string(kLoopFileName) + "\", the chassis log \"" + kSmbLogFileName +
      "\"\n"
      "and the repl's history \"" + kReplHistoryFileName + "\" live in the per-user data folder\n"
      "$XDG_DATA_HOME/phylab (default ~/.local/share/phylab), here " + data +
      ".\n"
      "\n"
      "Exit status: 0 when the command ran, 1 when the connection could not be made\n"
      "(serial port, chassis library, chassis or simulated bench), a run hit a script\n"
      "error, a board, chassis or USB access failed, a page operation failed (a register\n"
      "that could not be read included) or standard output could not be written (a\n"
      "full disk, a closed pipe, or standard error refused a message), 2 for a usage\n"
      "error (a script file that does not exist included), 3 and 4 when report found a\n"
      "failure or is incomplete, 5 when a stop ended report before the PHY's registers\n"
      "were all put back, 130 when Ctrl-C, SIGTERM or SIGHUP stopped the command.\n";
  return text;
}

}  // namespace phylab::cli
