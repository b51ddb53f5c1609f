/*
 * Parses the window program's command line into ProgramOptions and builds its usage text.
 * Arguments before the first "--sim", or all of them when "--" comes first, are the program's own.
 * Those after "--sim" go to parse_bench_options, and whatever it hands back in its rest joins the
 * program's own. That combined list is read once against a single spec table holding both the
 * program's and the bench's options, so a bench option given before --sim is recognised and
 * refused with a hint instead of being reported as unknown. Every error returns the options
 * gathered so far, with ok false and the message.
 */
#include "app/program_options.h"

#include <span>
#include <string_view>

#include "util/option_reader.h"

namespace phylab::app {

namespace {

// One option that takes a value, tied by a pointer to member to the ProgramOptions string it
// fills, so the loop at the end sets fields without one branch per option.
struct ValueOption {
  std::string_view name;
  std::string_view value_name;
  std::string ProgramOptions::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--port", "DEVICE", &ProgramOptions::port},
    {"--smartbits-lib", "PATH", &ProgramOptions::smartbits_lib},
    {"--screenshot-dir", "DIR", &ProgramOptions::screenshot_dir},
};

// Takes the options by value, so the partial result gathered so far comes back marked failed with
// its error.
ProgramOptions failed(ProgramOptions options, std::string error) {
  options.ok = false;
  options.error = std::move(error);
  return options;
}

}  // namespace

ProgramOptions parse_program_options(const std::vector<std::string>& args) {
  ProgramOptions options;
  // The bench's options come after --sim; the program's own go anywhere.
  // "--" ends the options: a "--sim" after it is a word, not the bench.
  std::vector<std::string> own;
  // i lives outside the loop so that, afterwards, i < args.size() holds only when the loop stopped
  // at "--sim". On "--" the "--" itself and all after it go to the reader, and i is moved to the
  // end so no bench parse follows.
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--") {
      own.insert(own.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      i = args.size();
      break;
    }
    if (args[i] == "--sim") break;
    own.push_back(args[i]);
  }
  if (i < args.size()) {
    options.sim = true;
    // Example: {"--port", "x", "--sim", "a"} stops at i = 2, so after is {"a"} and own is
    // {"--port", "x"} plus whatever the bench leaves in its rest.
    const std::vector<std::string> after(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    SimBenchOptionsResult bench = parse_bench_options(after);
    if (!bench.ok) return failed(options, bench.error);
    options.bench = bench.options;
    own.insert(own.end(), bench.rest.begin(), bench.rest.end());
  }

  // The bench's options are known here too, to say where they belong.
  static const std::vector<OptionSpec> specs = [] {
    std::vector<OptionSpec> out = {{"-h", ""}, {"--help", ""}, {"--version", ""}, {"--sim", ""}};
    for (const ValueOption& option : kValueOptions) out.push_back({option.name, option.value_name});
    const std::span<const OptionSpec> bench = bench_option_specs();
    out.insert(out.end(), bench.begin(), bench.end());
    return out;
  }();
  // specs is a function-local static, built by the lambda on the first call and reused by every
  // later one.
  const OptionReading reading = read_options(own, specs);
  if (!reading.ok()) return failed(options, reading.error);
  for (const GivenOption& given : reading.options) {
    if (given.name == "-h" || given.name == "--help") {
      options.help = true;
    } else if (given.name == "--version") {
      options.version = true;
    } else if (given.name == "--sim") {
      // The first "--sim" was split off above, so one reaching here came back in the bench's rest
      // and was given a second time.
      return failed(options, "--sim is given twice");
    } else if (bench_option_values(given.name) >= 0) {
      // A name for which bench_option_values gives a non-negative result is one of the bench's
      // options that reached the program's own part.
      return failed(options, given.name + " is an option of the simulated bench; give it after --sim");
    } else {
      // Options are applied in the order given, so a repeated option keeps its last value.
      for (const ValueOption& option : kValueOptions) {
        if (given.name == option.name) options.*(option.field) = given.value;
      }
    }
  }
  // Any word, including everything after "--", is refused; only the first one is named in the
  // error.
  if (!reading.words.empty())
    return failed(options, "unexpected argument '" + reading.words.front() + "' (the program takes options only)");
  return options;
}

// The bench's help text is appended last, so one usage text covers both sets of options.
std::string program_usage() {
  return "Usage: phylab [--sim [bench options]] [--port DEVICE] [--smartbits-lib PATH] [--screenshot-dir DIR]\n"
         "Brings up and tests a 10/100 Ethernet PHY through a traffic-generator chassis and its\n"
         "evaluation board.\n\n"
         "  --port DEVICE           serial device of the board (default: PHYLAB_PORT, else the\n"
         "                          one chosen under Serial settings, else /dev/ttyUSB0)\n"
         "  --smartbits-lib PATH    the chassis library to load (default: PHYLAB_SMARTBITS_LIB,\n"
         "                          else libsmartbits.so on the library search path)\n"
         "  --screenshot-dir DIR    render the set-up window and every page to PNG files in DIR\n"
         "                          and exit (with --sim: against the simulated bench)\n"
         "  --sim                   start the simulated bench inside the program and use it;\n"
         "                          the bench options below may follow it\n"
         "  -h, --help              show this text\n"
         "      --version           show the program's version\n\n"
         "An option's value follows it or an '=' (--port=/dev/ttyUSB1); a value that\n"
         "starts with '-' takes the '='.\n\n"
         "Bench options (after --sim):\n" +
         bench_options_help();
}

}  // namespace phylab::app
