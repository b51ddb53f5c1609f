// The command help shown beside the shell on the Scripting page.
#pragma once

#include <QString>

namespace phylab::app {

// The script language on the evaluation board (every command) and the
// shell's commands: the reference phylab-cli run --help shows.
QString board_script_help();
// The design's command help for the chassis interface.
QString smartbits_script_help();

}  // namespace phylab::app
