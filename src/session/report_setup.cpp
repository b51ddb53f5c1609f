/*
 * Fills the report runner's inputs from one session. report_devices hands over the session's
 * devices and call log, report_connection names the bench, and report_options writes that name,
 * the tool version, the command line and the limits file into the head.
 */
#include "session/report_setup.h"

#include "session/session.h"
#include "util/version.h"

namespace phylab {

report::ReportDevices report_devices(Session& session) {
  report::ReportDevices devices{session.register_access(), session.register_image(), session.chassis(),
                                session.board(),           session.selections(),     session.clock()};
  devices.call_log = &session.smb_log();
  return devices;
}

std::string report_connection(Session& session) {
  // The slot comes from the current selections, not from the last set-up's outcome.
  const std::string slot = " slot " + std::to_string(session.selections().smartbits_slot);
  if (const auto& sim = session.simulated_bench()) {
    std::string bench = sim->options_text.empty() ? std::string("defaults") : sim->options_text;
    if (sim->default_seed) bench += "; seed " + std::to_string(*sim->default_seed);
    return "simulated bench (" + bench + ")" + slot;
  }
  if (const auto& setup = session.chassis_setup()) return "chassis " + setup->address + slot;
  return "board " + session.serial().port_name();
}

report::ReportOptions report_options(Session& session, report::ReportOptions choices,
                                     const std::string& command_line, const std::string& limits_file) {
  choices.connection = report_connection(session);
  choices.head.tool_version = std::string("phylab ") + kVersion;
  choices.head.command_line = command_line;
  choices.head.limits_file = limits_file;
  choices.head.connection = choices.connection;
  // Left empty on the simulated bench, whose serial port is the bench's pseudo-terminal.
  choices.head.board_port =
      session.simulated_bench() ? std::string() : session.serial().port_name();
  return choices;
}

}  // namespace phylab
