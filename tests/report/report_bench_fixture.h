// The report run against a simulated bench set up with a scenario.
#pragma once

#include <map>

#include "bench_session.h"
#include "report/report_runner.h"

namespace phylab::testing {

report::ReportDevices report_devices(Session& session);

// The bits the PHY model stores as written, of every direct register but
// REGCR (the extended window, which every extended access moves), read from
// the model itself: neither through the program's path nor by its rule of
// which bits are saved.
std::map<unsigned, uint16_t> writable_bits_in_model(sim::PhyModel& phy);

// Runs a whole report with short PRBS runs.
report::Report run_report_on(BenchSession& bench, int prbs_seconds = 1);

}  // namespace phylab::testing
