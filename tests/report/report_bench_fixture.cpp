/*
 * Gives tests a report's device bundle from a session, a snapshot of the PHY model's stored
 * register bits to compare before and after a report, and a whole report run on a bench with a
 * chosen PRBS length.
 */
#include "report_bench_fixture.h"


namespace phylab::testing {

report::ReportDevices report_devices(Session& s) {
  return {s.register_access(), s.register_image(), s.chassis(), s.board(), s.selections(), s.clock()};
}

std::map<unsigned, uint16_t> writable_bits_in_model(sim::PhyModel& phy) {
  // REGCR is left out because every extended access moves it, so it would differ between two
  // snapshots even when all else was put back.
  constexpr unsigned kRegcr = 0x0D;  // the extended window, moved by every extended access
  std::map<unsigned, uint16_t> out;
  for (unsigned address = 0; address < 32; ++address) {
    const uint16_t bits = sim::PhyModel::stored_bits(address);
    // Addresses with no stored bits are not in the map, and masking drops the bits that are not
    // stored, so only what a restore must put back is compared.
    if (bits != 0 && address != kRegcr) out[address] = phy.read(address) & bits;
  }
  return out;
}

report::Report run_report_on(BenchSession& bench, int prbs_seconds) {
  report::ReportOptions options;
  options.prbs_seconds = prbs_seconds;
  options.connection = "simulated bench";
  report::ReportRunner runner(report_devices(bench.session()), options);
  return runner.run();
}

}  // namespace phylab::testing
