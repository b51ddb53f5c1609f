// The report against benches set up from the physics: each row is a bench
// (cable, partner, faults, error rates), a PHY state found at the start, the
// limits, the sections it judges, and the verdict each of them must reach,
// written from what the bench was set to, not from what the report says.
// Figures the report measures are held against the bench's settings, on both
// sides of a limit, and every row checks that the PHY is left as found.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>
#include <optional>

#include "sim/bench/bench_options.h"
#include "phy/register_addresses.h"
#include "report/report_writers.h"
#include "report_bench_fixture.h"

using namespace phylab;
using namespace phylab::report;
using phylab::testing::BenchSession;
using phylab::testing::BenchTime;

namespace {

using namespace phylab::regs;

// A PHY state to find at the start, set on the model behind the program's back.
using PhyState = std::function<void(sim::PhyModel&)>;

void loopback_pcs_input(sim::PhyModel& phy) { phy.write(kBiscr, static_cast<uint16_t>(phy.read(kBiscr) | 0x0001)); }
void narrowed_advertisement(sim::PhyModel& phy) {
  phy.write(kAnar, 0x00C1);  // 100 half and 10 full only
  phy.write(kBmcr, static_cast<uint16_t>(phy.read(kBmcr) | kBmcrRestartAn));
}
void power_down(sim::PhyModel& phy) { phy.write(kBmcr, static_cast<uint16_t>(phy.read(kBmcr) | kBmcrPowerDown)); }
void forced_10_full(sim::PhyModel& phy) { phy.write(kBmcr, 0x0100); }
void set_bits(sim::PhyModel& phy, uint16_t address, uint16_t bits) {
  phy.write(address, static_cast<uint16_t>(phy.read(address) | bits));
}
// `loopback mii --tx-enable`: BMCR's loopback and BISCR's transmit bit.
void loopback_mii_transmitting(sim::PhyModel& phy) {
  set_bits(phy, kBmcr, kBmcrLoopback);
  set_bits(phy, kBiscr, kBiscrTxInMiiLoopback);
}
void pll_off(sim::PhyModel& phy) { set_bits(phy, kPhyscr, 0x8000); }
void isolated(sim::PhyModel& phy) { set_bits(phy, kBmcr, 0x0400); }
void prbs_left_running(sim::PhyModel& phy) { set_bits(phy, kBiscr, kBiscrPrbsPackets | kBiscrGenerate); }
void active_sleep(sim::PhyModel& phy) {
  phy.write(kPhyscr, static_cast<uint16_t>((phy.read(kPhyscr) & ~0x7000) | 0x6000));  // PS enable, PS mode 2
}
// Auto MDI/MDI-X off with MDI-X not forced: the pairs fixed at MDI.
void pairs_fixed_at_mdi(sim::PhyModel& phy) {
  phy.write(kPhycr, static_cast<uint16_t>(phy.read(kPhycr) & ~(kPhycrAutoMdix | kPhycrForceMdix)));
}

struct Expect {
  SectionId section;
  Verdict verdict;
  const char* reason_has = "";  // a piece of the reason, when it matters
};

struct Scenario {
  const char* name;
  std::vector<std::string> bench;  // bench options, as on the command line
  const char* only;                // sections run
  const char* limits = "";         // limits file text
  std::vector<Expect> expect;
  PhyState found = nullptr;
  TrafficPath path = TrafficPath::automatic;
  // Checked when given: the whole report's verdict, pieces of what it says
  // it found, whether the link is back after the restore.
  std::optional<Verdict> overall = std::nullopt;
  std::vector<const char*> found_has = {};
  bool link_back = true;
  int settle_ms = 1000;   // how long the bench's link is given before the report
  int prbs_seconds = 1;
  // Rows about logic run on virtual time; a row whose verdict is about time
  // as the program meets it (a limit on the link's time, a chassis' real
  // latency, the watch across sections) runs on real time.
  phylab::testing::BenchTime time = phylab::testing::BenchTime::virtual_time;
};

// The short bench times keep a row to a few seconds.
const std::vector<std::string> kFast = {"--autoneg-time", "300"};

std::vector<std::string> fast(std::vector<std::string> args) {
  args.insert(args.end(), kFast.begin(), kFast.end());
  return args;
}

const Scenario kScenarios[] = {
    {"DefaultBench", fast({}), "link,settings,cable_length,traffic",
     "",
     {{SectionId::link, Verdict::pass, "100 full"},
      {SectionId::settings, Verdict::pass},
      {SectionId::cable_length, Verdict::pass, "30 m"},
      {SectionId::traffic, Verdict::pass, "1000 of 1000 frames back through the partner's echo"}}},
    // ---- Link ----
    {"NoCable", fast({"--no-cable"}), "link,cable_length,traffic", "",
     {{SectionId::link, Verdict::fail, "no link"},
      {SectionId::cable_length, Verdict::skipped, "the link is down"},
      {SectionId::traffic, Verdict::pass, "PHY's PCS input loopback"}}},
    {"NoPartner", fast({"--partner", "none"}), "link", "", {{SectionId::link, Verdict::fail, "no link"}}},
    {"TenOnlyPartner", fast({"--partner", "10full,10half"}), "link,cable_length", "",
     {{SectionId::link, Verdict::fail, "below 100 Mb/s"}, {SectionId::cable_length, Verdict::skipped, "at 10 Mb/s"}}},
    {"TenOnlyPartnerAllowed", fast({"--partner", "10full,10half"}), "link", "link_speed_min_mbps = 10",
     {{SectionId::link, Verdict::pass, "10 full"}}},
    {"ForcedPartnerGivesHalfDuplex", fast({"--partner", "forced:100full"}), "link", "",
     {{SectionId::link, Verdict::fail, "half duplex: the partner does not negotiate"}}},
    {"HalfDuplexOnlyPartner", fast({"--partner", "100half"}), "link", "", {{SectionId::link, Verdict::fail, "half duplex"}}},
    {"ForcedTenHalfPartner", fast({"--partner", "forced:10half"}), "link", "",
     {{SectionId::link, Verdict::fail, "below 100 Mb/s"}}},
    {"CrossoverCable", fast({"--crossover-cable"}), "link", "", {{SectionId::link, Verdict::pass}}},
    {"LongCableStill100", fast({"--cable-length", "140"}), "link,cable_length", "",
     {{SectionId::link, Verdict::pass}, {SectionId::cable_length, Verdict::fail, "140 m"}}},
    {"MarginalCableLinksAt10", fast({"--marginal-cable"}), "link", "", {{SectionId::link, Verdict::fail, "10 Mb/s"}}},
    {.name = "SlowAutonegJustPastTheLimit",
     .bench = {"--autoneg-time", "1300"},
     .only = "link",
     .limits = "link_time_max_s = 1.2",
     .expect = {{SectionId::link, Verdict::fail, "the link took 1.3"}},
     .time = BenchTime::real},
    {.name = "SlowAutonegJustWithinTheLimit",
     .bench = {"--autoneg-time", "1100"},
     .only = "link",
     .limits = "link_time_max_s = 1.2",
     .expect = {{SectionId::link, Verdict::pass}},
     .time = BenchTime::real},
    {"FlappingLink", fast({"--link-flap", "1"}), "link,settings,traffic", "",
     {{SectionId::link, Verdict::fail, "the link dropped"}}},
    {"FlappingLinkSlowerThanTheWatch", fast({"--link-flap", "60"}), "link", "", {{SectionId::link, Verdict::pass}}},
    {"NarrowedAdvertisementRunsHalfDuplex", fast({}), "link", "",
     {{SectionId::link, Verdict::fail, "half duplex"}}, narrowed_advertisement},
    {"NarrowedAdvertisementJudgedAsConfigured", fast({}), "link", "link_full_duplex = false",
     {{SectionId::link, Verdict::pass, "100 half"}}, narrowed_advertisement},
    // The partner runs 100 full whatever this end offers: this end resolves
    // 100 half, as configured, and cannot see the mismatch in its registers.
    {"PartnerIgnoringTheAdvertisement", fast({"--partner-ignores-advertisement"}), "link", "link_full_duplex = false",
     {{SectionId::link, Verdict::pass, "100 half"}}, narrowed_advertisement},
    // ---- A PHY found in an unusual state ----
    {"FoundInLoopbackWithoutCable", fast({"--no-cable"}), "link,traffic", "",
     {{SectionId::link, Verdict::fail, "no link"}, {SectionId::traffic, Verdict::pass, "PCS input loopback"}},
     loopback_pcs_input},
    // A PHY found in a state that stops it from carrying traffic fails the
    // settings; the other sections run with the state taken out.
    {"FoundInLoopbackWithCable", fast({}), "link,settings", "",
     {{SectionId::link, Verdict::pass, "found in PCS Input loopback"},
      {SectionId::settings, Verdict::fail, "found in PCS Input loopback"}},
     loopback_pcs_input},
    {.name = "FoundInMiiLoopbackTransmitting",
     .bench = fast({}),
     .only = "link,settings",
     .expect = {{SectionId::link, Verdict::pass}, {SectionId::settings, Verdict::fail, "in MII loopback"}},
     .found = loopback_mii_transmitting,
     .found_has = {"MII loopback on, transmitting in MII loopback"}},
    {.name = "FoundWithThePllOff",
     .bench = fast({}),
     .only = "link,settings,traffic",
     .expect = {{SectionId::link, Verdict::pass},
                {SectionId::settings, Verdict::fail, "with the PLL off"},
                {SectionId::traffic, Verdict::pass, "1000 of 1000"}},
     .found = pll_off,
     .found_has = {"the PLL off"}},
    {.name = "FoundIsolated",
     .bench = fast({}),
     .only = "link,settings,traffic",
     .expect = {{SectionId::link, Verdict::pass},
                {SectionId::settings, Verdict::fail, "isolated from the MAC"},
                {SectionId::traffic, Verdict::pass, "1000 of 1000 frames back"}},
     .found = isolated,
     .found_has = {"isolated from the MAC"}},
    {.name = "FoundWithThePrbsGeneratorRunning",
     .bench = fast({}),
     .only = "settings,traffic",
     .expect = {{SectionId::settings, Verdict::fail, "PRBS generator running"},
                {SectionId::traffic, Verdict::pass, "1000 of 1000 frames back"}},
     .found = prbs_left_running,
     .found_has = {"the PRBS generator running"}},
    {.name = "FoundAsleep",
     .bench = fast({}),
     .only = "link,settings",
     .expect = {{SectionId::link, Verdict::pass}, {SectionId::settings, Verdict::fail, "power mode"}},
     .found = active_sleep,
     .found_has = {"power mode"}},
    // Forced to 10 full against a negotiating partner: the link comes up as
    // configured, below the speed limit, and the reason says it is forced.
    {.name = "FoundForcedToTen",
     .bench = fast({}),
     .only = "link,settings",
     .expect = {{SectionId::link, Verdict::fail, "this end is forced to 10 full (auto-negotiation off)"},
                {SectionId::settings, Verdict::pass, "forced to 10 full"}},
     .found = forced_10_full,
     .found_has = {"auto-negotiation off, forced to 10 full"}},
    // Both ends fixed at MDI over a straight cable: transmit meets transmit.
    {.name = "BothEndsFixedAtMdi",
     .bench = fast({"--partner-mdi", "mdi"}),
     .only = "link",
     .expect = {{SectionId::link, Verdict::fail, "crossover cable"}},
     .found = pairs_fixed_at_mdi,
     .settle_ms = 0},
    {"FoundPoweredDown", fast({}), "link,settings", "",
     {{SectionId::settings, Verdict::fail, "power mode"}, {SectionId::link, Verdict::pass}}, power_down},
    // ---- PRBS ----
    {"PrbsClean", fast({}), "prbs", "", {{SectionId::prbs, Verdict::pass, "5 loopback modes within limits, 0 errors"}}},
    {"PrbsErrorsPastTheCount", fast({"--prbs-errors", "21"}), "prbs",
     "prbs_errors_max = 200\nprbs_ber_bound_max = 1e-4", {{SectionId::prbs, Verdict::fail, "errors in"}}},
    {"PrbsErrorsWithinTheCount", fast({"--prbs-errors", "21"}), "prbs",
     "prbs_errors_max = 400\nprbs_ber_bound_max = 1e-4", {{SectionId::prbs, Verdict::pass}}},
    {"PrbsFewErrors", fast({"--prbs-errors", "1"}), "prbs", "", {{SectionId::prbs, Verdict::fail, "errors in"}}},
    {"PrbsErrorsThatWrapTheCounter", fast({"--prbs-errors", "21"}), "prbs", "prbs_errors_max = 10",
     {{SectionId::prbs, Verdict::fail}}},
    {"PrbsSaturatedCounter", fast({"--prbs-errors", "50000"}), "prbs", "prbs_errors_max = 100000\nprbs_ber_bound_max = 1",
     {{SectionId::prbs, Verdict::fail, "more than"}}},
    {"PrbsRateTheCheckerCannotLockAt", fast({"--prbs-errors", "200000"}), "prbs", "",
     {{SectionId::prbs, Verdict::fail, "never locked"}}},
    // A loop that loses the lock broke; the errors while it re-locked were
    // never counted, so no error limit can pass it.
    {"PrbsBurstsLoseTheLock", fast({"--prbs-burst", "40:300"}), "prbs", "prbs_errors_max = 1000\nprbs_ber_bound_max = 1",
     {{SectionId::prbs, Verdict::fail, "lost its lock"}}},
    {"PrbsLockLossesAllowedByTheLimits", fast({"--prbs-burst", "40:300"}), "prbs",
     "prbs_errors_max = 1000\nprbs_ber_bound_max = 1\nprbs_lock_losses_max = 100",
     {{SectionId::prbs, Verdict::pass, "lost its lock"}}},
    // Bursts too small to lose the lock: the errors count, the lock holds.
    {"PrbsBurstsThatKeepTheLock", fast({"--prbs-burst", "10:300"}), "prbs", "prbs_errors_max = 1000\nprbs_ber_bound_max = 1",
     {{SectionId::prbs, Verdict::pass, "errors in all"}}},
    // A loop at 10 Mb/s checks a tenth of the bits: 1 s cannot show 3e-7
    // (1e7 bits needed, 9.9e6 a second), so each loop runs 2 s.
    {.name = "PrbsBoundShownAtTenMegabitByARunLongEnough",
     .bench = fast({"--partner", "forced:10full"}),
     .only = "prbs",
     .limits = "prbs_ber_bound_max = 3e-7",
     .expect = {{SectionId::prbs, Verdict::pass, "3 loopback modes within limits"}},
     .found = forced_10_full},
    {"PrbsAtTenMegabit", fast({"--partner", "forced:10full"}), "prbs", "",
     {{SectionId::prbs, Verdict::pass, "3 loopback modes"}}, forced_10_full},
    // ---- Cable ----
    {"CableJustWithinTheLimit", fast({"--cable-length", "99"}), "cable_length", "", {{SectionId::cable_length, Verdict::pass, "99 m"}}},
    {"CableJustPastTheLimit", fast({"--cable-length", "101"}), "cable_length", "",
     {{SectionId::cable_length, Verdict::fail, "101 m lies outside"}}},
    {"CableShorterThanAllowed", fast({"--cable-length", "4"}), "cable_length", "cable_length_min_m = 5",
     {{SectionId::cable_length, Verdict::fail, "4 m"}}},
    // A splice whose echo is as strong as an open's, on a cable that carries
    // 100 full: the pairs carry the link, so it is a discontinuity.
    {"StrongSpliceOnAWorkingCable", fast({"--cable-length", "80", "--reflection", "40:60"}),
     "link,traffic,reflectometry", "",
     {{SectionId::link, Verdict::pass, "100 full"},
      {SectionId::traffic, Verdict::pass, "1000 of 1000"},
      {SectionId::reflectometry, Verdict::pass, "pair A discontinuity at 40 m"}}},
    {"StrongSplicePastItsOwnLimit", fast({"--cable-length", "80", "--reflection", "40:60"}), "reflectometry",
     "reflectometry_echo_max = 0.5", {{SectionId::reflectometry, Verdict::fail, "discontinuity at 40 m"}}},
    // A connector's weak echo at 120 m, where the page's own threshold is
    // below zero: a discontinuity, not an open.
    {"WeakConnectorFarDownALongCable", fast({"--cable-length", "140", "--reflection", "120"}),
     "reflectometry,cable_length", "cable_length_max_m = 150",
     {{SectionId::reflectometry, Verdict::pass, "discontinuity at 120 m"},
      {SectionId::cable_length, Verdict::pass, "140 m"}}},
    // An open beyond the engine's reach: nothing is seen within 210 m, and a
    // dead link with nothing to explain it does not pass.
    {"OpenBeyondTheReach", fast({"--cable-length", "250", "--fault", "open", "--fault-distance", "230"}),
     "reflectometry,link", "",
     {{SectionId::reflectometry, Verdict::fail, "beyond 210 m"}, {SectionId::link, Verdict::fail, "no link"}},
     nullptr, TrafficPath::automatic, std::nullopt, {}, true, 0},
    {"OpenPairsAt42m", fast({"--cable-length", "80", "--fault", "open", "--fault-distance", "42"}),
     "reflectometry,link", "",
     {{SectionId::reflectometry, Verdict::fail, "pair A open at 42 m (echo 100 % of an open's); pair B open at 42 m"},
      {SectionId::link, Verdict::fail, "no link"}}},
    {"ShortOnPairB", fast({"--cable-length", "60", "--fault", "short", "--fault-pair", "b", "--fault-distance", "25"}),
     "reflectometry", "", {{SectionId::reflectometry, Verdict::fail, "pair B short at 25 m"}}},
    {"OpenOnPairAOnly", fast({"--cable-length", "60", "--fault", "open", "--fault-pair", "a", "--fault-distance", "30"}),
     "reflectometry,link", "",
     {{SectionId::reflectometry, Verdict::fail, "pair A open at 30 m"}, {SectionId::link, Verdict::fail, "no link"}}},
    {"CrossedPairs", fast({"--fault", "crossed", "--fault-distance", "10"}), "reflectometry", "",
     {{SectionId::reflectometry, Verdict::fail, "crossed"}}},
    {"FaultsAllowedByTheLimits", fast({"--fault", "open", "--fault-distance", "20", "--cable-length", "50"}),
     "reflectometry", "reflectometry_faults_allowed = true",
     {{SectionId::reflectometry, Verdict::pass, "open at 20 m"}}},
    {"WeakReflectionIsNoFault", fast({"--reflection", "20"}), "reflectometry", "",
     {{SectionId::reflectometry, Verdict::pass, "discontinuity at 20 m"}}},
    {"NoisyCleanCable", fast({"--noise", "2", "--seed", "7"}), "reflectometry,cable_length", "",
     {{SectionId::reflectometry, Verdict::pass, "no open, short or cross within 210 m"},
      {SectionId::cable_length, Verdict::pass}}},
    // ---- Traffic ----
    {"TotalEchoLoss", fast({"--echo-drop", "100"}), "traffic", "",
     {{SectionId::traffic, Verdict::fail, "none of 1000 frames came back through the partner's echo"}}},
    {"HalfTheEchoLost", fast({"--echo-drop", "50"}), "traffic", "",
     {{SectionId::traffic, Verdict::fail, "500 of 1000 frames did not come back"}}},
    {"OneFrameLostPastTheLimit", fast({"--echo-drop", "0.1"}), "traffic", "",
     {{SectionId::traffic, Verdict::fail, "1 of 1000 frames did not come back"}}},
    {"OneFrameLostWithinTheLimit", fast({"--echo-drop", "0.1"}), "traffic", "traffic_lost_frames_max = 1",
     {{SectionId::traffic, Verdict::pass}}},
    {"DamagedFramesAreNotLost", fast({"--echo-corrupt", "1"}), "traffic", "traffic_error_frames_max = 20",
     {{SectionId::traffic, Verdict::pass, "10 damaged"}}},
    {"DamagedFramesPastTheLimit", fast({"--echo-corrupt", "5"}), "traffic", "traffic_error_frames_max = 20",
     {{SectionId::traffic, Verdict::fail, "50 frames came back damaged"}}},
    {"PartnerThatDoesNotEcho", fast({"--no-echo"}), "traffic", "",
     {{SectionId::traffic, Verdict::fail, "none of 1000 frames"}}},
    {"PartnerThatDoesNotEchoWithTheLoopbackPath", fast({"--no-echo"}), "traffic", "",
     {{SectionId::traffic, Verdict::pass, "PCS input loopback"}}, nullptr, TrafficPath::loopback},
    {"BurstTheChassisRefuses", fast({"--chassis-refuse", "HTRun:-1"}), "traffic", "",
     {{SectionId::traffic, Verdict::error, "did not start the burst"}}},
    {"LoopbackPathOnAGoodBench", fast({}), "traffic", "", {{SectionId::traffic, Verdict::pass, "PCS input loopback"}},
     nullptr, TrafficPath::loopback},
    {"CountersTheChassisRefuses", fast({"--chassis-refuse", "HTGetCounters:-1"}), "traffic", "",
     {{SectionId::traffic, Verdict::error, "HTGetCounters"}}},
    {"BurstCountTheChassisRefuses", fast({"--chassis-refuse", "HTBurstCount:-1"}), "traffic", "",
     {{SectionId::traffic, Verdict::error, "HTBurstCount"}}},
    // Frames forced to the partner's echo with no link: the chassis sends none.
    {"EchoPathWithoutALink", fast({"--no-cable"}), "traffic", "",
     {{SectionId::traffic, Verdict::fail, "the link was down as the burst started"}}, nullptr, TrafficPath::echo},
    // ---- A chassis or board that fails: errors naming the call, never the PHY ----
    {.name = "ChassisRefusesEveryRead",
     .bench = fast({"--chassis-refuse", "HTReadMII:-1"}),
     .only = "identity,registers,settings,link",
     .expect = {{SectionId::identity, Verdict::error, "HTReadMII"},
                {SectionId::registers, Verdict::error, "HTReadMII"},
                {SectionId::settings, Verdict::error, "HTReadMII"},
                {SectionId::link, Verdict::error, "HTReadMII"}},
     .overall = Verdict::incomplete,
     .found_has = {"the link state could not be read"}},
    {.name = "ChassisRefusesEveryWrite",
     .bench = fast({"--chassis-refuse", "HTWriteMII:-1"}),
     .only = "identity,link,cable_length,prbs,reflectometry",
     .expect = {{SectionId::identity, Verdict::pass},
                {SectionId::link, Verdict::error, "HTWriteMII"},
                {SectionId::cable_length, Verdict::error, "HTWriteMII"},
                {SectionId::prbs, Verdict::error, "HTWriteMII"},
                {SectionId::reflectometry, Verdict::error, "HTWriteMII"}},
     .overall = Verdict::incomplete},
    // ---- Timing ----
    // A chassis 100 ms away: five status reads a look would add half a
    // second; the link is timed from the restart to the read that saw it.
    {.name = "SlowChassisDoesNotSlowTheLink",
     .bench = {"--autoneg-time", "1300", "--chassis-latency", "100"},
     .only = "link",
     .limits = "link_time_max_s = 1.5\nlink_hold_s = 0.5",
     .expect = {{SectionId::link, Verdict::pass, "one status read through the chassis took 0.1"}},
     .settle_ms = 3000,
     .time = BenchTime::real},
    // A link slower than the restore's wait: every register is back, the
    // link is stated apart, and the report does not say the PHY was changed.
    {.name = "LinkSlowToComeBackAfterTheRestore",
     .bench = {"--autoneg-time", "2500"},
     .only = "link,traffic",
     .limits = "link_time_max_s = 0.3",
     .expect = {{SectionId::link, Verdict::fail, "no link"}, {SectionId::traffic, Verdict::pass, "PCS input loopback"}},
     .path = TrafficPath::loopback,
     .link_back = false,
     .settle_ms = 4000,
     .time = BenchTime::real},
    // A link that drops 4 s after it comes up: watched 5 s, across the
    // sections that keep the line, the drop is seen.
    {.name = "FlapSlowerThanTwoSeconds",
     .bench = fast({"--link-flap", "4"}),
     .only = "link,prbs,traffic",
     .expect = {{SectionId::link, Verdict::fail, "the link dropped"}},
     .time = BenchTime::real},
};

std::string verdicts(const Report& r) {
  std::string text;
  for (const std::string& f : r.found) text += "found: " + f + "\n";
  for (const SectionResult& s : r.sections) text += std::string(s.info().key) + " " + verdict_name(s.verdict) + ": " + s.reason + "\n";
  for (const std::string& p : r.restore.problems) text += "restore: " + p + "\n";
  return text;
}

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// A board is switched on before its report runs: the bench's link has had
// its time (or there is none to have).
void let_the_link_settle(BenchSession& bench) { bench.wait_for_link(1000); }

class ReportScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(ReportScenario, VerdictsFollowTheBenchAndThePhyIsLeftAsFound) {
  const Scenario& row = GetParam();
  const sim::BenchOptionsResult options = sim::parse_bench_options(row.bench);
  ASSERT_TRUE(options.ok) << options.error;
  BenchSession bench(options.options, true, row.time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  sim::PhyModel& phy = bench.bench().dut();
  if (row.settle_ms > 0) bench.wait_for_link(row.settle_ms);
  if (row.found) row.found(phy);
  const auto before = phylab::testing::writable_bits_in_model(phy);

  ReportOptions report_options;
  report_options.prbs_seconds = row.prbs_seconds;
  report_options.traffic_path = row.path;
  report_options.sections = parse_selection(row.only, "").selection;
  const LimitsParse limits = parse_limits(row.limits);
  ASSERT_TRUE(limits.ok) << limits.error;
  report_options.limits = limits.limits;
  ReportDevices devices = phylab::testing::report_devices(bench.session());
  devices.call_log = &bench.session().smb_log();
  ReportRunner runner(devices, report_options);
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));

  for (const Expect& e : row.expect) {
    const SectionResult& s = *r.section(e.section);
    EXPECT_EQ(verdict_name(s.verdict), std::string(verdict_name(e.verdict))) << s.info().key << ": " << s.reason;
    EXPECT_NE(s.reason.find(e.reason_has), std::string::npos) << s.info().key << ": " << s.reason;
  }
  if (row.overall) {
    EXPECT_EQ(verdict_name(r.overall()), std::string(verdict_name(*row.overall)));
  }
  for (const char* piece : row.found_has) {
    bool said = false;
    for (const std::string& f : r.found) said = said || f.find(piece) != std::string::npos;
    EXPECT_TRUE(said) << "found: " << piece;
  }
  EXPECT_EQ(r.restore.link_back, row.link_back) << r.restore.link_after;
  EXPECT_TRUE(r.restore.ok());
  for (const RegisterChange& c : r.restore.changes) EXPECT_FALSE(c.differs) << c.name;
  EXPECT_EQ(phylab::testing::writable_bits_in_model(phy), before);
}

INSTANTIATE_TEST_SUITE_P(Bench, ReportScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// The figures behind the PRBS verdicts, against what the bench was set to:
// bits at the data rate the loop ran at, errors at the bench's rate, no
// wrap missed.
TEST(ReportPrbsFigures, BitsAndErrorsMatchTheBenchAtBothSpeeds) {
  struct Row {
    std::vector<std::string> bench;
    int speed_mbps;
    double errors_per_million_bytes;
    PhyState found;
  };
  for (const Row& row : {Row{fast({"--prbs-errors", "21"}), 100, 21.0, nullptr},
                         Row{fast({"--partner", "forced:10full", "--prbs-errors", "100"}), 10, 100.0, forced_10_full}}) {
    const sim::BenchOptionsResult options = sim::parse_bench_options(row.bench);
    ASSERT_TRUE(options.ok) << options.error;
    BenchSession bench(options.options, true, BenchTime::virtual_time);
    ASSERT_TRUE(bench.ok()) << bench.error();
    let_the_link_settle(bench);
    if (row.found) row.found(bench.bench().dut());
    ReportOptions report_options;
    report_options.prbs_seconds = 2;
    report_options.sections = parse_selection("prbs", "").selection;
    report_options.limits.prbs_errors_max = 1000000;
    report_options.limits.prbs_ber_bound_max = 1;
    ReportRunner runner(phylab::testing::report_devices(bench.session()), report_options);
    const Report r = runner.run();
    SCOPED_TRACE(verdicts(r));
    for (const PrbsRun& run : r.section(SectionId::prbs)->prbs_runs) {
      if (run.verdict == Verdict::skipped) continue;
      SCOPED_TRACE(run.mode_name);
      ASSERT_EQ(run.speed_mbps, row.speed_mbps);
      EXPECT_TRUE(run.errors_exact);
      // The checker checks L / (L + G) of the data rate while locked.
      const double full_rate_bits = row.speed_mbps * 1e6 * 1500.0 / 1512.0 * run.seconds;
      EXPECT_LE(run.bits_checked, full_rate_bits);
      EXPECT_GT(run.bits_checked, 0.9 * full_rate_bits);
      const double expected_errors = run.bits_checked / 8.0 * row.errors_per_million_bytes / 1e6;
      EXPECT_NEAR(static_cast<double>(run.errors), expected_errors, 0.1 * expected_errors + 3);
    }
  }
}

// A report stopped part way is never a pass, and the PHY still goes back.
TEST(ReportStopped, IsIncompleteAndPutsThePhyBack) {
  BenchSession bench(sim::parse_bench_options(kFast).options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  const auto before = phylab::testing::writable_bits_in_model(bench.bench().dut());
  ReportOptions options;
  options.prbs_seconds = 1;
  ReportRunner runner(phylab::testing::report_devices(bench.session()), options);
  bool in_prbs = false;
  runner.on_progress = [&](const ReportProgress& p) { in_prbs = in_prbs || p.doing.starts_with("PRBS in"); };
  runner.stop_requested = [&] { return in_prbs; };
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));
  EXPECT_TRUE(r.stopped);
  EXPECT_EQ(r.overall(), Verdict::incomplete);
  EXPECT_NE(report_summary_text(r).find("INCOMPLETE"), std::string::npos);
  EXPECT_NE(report_json(r).find("\"verdict\": \"incomplete\""), std::string::npos);
  EXPECT_EQ(phylab::testing::writable_bits_in_model(bench.bench().dut()), before);
}

// A chassis that stops answering part way: the sections it fails are
// errors naming the call, never PHY failures.
TEST(ReportLostChassis, SectionsItFailsAreErrorsWithTheCall) {
  BenchSession bench(sim::parse_bench_options(kFast).options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  ReportOptions options;
  options.prbs_seconds = 1;
  options.sections = parse_selection("link,prbs", "").selection;
  ReportDevices devices = phylab::testing::report_devices(bench.session());
  devices.call_log = &bench.session().smb_log();
  ReportRunner runner(devices, options);
  runner.on_progress = [&](const ReportProgress& p) {
    if (p.doing.starts_with("PRBS in")) bench.bench().set_chassis_refusal("HTReadMII", -1);
  };
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));
  EXPECT_EQ(r.section(SectionId::link)->verdict, Verdict::pass);
  const SectionResult& prbs = *r.section(SectionId::prbs);
  EXPECT_EQ(prbs.verdict, Verdict::error);
  EXPECT_NE(prbs.reason.find("HTReadMII"), std::string::npos);
  EXPECT_FALSE(prbs.errors.empty());
  EXPECT_NE(r.overall(), Verdict::pass);
}

// The as-found dump keeps the latched interrupt status the report found.
TEST(ReportAsFound, DumpKeepsLatchedInterruptStatus) {
  BenchSession bench(sim::parse_bench_options(kFast).options, true, BenchTime::virtual_time);
  ASSERT_TRUE(bench.ok()) << bench.error();
  let_the_link_settle(bench);
  ReportOptions options;
  options.sections = parse_selection("registers", "").selection;
  ReportRunner runner(phylab::testing::report_devices(bench.session()), options);
  const Report r = runner.run();
  SCOPED_TRACE(verdicts(r));
  // The bench's link came up before the report: MISR1 holds link changed.
  const RegisterDumpRow& misr1 = r.section(SectionId::registers)->registers[0x12];
  ASSERT_TRUE(misr1.value);
  EXPECT_NE(*misr1.value & 0x2000, 0) << std::hex << *misr1.value;
}

}  // namespace
