/*
 * Builds the status line's two texts and their warning flags from state the session already holds.
 * board_text reads the FPGA layer's answer to the last access and the serial port name.
 * chassis_text reads the last chassis set-up, the library and the call log's file.
 * connection_status pairs each text with its flag.
 */
#include "session/connection_status.h"

#include <cstdlib>

#include "session/session.h"

namespace phylab {

// Shortens only when HOME is absolute and the path goes on past it at a '/'. With HOME "/home/u/",
// "/home/u/logs/a.txt" gives "~/logs/a.txt", while "/home/user2/x" and "/home/u" itself come back
// unchanged.
std::string home_shortened_path(const std::filesystem::path& path) {
  const std::string text = path.string();
  const char* home = std::getenv("HOME");
  if (!home || home[0] != '/') return text;
  std::string prefix = home;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  if (prefix.size() > 1 && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0 &&
      text[prefix.size()] == '/') {
    return "~" + text.substr(prefix.size());
  }
  return text;
}

namespace {

std::string board_text(Session& session, bool* silent) {
  const std::optional<bool>& answered = session.fpga().last_access_answered;
  *silent = answered.has_value() && !*answered;
  std::string text = "Board " + session.serial().port_name() + ": ";
  if (!answered) return text + "not accessed yet";
  return text + (*answered ? "answered" : "did not answer");
}

std::string chassis_text(Session& session, bool* failed) {
  const std::optional<Session::ChassisSetup>& setup = session.chassis_setup();
  *failed = false;
  if (!setup) return "Chassis: not set up";
  const SmartBitsSetupOutcome& outcome = setup->outcome;
  std::string text = "Chassis " + (setup->address.empty() ? std::string("(no address)") : setup->address) +
                     " slot " + std::to_string(outcome.smartbits_slot) + ": ";
  const std::string see_log = ", see " + home_shortened_path(session.smb_log().file_path());
  const SmartBitsLibrary& library = session.library();
  // The checks run in set-up order, so the first failing step names the line: library, then link,
  // then slot, then PHY address.
  if (!library.loaded() && !library.path().empty()) {
    *failed = true;
    return text + "no chassis library (" + std::filesystem::path(library.path()).filename().string() +
           ", looked for " + library.where_looked() + ")" + see_log;
  }
  if (!outcome.linked()) {
    *failed = true;
    return text + "link failed" + see_log;
  }
  if (outcome.take_slot_result < 0) {
    *failed = true;
    return text + "linked, slot not taken" + see_log;
  }
  if (outcome.smartbits_mii_address < 0) {
    *failed = true;
    return text + "linked, no PHY found" + see_log;
  }
  return text + "linked, PHY at MII address " + std::to_string(outcome.smartbits_mii_address);
}

}  // namespace

ConnectionStatus connection_status(Session& session) {
  ConnectionStatus status;
  status.board = board_text(session, &status.board_silent);
  status.chassis = chassis_text(session, &status.chassis_failed);
  return status;
}

}  // namespace phylab
