// What the main window's status line says about where the program is
// connected: the board's serial port and whether the board answered its last
// access, the chassis address and slot, whether the chassis link came up and
// the MII address of the PHY.  It only looks at state; it never touches a
// link.
#pragma once

#include <filesystem>
#include <string>

namespace phylab {

class Session;

struct ConnectionStatus {
  std::string board;    // "Board /dev/ttyUSB0: answered"
  std::string chassis;  // "Chassis 10.0.0.9 slot 4: linked, PHY at MII address 0"
  bool board_silent = false;    // the board did not answer its last access
  bool chassis_failed = false;  // the set-up ran and something in it failed
};

ConnectionStatus connection_status(Session& session);

// `path` with the home folder ($HOME) written "~", so the line stays short.
std::string home_shortened_path(const std::filesystem::path& path);

}  // namespace phylab
