// What the report runner's parts share: its constants and the state of one
// run (ReportRunner::Impl).  The parts: report_runner.cpp (the run and its
// steps), report_restore.cpp (the PHY as found, prepared and put back),
// report_sections.cpp (the sections) and report_watch.cpp (the link watch).
#pragma once

#include "report/report_runner.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <ctime>
#include <map>
#include <optional>
#include <set>

#include "link/tick_clock.h"
#include "pages/cable_tests.h"
#include "pages/link_status.h"
#include "pages/loopback_prbs_page.h"
#include "pages/power_modes.h"
#include "pages/prbs_measurement.h"
#include "pages/settings_page.h"
#include "phy/phy_selections.h"
#include "phy/register_addresses.h"
#include "registers/register_access.h"
#include "registers/register_dump.h"
#include "registers/register_map.h"
#include "registers/register_trace.h"
#include "report/report_judgments.h"
#include "chassis/smb_chassis.h"
#include "chassis/chassis_call_log.h"
#include "chassis/smartbits_traffic.h"
#include "util/utc_time.h"
#include "util/number_text.h"

#include "report/link_watch.h"
#include "report/report_devices.h"

namespace phylab::report {

inline constexpr uint32_t kPollMs = 50;
inline constexpr uint32_t kStopCheckMs = 100;
// A link that does not come up within the limit is given this much longer
// before the report says there is none, so "too slow" and "none" differ.
inline constexpr double kLinkGraceS = 2.0;
// PRBS packets as long as the chip takes them with the shortest usual gap,
// so the run checks as many bits as it can.
inline constexpr uint16_t kPrbsPacketLength = 1500;
inline constexpr uint16_t kPrbsGap = 12;
inline constexpr int kTdrAveraging = 6;
inline constexpr int kTrafficFrameLength = 64;
inline constexpr const char* kTrafficPattern = "\"AA\"";
inline constexpr uint16_t kAlcdControlSavedBits = 0xE00F;

// The loopback modes a PRBS run goes through (their JSON names are
// loopback_mode_key()'s).
struct PrbsModeRow {
  int mode;
  bool needs_100;       // the loop exists at 100 Mb/s only
  const char* no_loop;  // why the PHY's checker never sees the stream; null when it does
};
inline constexpr PrbsModeRow kPrbsModes[] = {
    {kLoopbackPcsInput, false, nullptr},
    {kLoopbackPcsOutput, true, nullptr},
    {kLoopbackDigital, true, nullptr},
    {kLoopbackAnalog, false, nullptr},
    {kLoopbackReverse, false, "reverse loopback sends the line's frames back to the partner, not to the checker"},
    {kLoopbackMii, false, nullptr},
};

// "PCS Input", "PCS Output"... : the option caption without its note.
inline std::string loopback_name(int mode) { return loopback_mode_title(mode); }

// Every extended register a report may change: the loopback, PRBS and
// cable tests' own.
inline std::vector<SnapshotRegister> extended_registers_to_save() {
  std::vector<SnapshotRegister> out;
  for (uint16_t address : {regs::kAnalogLoopbackB4, regs::kAnalogLoopbackB8, regs::kPrbsPacketLength}) {
    out.push_back(whole_register(address));
  }
  // The cable length test's control: its start and set-up bits; bits 12:4
  // are the engine's results, which the PHY writes itself.
  out.push_back({regs::kAlcdControl, kAlcdControlSavedBits});
  for (uint16_t address : tdr_setup_registers()) out.push_back(whole_register(address));
  return out;
}

struct ReportRunner::Impl {
  ReportRunner& runner;
  ReportDevices& d;
  const ReportOptions& o;
  WatchedAccess phy;
  ReportProgress progress;
  bool stopped = false;
  uint32_t report_start_ms = 0;
  std::optional<int64_t> cable_length;
  // The PHY as found, captured once before anything else reads it.
  RegisterDump as_found;
  bool found_link_up = false;
  std::string found_loopback;      // in words; empty: none
  std::string found_loopback_key;  // as the command line names it
  LinkWatch watch;
  LinkMeasure link_measure;
  bool link_ran = false;
  bool link_settled = false;  // the link had its time to come up
  std::string capture_failure;  // the first access that failed in the capture
  std::map<uint16_t, std::string> capture_failures;  // each register's, by address
  bool pll_off = false;
  std::vector<std::string> stopping_states;  // found states that stop traffic, loopback and power apart
  std::string forced_text;
  std::optional<bool> line_link_up;  // the link just before the tests that take the line
  std::map<SectionId, SectionResult>* results = nullptr;  // the sections judged so far
  bool line_taken = false;  // a test that takes the line has begun
  // The first preparation write that failed (loopback off, power to Normal,
  // PLL on...), in words; empty when the PHY was prepared.
  std::string prepare_failure;

  Impl(ReportRunner& r, ReportDevices& devices, const ReportOptions& options)
      : runner(r), d(devices), o(options), phy(devices.phy, devices.call_log, devices.chassis) {}

  bool stop_now();
  bool skip_waits();

  void step(std::string doing);

  double report_seconds() { return (d.clock.now_ms() - report_start_ms) / 1000.0; }
  double seconds_since(uint32_t start_ms) { return (d.clock.now_ms() - start_ms) / 1000.0; }

  bool wait(uint32_t ms);

  std::optional<uint16_t> found(uint16_t address) const;

  std::optional<uint16_t> read(uint16_t address);

  // ---- Before the sections ----

  void capture_as_found();

  RegisterSnapshot snapshot_from_capture();

  void prepared(bool ok, const std::string& what);
  [[nodiscard]] bool clear_bits(uint16_t address, uint16_t bits);

  std::vector<std::string> note_and_prepare_found_state();

  // ---- Sections ----

  SectionResult identity();

  SectionResult registers();

  void settle_link();

  SectionResult link();

  void take_line();

  void finish_watch();

  void fill_link_figures(LinkMeasure& m, const LinkStatus& status);

  SectionResult settings();

  SectionResult cable_length_section();

  void note_chassis_failures(int before, const std::string& what);

  std::string with_log_line(int before) const;

  static std::vector<CounterValue> counter_values(const SmartBitsTraffic& traffic, bool read);

  bool refresh_counters(SmartBitsTraffic& traffic, bool clear, std::string& failure);

  void burst(SmartBitsTraffic& traffic, TrafficMeasure& m);

  SectionResult traffic();

  SectionResult prbs();

  void run_prbs(PrbsRun& run, bool needs_100);

  SectionResult reflectometry();

  // ---- After the sections ----

  void restore(const RegisterSnapshot& snapshot, RestoreResult& out);
};

}  // namespace phylab::report
