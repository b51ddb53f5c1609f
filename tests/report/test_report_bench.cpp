// The whole report against the simulated bench: every section passes on the
// default bench and the PHY is left as found; each fault scenario fails the
// section that should see it, with the reason, and leaves the others alone.
// The bench's time is virtual: a whole report costs no real seconds.
#include <gtest/gtest.h>

#include "phy/register_addresses.h"
#include "report/report_writers.h"
#include "report_bench_fixture.h"

using namespace phylab;
using namespace phylab::report;
using phylab::testing::BenchSession;
using phylab::testing::BenchTime;

namespace {

std::string verdicts(const Report& r) {
  std::string text;
  for (const SectionResult& s : r.sections) text += std::string(s.info().key) + " " + verdict_name(s.verdict) + ": " + s.reason + "\n";
  return text;
}

// Every section but `failing` passes (or is skipped when listed in `skipped`).
void expect_only(const Report& r, std::vector<SectionId> failing, std::vector<SectionId> skipped = {}) {
  for (const SectionResult& s : r.sections) {
    const bool should_fail = std::find(failing.begin(), failing.end(), s.id) != failing.end();
    const bool should_skip = std::find(skipped.begin(), skipped.end(), s.id) != skipped.end();
    const Verdict expected = should_fail ? Verdict::fail : should_skip ? Verdict::skipped : Verdict::pass;
    EXPECT_EQ(s.verdict, expected) << s.info().key << ": " << s.reason;
  }
  EXPECT_TRUE(r.restore.ok()) << r.restore.problems.front();
}

TEST(ReportOnBench, DefaultBenchPassesEverySectionAndLeavesThePhyAsFound) {
  BenchSession bench({}, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const auto before = phylab::testing::writable_bits_in_model(bench.bench().dut());
  const Report r = phylab::testing::run_report_on(bench);
  SCOPED_TRACE(verdicts(r));
  expect_only(r, {});
  EXPECT_EQ(phylab::testing::writable_bits_in_model(bench.bench().dut()), before);

  const SectionResult& link = *r.section(SectionId::link);
  EXPECT_EQ(std::get<int64_t>(link.field("speed_mbps")->value), 100);
  EXPECT_GT(std::get<double>(link.field("link_time_s")->value), 1.0);  // auto-negotiation takes 1.5 s
  EXPECT_EQ(std::get<int64_t>(r.section(SectionId::cable_length)->field("length_m")->value), 30);
  const SectionResult& prbs = *r.section(SectionId::prbs);
  int ran = 0;
  for (const PrbsRun& run : prbs.prbs_runs) {
    if (run.verdict == Verdict::skipped) continue;
    ++ran;
    EXPECT_TRUE(run.locked) << run.mode_name;
    EXPECT_GT(run.bits_checked, 1e7) << run.mode_name;
    EXPECT_GE(run.samples.size(), 2u) << run.mode_name;
  }
  EXPECT_EQ(ran, 5);  // all but reverse at 100 Mb/s
  const SectionResult& traffic = *r.section(SectionId::traffic);
  EXPECT_EQ(traffic.traffic_path, "partner's echo");  // the bench's partner echoes by default
  EXPECT_EQ(traffic.counters[0].value, 1000);
  EXPECT_EQ(traffic.counters[1].value, 1000);
  for (const PairReflection& p : r.section(SectionId::reflectometry)->pairs) EXPECT_EQ(p.kind, PairKind::terminated);
  // The registers the report wrote, each put back to what it was found at.
  EXPECT_FALSE(r.restore.changes.empty());
  for (const RegisterChange& c : r.restore.changes) EXPECT_TRUE(c.restored.has_value()) << c.name;
}

TEST(ReportOnBench, OpenPairAt42mFailsReflectometryWithTheDistance) {
  sim::BenchOptions options;
  options.dut_scenario.cable_length_m = 80;
  options.dut_scenario.fault = sim::CableFault::open;
  options.dut_scenario.fault_distance_m = 42;
  BenchSession bench(options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const Report r = phylab::testing::run_report_on(bench);
  SCOPED_TRACE(verdicts(r));
  // A broken pair also keeps the link down, so the length estimate cannot run.
  expect_only(r, {SectionId::link, SectionId::reflectometry}, {SectionId::cable_length});
  EXPECT_EQ(r.section(SectionId::reflectometry)->reason,
            "pair A open at 42 m (echo 100 % of an open's); pair B open at 42 m (echo 100 % of an open's)");
  EXPECT_NE(r.section(SectionId::link)->reason.find("no link"), std::string::npos);
}

TEST(ReportOnBench, PrbsErrorsFailThePrbsSectionWithTheCount) {
  sim::BenchOptions options;
  options.dut_scenario.prbs_errors_per_million_bytes = 2;
  BenchSession bench(options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const Report r = phylab::testing::run_report_on(bench);
  SCOPED_TRACE(verdicts(r));
  expect_only(r, {SectionId::prbs});
  for (const PrbsRun& run : r.section(SectionId::prbs)->prbs_runs) {
    if (run.verdict == Verdict::skipped) continue;
    EXPECT_EQ(run.verdict, Verdict::fail) << run.mode_name;
    EXPECT_GT(run.errors, 0u) << run.mode_name;
    EXPECT_GT(*run.ber_upper_95, *run.ber) << run.mode_name;
  }
}

TEST(ReportOnBench, TenOnlyPartnerFailsTheLinkAndSkipsWhatNeeds100) {
  sim::BenchOptions options;
  options.dut_scenario.partner.adv_100_full = false;
  options.dut_scenario.partner.adv_100_half = false;
  BenchSession bench(options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const Report r = phylab::testing::run_report_on(bench);
  SCOPED_TRACE(verdicts(r));
  expect_only(r, {SectionId::link}, {SectionId::cable_length});
  EXPECT_NE(r.section(SectionId::link)->reason.find("the link runs at 10 Mb/s, below 100 Mb/s"), std::string::npos);
  // A 100-only loop either ran at 100 Mb/s (a near-end loop takes the line
  // down, and the PHY loops at the best speed it advertises) or is skipped
  // with the speed it would have run at.
  for (const PrbsRun& run : r.section(SectionId::prbs)->prbs_runs) {
    const bool only_100 = run.mode_key == "pcs_output" || run.mode_key == "digital";
    if (!only_100) continue;
    if (run.verdict == Verdict::skipped) {
      EXPECT_NE(run.reason.find("100 Mb/s only"), std::string::npos) << run.reason;
    } else {
      EXPECT_EQ(run.speed_mbps, 100) << run.mode_name;
    }
  }
}

TEST(ReportOnBench, EchoingPartnerCarriesTheTraffic) {
  sim::BenchOptions options;
  options.dut_scenario.partner.echo = true;
  BenchSession bench(options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  ReportOptions only_traffic;
  only_traffic.sections = parse_selection("link,traffic", "").selection;
  ReportRunner runner(phylab::testing::report_devices(bench.session()), only_traffic);
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));
  const SectionResult& traffic = *r.section(SectionId::traffic);
  EXPECT_EQ(traffic.verdict, Verdict::pass);
  EXPECT_EQ(traffic.traffic_path, "partner's echo");
  EXPECT_EQ(r.section(SectionId::identity)->reason, "not chosen (--only / --skip)");
}

TEST(ReportOnBench, DroppedEchoFramesFailTheTrafficWithTheCount) {
  sim::BenchOptions options;
  options.dut_scenario.partner.echo = true;
  options.dut_scenario.partner.echo_drop_share = 0.05;
  BenchSession bench(options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const Report r = phylab::testing::run_report_on(bench);
  SCOPED_TRACE(verdicts(r));
  expect_only(r, {SectionId::traffic});
  const SectionResult& traffic = *r.section(SectionId::traffic);
  EXPECT_EQ(traffic.traffic_path, "partner's echo");
  EXPECT_NE(traffic.reason.find("frames did not come back through the partner's echo"), std::string::npos)
      << traffic.reason;
}

TEST(ReportOnBench, StoppedReportStillPutsTheRegistersBack) {
  BenchSession bench({}, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const auto before = phylab::testing::writable_bits_in_model(bench.bench().dut());
  ReportOptions options;
  ReportRunner runner(phylab::testing::report_devices(bench.session()), options);
  // Stop in the middle of the PRBS runs, with a loopback set.
  bool in_prbs = false;
  runner.on_progress = [&](const ReportProgress& p) { in_prbs = in_prbs || p.doing.starts_with("PRBS in"); };
  runner.stop_requested = [&] { return in_prbs; };
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.section(SectionId::prbs)->reason, "stopped while it ran");
  EXPECT_EQ(r.section(SectionId::reflectometry)->reason, "stopped before it ran");
  EXPECT_EQ(r.section(SectionId::link)->verdict, Verdict::pass);
  EXPECT_TRUE(r.restore.ok());
  EXPECT_EQ(phylab::testing::writable_bits_in_model(bench.bench().dut()), before);
}

// A second stop while the registers go back: the cable is pulled as the
// restore starts, so the link would be waited for in vain; the second stop
// skips that wait, and the registers are still all put back.
TEST(ReportOnBench, ASecondStopSkipsTheWaitForTheLinkButNotTheRestore) {
  BenchSession bench({}, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  ASSERT_TRUE(bench.wait_for_link());
  const auto before = phylab::testing::writable_bits_in_model(bench.bench().dut());
  ReportOptions options;
  options.sections = phylab::report::parse_selection("prbs", "").selection;
  ReportRunner runner(phylab::testing::report_devices(bench.session()), options);
  bool in_prbs = false, restoring = false;
  runner.on_progress = [&](const ReportProgress& p) {
    in_prbs = in_prbs || p.doing.starts_with("PRBS in");
    if (!restoring && p.doing == "putting the PHY's registers back") {
      restoring = true;
      phylab::sim::PhyScenario unplugged = bench.bench().dut().scenario();
      unplugged.cable_present = false;
      ASSERT_TRUE(bench.bench().dut().set_scenario(unplugged));
    }
  };
  runner.stop_requested = [&] { return in_prbs; };
  runner.skip_waits_requested = [&] { return restoring; };
  const Report r = runner.run();
  ASSERT_TRUE(restoring);
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.restore.link_after, "not waited for: stopped a second time");
  EXPECT_TRUE(r.restore.ok());
  EXPECT_EQ(phylab::testing::writable_bits_in_model(bench.bench().dut()), before);
}

}  // namespace

// A PHY found in a state the tests cannot run in, whose preparing write the
// chassis refuses: every section that measures is an error naming the write
// (none is judged on a PHY left in loopback or isolated), while identity and
// the register dump, which only read, still run.
TEST(ReportOnBench, ARefusedPreparingWriteMakesTheMeasuringSectionsErrorsNamingIt) {
  struct Case {
    const char* name;
    uint16_t bmcr_bits;  // set in the DUT before the report
    const char* named;   // in each measuring section's reason
  } cases[] = {
      {"loopback on", regs::kBmcrLoopback, "switching the loopback off failed ("},
      {"isolated", regs::kBmcrIsolate, "ending the isolation (BMCR bit 10) failed ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BenchSession bench({}, true, BenchTime::virtual_time);
    ASSERT_TRUE(bench.ok()) << bench.error();
    bench.bench().dut().write(regs::kBmcr, static_cast<uint16_t>(bench.bench().dut().read(regs::kBmcr) | c.bmcr_bits));
    bench.bench().set_chassis_refusal("HTWriteMII", -1);
    const Report r = phylab::testing::run_report_on(bench);
    SCOPED_TRACE(verdicts(r));
    for (const SectionResult& s : r.sections) {
      if (s.id == SectionId::identity || s.id == SectionId::registers) {
        EXPECT_NE(s.verdict, Verdict::error) << s.info().key << ": " << s.reason;
        continue;
      }
      EXPECT_EQ(s.verdict, Verdict::error) << s.info().key;
      EXPECT_NE(s.reason.find(c.named), std::string::npos) << s.info().key << ": " << s.reason;
    }
  }
}
