// The commands of phylab-cli, one table row each: the name, the usage lines
// --help shows, what the command needs connected, and the function that reads
// its arguments.  Adding a command is adding a row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"

namespace phylab::cli {

struct CommandSpec {
  std::string_view name;
  // The --help text: the synopsis line(s) after the name, then the
  // description, each line indented as --help shows it.
  std::string_view usage;
  CommandNeeds needs;
  // Reads the arguments after the name into `options` (command, action,
  // json...).  A usage error in words, or empty.
  std::string (*parse)(const std::vector<std::string>& args, CliOptions& options);
};

// Every command, in the order --help lists them.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// The command names joined for a message: "run, shell, repl, summary, ...".
std::string command_names();

}  // namespace phylab::cli
