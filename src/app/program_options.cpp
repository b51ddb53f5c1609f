#include "app/program_options.h"

#include <string_view>

namespace phylab::app {

namespace {

struct ValueOption {
  std::string_view name;
  std::string ProgramOptions::*field;
};

constexpr ValueOption kValueOptions[] = {
    {"--port", &ProgramOptions::port},
    {"--smartbits-lib", &ProgramOptions::smartbits_lib},
    {"--screenshot-dir", &ProgramOptions::screenshot_dir},
};

ProgramOptions failed(ProgramOptions options, std::string error) {
  options.ok = false;
  options.error = std::move(error);
  return options;
}

}  // namespace

ProgramOptions parse_program_options(const std::vector<std::string>& args) {
  ProgramOptions options;
  std::vector<std::string> own;
  size_t i = 0;
  for (; i < args.size(); ++i) {
    if (args[i] == "--sim") break;
    own.push_back(args[i]);
  }
  if (i < args.size()) {
    options.sim = true;
    const std::vector<std::string> after(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
    sim::BenchOptionsResult bench = sim::parse_bench_options(after);
    if (!bench.ok) return failed(options, bench.error);
    options.bench = bench.options;
    own.insert(own.end(), bench.rest.begin(), bench.rest.end());
  }

  for (size_t k = 0; k < own.size(); ++k) {
    const std::string& arg = own[k];
    if (arg == "--help" || arg == "-h") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--sim") return failed(options, "--sim is given twice");
    const size_t eq = arg.find('=');
    const std::string_view name = std::string_view(arg).substr(0, eq);
    const ValueOption* match = nullptr;
    for (const ValueOption& option : kValueOptions) {
      if (option.name == name) match = &option;
    }
    if (!match) {
      const sim::BenchOptionsResult as_bench = sim::parse_bench_options({std::string(name)});
      if (!as_bench.ok || as_bench.rest.empty()) {
        return failed(options, std::string(name) + " is an option of the simulated bench; give it after --sim");
      }
      return failed(options, "unknown option '" + arg + "'");
    }
    std::string value;
    if (eq != std::string::npos) {
      value = arg.substr(eq + 1);
    } else if (k + 1 < own.size()) {
      value = own[++k];
    } else {
      return failed(options, std::string(name) + " needs a value");
    }
    if (value.empty()) return failed(options, std::string(name) + " needs a value");
    options.*(match->field) = value;
  }
  return options;
}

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
         "Bench options (after --sim):\n" +
         sim::bench_options_help();
}

}  // namespace phylab::app
