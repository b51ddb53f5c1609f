// The bring-up report on a connected session, set up once for every front
// end: what it works through, and the head that names the bench it
// measured.  The window's Report menu entry, phylab-cli report and the
// Python module's Bench.report() all take their devices and head from here.
#pragma once

#include <string>

#include "report/report_runner.h"

namespace phylab {

class Session;

// The chassis path, board, clock and call log of `session`.
report::ReportDevices report_devices(Session& session);

// "simulated bench (--seed 7; seed 7) slot 4", "simulated bench (defaults;
// seed 1) slot 4", "chassis 10.0.0.9 slot 2" (the chassis address the
// set-up linked to), or "board /dev/ttyUSB0" when no chassis was set up.
std::string report_connection(Session& session);

// The runner's options for a report on `session`: `choices` (sections,
// limits, PRBS time, frames, traffic path) as given, with the head filled
// in: the tool and its version, `command_line`, `limits_file`, the
// connection and, on real hardware, the board's port.
report::ReportOptions report_options(Session& session, report::ReportOptions choices,
                                     const std::string& command_line, const std::string& limits_file);

}  // namespace phylab
