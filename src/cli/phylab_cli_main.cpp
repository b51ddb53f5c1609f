// phylab-cli: the engine without a window, for lab automation.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "script/script_text.h"
#include "util/version.h"

namespace {

// Text that is the whole answer (--help, --version): a standard output that
// refuses it (a full disk, a reader gone) is a failed command.
int print_answer(const std::string& text) {
  errno = 0;
  if (std::cout << text << std::flush && std::fflush(stdout) == 0) return phylab::cli::kExitOk;
  std::cerr << "phylab-cli: cannot write to standard output: "
            << (errno != 0 ? std::strerror(errno) : "the write was refused") << "\n";
  return phylab::cli::kExitFailed;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace phylab::cli;
  // A reader that goes away (`2>&1 | head`, a tee ended by Ctrl-C) makes a
  // write fail, never ends the program: a command that changed the PHY still
  // puts it back and writes its files, and the lost output is said through
  // the exit status.
  ::signal(SIGPIPE, SIG_IGN);
  const CliParse parsed = parse_cli_args(std::vector<std::string>(argv + 1, argv + argc));
  if (!parsed.ok) {
    // The error may quote an argument or a line of a file the user named.
    std::cerr << "phylab-cli: " << phylab::printable_text(parsed.error) << "\nTry 'phylab-cli --help'.\n";
    return kExitUsage;
  }
  if (parsed.options.help) return print_answer(cli_usage());
  if (!parsed.options.command_help.empty()) return print_answer(parsed.options.command_help);
  if (parsed.options.version) return print_answer(std::string("phylab-cli ") + phylab::kVersion + "\n");
  return run_cli(parsed.options);
}
