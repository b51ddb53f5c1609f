// The command help shown beside the shell on the Scripting page.
#pragma once

#include <QString>

namespace phylab::app {

// The script language on the evaluation board (every command).
QString board_script_help();
// The script commands of the chassis interface, then the shell's commands.
QString smartbits_script_help();

}  // namespace phylab::app
