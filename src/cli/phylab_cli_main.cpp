// phylab-cli: the engine without a window, for lab automation.
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "script/script_text.h"
#include "util/version.h"

int main(int argc, char** argv) {
  using namespace phylab::cli;
  const CliParse parsed = parse_cli_args(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    // The error may quote an argument or a line of a file the user named.
    std::cerr << "phylab-cli: " << phylab::printable_text(parsed.error) << "\nTry 'phylab-cli --help'.\n";
    return kExitUsage;
  }
  if (parsed.options.help) {
    std::cout << cli_usage();
    return kExitOk;
  }
  if (!parsed.options.command_help.empty()) {
    std::cout << parsed.options.command_help;
    return kExitOk;
  }
  if (parsed.options.version) {
    std::cout << "phylab-cli " << phylab::kVersion << "\n";
    return kExitOk;
  }
  return run_cli(parsed.options);
}
