// The reference of the script language and the shell's commands: one table
// row per command, rendered for `phylab-cli run --help`, the installed
// document and the window's evaluation-board help, so none of them is a copy
// to keep in step by hand.
#pragma once

#include <span>
#include <string>
#include <string_view>

namespace phylab {

struct ScriptCommandHelp {
  std::string_view section;  // the heading the row goes under
  std::string_view usage;    // "rd <Reg>"
  std::string_view what;     // what it does; "(file)": its result goes to the output file only
  // A line that runs the command on the simulated bench (the tests run every
  // one); empty for a command a script line cannot show alone.
  std::string_view example;
};

// The script language, in reference order.
std::span<const ScriptCommandHelp> script_command_table();
// The shell's own commands (typed after the prompt), in reference order.
std::span<const ScriptCommandHelp> shell_command_table();

// The whole reference as plain text: the language's rules, then every
// command with what it does, usage column `column` characters wide (a
// longer usage puts its text on the next line).
std::string script_reference_text(int column = 32);

}  // namespace phylab
