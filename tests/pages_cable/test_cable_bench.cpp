// The cable tests end to end: the chassis library over loopback TCP to the
// simulated bench, whose PHY turns its cable scenario into the raw figures
// the formulas turn back into metres and faults.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <set>
#include <thread>

#include "pages/cable_tests.h"
#include "phy/register_addresses.h"
#include "chassis/smb_chassis.h"
#include "bench_session.h"

using namespace phylab;
using sim::CableFault;
using sim::PhyScenario;

namespace {

sim::BenchOptions with_scenario(const PhyScenario& scenario) {
  sim::BenchOptions options;
  options.dut_scenario = scenario;
  return options;
}

// One bench with one scenario, a session linked to its chassis, and the CD
// page's diagnostics on that session.
class CableRig {
 public:
  explicit CableRig(const PhyScenario& scenario) : bench(with_scenario(scenario)) {
    if (!bench.ok()) {
      ADD_FAILURE() << bench.error();
      return;
    }
    sim = &bench.sim();
    session = &bench.session();
    // Each round of pending events runs the test's hook.
    bench.pump_events_by_sleeping([this] {
      if (on_events) on_events();
    });
    cable = std::make_unique<CableDiagnostics>(session->chassis(), session->board(), session->selections());
  }
  ~CableRig() { cable.reset(); }

  int mii() const { return session->selections().smartbits_mii_address; }
  int32_t read(int reg) { return session->chassis().smb_read_mii(mii(), reg) & 0xFFFF; }
  void write(int reg, uint16_t value) { ASSERT_EQ(session->chassis().smb_write_mii(mii(), reg, value), 0); }

  phylab::testing::BenchSession bench;
  SimBench* sim = nullptr;
  Session* session = nullptr;
  std::unique_ptr<CableDiagnostics> cable;
  std::function<void()> on_events;
};

PhyScenario cable(double length_m, CableFault fault = CableFault::none, double fault_m = 0, bool partner = true) {
  PhyScenario s;
  s.cable_length_m = length_m;
  s.fault = fault;
  s.fault_distance_m = fault_m;
  s.partner.present = partner;
  return s;
}

// The messages as one text, each after a CR LF.
std::string explanation(const CdState& view) {
  std::string text;
  if (view.tdr) {
    for (const std::string& message : view.tdr->messages) text += "\r\n" + message;
  }
  return text;
}

// The whole metres a row shows.
int64_t row_metres(const CdState& view, size_t row) {
  return view.tdr ? tdr_distance_m(view.tdr->rows[row].raw_distance) : -1000;
}

}  // namespace

TEST(CableLengthOnBench, MeasuresTheCableOverA100MbLink) {
  for (double metres : {30.0, 95.0}) {
    SCOPED_TRACE(metres);
    CableRig rig(cable(metres));
    ASSERT_TRUE(rig.cable);
    ASSERT_TRUE(rig.bench.wait_for_link());
    rig.cable->run_alcd();
    const CdState& view = rig.cable->view();
    ASSERT_TRUE(view.cable_length_m);
    EXPECT_NEAR(*view.cable_length_m, metres, 2.0);
    EXPECT_FALSE(view.cable_length_failure);
    EXPECT_TRUE(view.run_enabled);
    EXPECT_FALSE(rig.cable->busy());
  }
}

TEST(CableLengthOnBench, WithoutALinkSaysSoInsteadOfALength) {
  CableRig rig(cable(30, CableFault::open, 12));
  ASSERT_TRUE(rig.cable);
  EXPECT_EQ(rig.cable->measure_cable_length(), std::nullopt);
  rig.cable->run_alcd();
  const CdState& view = rig.cable->view();
  EXPECT_FALSE(view.cable_length_m);
  EXPECT_EQ(view.cable_length_failure, CableLengthFailure::no_100m_link);
  EXPECT_TRUE(view.run_enabled);
}

TEST(CableLengthOnBench, RightAfterATdrTestNamesTheLinkItTookDown) {
  CableRig rig(cable(30));
  ASSERT_TRUE(rig.cable);
  ASSERT_TRUE(rig.bench.wait_for_link());
  rig.cable->run_tdr(false);
  ASSERT_EQ(rig.cable->view().tdr_run, TdrRun::finished);
  rig.cable->run_alcd();
  const CdState& view = rig.cable->view();
  EXPECT_EQ(view.cable_length_failure, CableLengthFailure::no_link_after_tdr);
  // Once the link is back the measurement works again.
  ASSERT_TRUE(rig.bench.wait_for_link());
  rig.cable->run_alcd();
  ASSERT_TRUE(view.cable_length_m);
  EXPECT_NEAR(*view.cable_length_m, 30, 2.0);
}

TEST(CableLengthOnBench, ReceiveChannelFollowsTheCrossoverStatus) {
  struct Row {
    sim::MdiWiring partner;
    char channel;
  };
  // A fixed MDI partner on a straight cable makes this end cross over and
  // receive on channel A; a fixed MDI-X partner leaves it on channel B.
  for (const Row& row : {Row{sim::MdiWiring::mdi, 'A'}, Row{sim::MdiWiring::mdix, 'B'}}) {
    SCOPED_TRACE(row.channel);
    PhyScenario s = cable(30);
    s.partner.mdi = row.partner;
    CableRig rig(s);
    ASSERT_TRUE(rig.cable);
    ASSERT_TRUE(rig.bench.wait_for_link());
    EXPECT_EQ((rig.read(0x10) & 0x4000) != 0, row.channel == 'A');
    rig.cable->run_alcd();
    EXPECT_EQ(receive_pair(rig.cable->view().mdix), row.channel);
  }
}

struct TdrScenario {
  const char* name;
  PhyScenario scenario;
  std::optional<int> fault_m;  // none: both channels terminated or crossed
  std::string explanation;
};

void PrintTo(const TdrScenario& c, std::ostream* os) { *os << c.name; }

class TdrOnBench : public ::testing::TestWithParam<TdrScenario> {};

TEST_P(TdrOnBench, FindsTheFault) {
  const TdrScenario& c = GetParam();
  CableRig rig(c.scenario);
  ASSERT_TRUE(rig.cable);
  rig.cable->run_tdr(false);
  const CdState& view = rig.cable->view();
  EXPECT_EQ(view.tdr_run, TdrRun::finished);
  EXPECT_TRUE(view.notice_visible);
  EXPECT_EQ(explanation(view), c.explanation);
  ASSERT_TRUE(view.tdr);
  if (c.fault_m) {
    EXPECT_NEAR(row_metres(view, 0), *c.fault_m, 1.0);
    EXPECT_NEAR(row_metres(view, 5), *c.fault_m, 1.0);
    EXPECT_NE(view.tdr->rows[0].raw_amplitude, 0);
  } else if (c.scenario.fault == CableFault::none) {
    EXPECT_TRUE(view.tdr->rows[0].terminated);
    EXPECT_TRUE(view.tdr->rows[5].terminated);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Scenarios, TdrOnBench,
    ::testing::Values(
        TdrScenario{"GoodCableWithPartner", cable(30), std::nullopt,
                    "\r\nno peaks were found for channel A --> channel A terminated"
                    "\r\nno peaks were found for channel B --> channel B terminated"},
        TdrScenario{"OpenAt12m", cable(30, CableFault::open, 12), 12,
                    "\r\nchannel A is open\r\nchannel B is open"},
        TdrScenario{"ShortAt40m", cable(60, CableFault::short_circuit, 40), 40,
                    "\r\nchannel A short\r\nchannel B short"},
        TdrScenario{"NoPartnerOpenFarEnd", cable(75, CableFault::none, 0, false), 75,
                    "\r\nchannel A is open\r\nchannel B is open"},
        TdrScenario{"CrossedPairsAt20m", cable(50, CableFault::crossed_pairs, 20), std::nullopt,
                    "\r\nfound cross between channel A and channel B"
                    "\r\nfound cross between channel A and channel B"}),
    [](const ::testing::TestParamInfo<TdrScenario>& info) { return std::string(info.param.name); });

TEST(TdrOnBenchRun, SetsUpTheEngineChangingOnlyItsFields) {
  CableRig rig(cable(30));
  ASSERT_TRUE(rig.cable);
  rig.write(0x170, 0xF0A5);
  rig.write(0x171, 0xABC0);
  rig.write(0xAE, 0xA13F);
  rig.cable->run_tdr(true);
  EXPECT_EQ(rig.read(0x170), 0xF6A5);
  EXPECT_EQ(rig.read(0x171), 0xABCC);
  EXPECT_EQ(rig.read(0x173) >> 8, 255);
  EXPECT_EQ(rig.read(0x177) >> 8, 24);
  EXPECT_EQ(rig.read(0x176) & 0x1F, 29);
  EXPECT_EQ((rig.read(0x175) >> 4) & 0xF, 15);
  EXPECT_EQ(rig.read(0x178) & 0xF, 9);
  EXPECT_EQ(rig.read(0xAE), 0xA0FF);  // bits 8:6 from 100 to 011
  rig.cable->run_tdr(false);
  EXPECT_EQ(rig.read(0x170), 0xF1A5);
}

TEST(TdrOnBenchRun, BlinksWhileRunningAndIgnoresClicks) {
  CableRig rig(cable(30, CableFault::open, 12));
  ASSERT_TRUE(rig.cable);
  rig.cable->run_alcd();  // no link: leaves its text for the click below to keep
  const std::optional<CableLengthFailure> alcd_failure = rig.cable->view().cable_length_failure;
  ASSERT_TRUE(alcd_failure);
  std::vector<CdState> notices;
  bool disabled_throughout = true;
  rig.on_events = [&] {
    CableDiagnostics& cd = *rig.cable;
    disabled_throughout = disabled_throughout && cd.tdr_running() && !cd.view().run_enabled;
    // The Run buttons are disabled, yet a queued click must not start a
    // second test inside this one.
    cd.run_alcd();
    cd.run_tdr(true);
    cd.cd_tick();
    notices.push_back(cd.view());
  };
  rig.cable->run_tdr(false);
  rig.on_events = nullptr;

  ASSERT_GE(notices.size(), 2U);
  EXPECT_TRUE(disabled_throughout);
  for (size_t i = 0; i < notices.size(); ++i) {
    EXPECT_EQ(notices[i].tdr_run, TdrRun::running);
    EXPECT_EQ(notices[i].notice_visible, i % 2 == 0) << i;  // hidden before the run: the first tick shows it
  }
  EXPECT_EQ(rig.cable->view().cable_length_failure, alcd_failure);
  EXPECT_EQ(rig.read(0x170) >> 8 & 0xF, 1);  // the ignored averaging click wrote nothing
  // After the run the ticks leave the result alone.
  rig.cable->cd_tick();
  EXPECT_EQ(rig.cable->view().tdr_run, TdrRun::finished);
  EXPECT_TRUE(rig.cable->view().notice_visible);
}

TEST(TdrOnBenchRun, PoweredDownPhyFailsWithAnEmptyTable) {
  CableRig rig(cable(30, CableFault::open, 12));
  ASSERT_TRUE(rig.cable);
  rig.cable->run_tdr(false);
  ASSERT_EQ(rig.cable->view().tdr_run, TdrRun::finished);
  rig.write(0, 0x0800);  // BMCR power down: the engine fails at once
  rig.cable->run_tdr(false);
  const CdState& view = rig.cable->view();
  EXPECT_EQ(view.tdr_run, TdrRun::failed);
  EXPECT_TRUE(view.notice_visible);
  EXPECT_FALSE(view.tdr) << "no table from the run before";
  EXPECT_TRUE(view.run_enabled);
  EXPECT_FALSE(rig.cable->tdr_running());
}

TEST(TdrOnBenchRun, SetUpFieldsOfRegistersThatReadAllOnesAreWritten) {
  // The set-up puts 0xFF into 0x173 bits 15:8 itself; with its low byte 0xFF
  // too the register reads 0xFFFF, which is a value, not a failed read.
  CableRig rig(cable(30, CableFault::open, 12));
  ASSERT_TRUE(rig.cable);
  rig.write(0x173, 0x00FF);
  for (int run = 1; run <= 2; ++run) {
    rig.cable->run_tdr(false);
    EXPECT_EQ(rig.cable->view().tdr_run, TdrRun::finished) << "run " << run;
    EXPECT_EQ(rig.read(0x173), 0xFFFF) << "run " << run;
  }
}

// The bench's chassis library behind a table that refuses the reads of
// chosen extended registers: it follows the address written into ADDAR and
// fails the ADDAR read while it points at one of them.
struct RefusingReads {
  static inline const SmartBitsLibrary* library = nullptr;
  static inline uint16_t addar = 0;
  static inline std::set<uint16_t> refused;

  static SmartBitsCalls calls() {
    SmartBitsCalls c;
    c.HTWriteMII = [](uint16_t mii, uint16_t reg, uint16_t value, int32_t hub, int32_t slot, int32_t port) {
      if (reg == regs::kAddar) addar = value;
      return library->HTWriteMII(mii, reg, value, hub, slot, port);
    };
    c.HTReadMII = [](uint16_t mii, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot, int32_t port) {
      if (reg == regs::kAddar && refused.count(addar)) return int32_t{-1};
      return library->HTReadMII(mii, reg, value, hub, slot, port);
    };
    return c;
  }
};

TEST(TdrOnBenchRun, AFailedResultReadFailsTheTestWithAnEmptyTable) {
  for (uint16_t reg : {0x180, 0x184, 0x185, 0x189}) {
    SCOPED_TRACE(reg);
    CableRig rig(cable(30, CableFault::short_circuit, 20));
    ASSERT_TRUE(rig.cable);
    RefusingReads::library = &rig.session->library();
    RefusingReads::refused = {reg};
    SmartBitsLibrary refusing(RefusingReads::calls());
    SmbChassis chassis(refusing, rig.session->smb_log(), rig.session->selections());
    CableDiagnostics cd(chassis, rig.session->board(), rig.session->selections());
    cd.run_tdr(false);
    const CdState& view = cd.view();
    EXPECT_EQ(view.tdr_run, TdrRun::failed);
    EXPECT_FALSE(view.tdr);
  }
  RefusingReads::refused.clear();
}

TEST(CableTestsOnBench, LostChassisGivesNoResultsNotNumbers) {
  CableRig rig(cable(30));
  ASSERT_TRUE(rig.cable);
  ASSERT_TRUE(rig.bench.wait_for_link());
  rig.sim->bench->drop_chassis_connections();
  rig.cable->run_alcd();
  EXPECT_FALSE(rig.cable->view().cable_length_m);
  EXPECT_EQ(rig.cable->view().cable_length_failure, CableLengthFailure::unreachable);
  rig.cable->run_tdr(false);
  EXPECT_EQ(rig.cable->view().tdr_run, TdrRun::failed);
  EXPECT_FALSE(rig.cable->view().tdr);
}
