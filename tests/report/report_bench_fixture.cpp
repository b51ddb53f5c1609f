#include "report_bench_fixture.h"

#include "registers/register_dump.h"

namespace phylab::testing {

report::ReportDevices report_devices(Session& s) {
  return {s.register_access(), s.register_image(), s.chassis(), s.board(), s.selections(), s.clock()};
}

std::map<unsigned, uint16_t> writable_bits_in_model(sim::PhyModel& phy) {
  std::map<unsigned, uint16_t> out;
  for (const SnapshotRegister& r : writable_direct_registers()) out[r.address] = phy.read(r.address) & r.writable_mask;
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
