// The verdict of each section from what was measured: plain functions over
// the figures, so every threshold can be checked on made-up results.  Each
// returns the section as the report shows it: verdict, reason, threshold,
// figures and picture data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "pages/cable_tests.h"
#include "pages/link_status.h"
#include "report/report_limits.h"
#include "report/report_model.h"

namespace phylab::report {

struct IdentityMeasure {
  std::optional<uint16_t> phy_id1;  // PHYIDR1 0x02
  std::optional<uint16_t> phy_id2;  // PHYIDR2 0x03
  std::optional<uint16_t> phycr;    // 0x19, its PHY ADDR field
  int mii_address = -1;             // where the chassis found the PHY; -1 none
  std::string failure;              // the access that failed reading them (the section is an error)
};
SectionResult judge_identity(const IdentityMeasure& m);

struct LinkMeasure {
  std::string failure;     // an access failed: which (the section is an error)
  bool autoneg_enabled = false;
  bool restarted = false;  // auto-negotiation was restarted (BMCR bit 9) to time the link
  bool found_up = false;   // the link was up when the report began
  bool link_up = false;
  // From the completion of the restart's write to the start of the first
  // read that saw the link up; only when restarted.
  std::optional<double> seconds_to_link;
  std::optional<double> access_s;  // how long one status read took
  double waited_s = 0.0;
  double held_s = 0.0;     // how long the link was watched once up
  std::vector<double> drops_at_s;  // link drops seen, seconds after the report began
  // The link as the PHY reports it once up (or at the end of the wait).
  std::optional<LinkMode> mode;
  LinkMode forced;         // BMCR's forced mode, when auto-negotiation is off
  bool mdix = false;
  bool partner_negotiates = false;
  std::optional<bool> auto_mdix;   // PHYCR bit 15; none when not read
  bool forced_mdix = false;        // PHYCR bit 14: the pairs fixed at MDI-X (else MDI) when auto is off
  std::optional<uint16_t> anar, anlpar;
  std::string found_loopback;      // the loopback mode the PHY was found in, in words, taken out to judge the link
  std::string found_loopback_key;  // the same as the command line names it ("pcs_input")
};
SectionResult judge_link(const LinkMeasure& m, const Limits& limits);

struct SettingsMeasure {
  std::string failure;
  std::string autoneg, speed, duplex, cable, interface;  // the Settings page's choices, in words
  std::string power_mode;  // the power mode as found, in words ("Normal", "IEEE")
  std::string power_mode_key;  // the same as the command line names it ("normal", "ieee")
  bool power_normal = false;
  std::string loopback;    // the loopback mode as found, in words ("Normal" when none)
  std::string loopback_key;    // the same as the command line names it ("normal", "pcs_input")
  // States found that stop the PHY from carrying traffic, in words
  // ("isolated from the MAC (BMCR bit 10)"), loopback and power apart.
  std::vector<std::string> stopping_states;
  std::string forced;  // "forced to 100 full (auto-negotiation off)" when it is; empty when negotiating
};
SectionResult judge_settings(const SettingsMeasure& m, const Limits& limits);

// The verdict of one loopback mode's run (the run holds its figures).
void judge_prbs_run(PrbsRun& run, const Limits& limits);
// The section over every mode: fails when a run failed, skipped when none ran.
SectionResult judge_prbs(std::vector<PrbsRun> runs, const Limits& limits);

struct CableLengthMeasure {
  std::string failure;
  std::optional<int64_t> length_m;
  bool link_100 = false;  // the estimate needs a 100 Mb/s link
  std::string link_text;  // what the link was, for the reason ("down", "at 10 Mb/s")
};
SectionResult judge_cable_length(const CableLengthMeasure& m, const Limits& limits);

// Reflectometry's echoes judged by their strength.  An open or a short
// reflects the whole pulse; the engine records such an echo at about 127 raw
// from the jack, falling by a factor e every kFullEchoFalloffM metres (the
// cable's loss there and back).  An echo of at least kFaultEchoShare of that
// is an open (positive) or a short (negative); a weaker one is a
// discontinuity.  The engine records nothing beyond its reach.
inline constexpr double kFullEchoAtJackRaw = 127.0;
inline constexpr double kFullEchoFalloffM = 70.0;
inline constexpr double kFaultEchoShare = 0.7;
// The echo an open gives at `metres`, raw.
double full_echo_raw(double metres);
// How far the engine records an echo, in metres (raw distance 255).
double reflectometry_reach_m();

// The pairs from the engine's peaks (channel A, then B).  A pair that
// carries the link is never open or shorted: its echoes are discontinuities.
std::vector<PairReflection> pairs_from_tdr(const TdrTable& table, bool link_up = false);

struct ReflectometryMeasure {
  std::string failure;
  std::optional<TdrTable> table;  // nothing: the test did not finish
  int averaging = 6;
  std::optional<double> cable_length_m;
  std::optional<bool> link_up;    // the link just before the tests that take the line; none: not read
};
SectionResult judge_reflectometry(const ReflectometryMeasure& m, const Limits& limits);

struct TrafficMeasure {
  std::string failure;  // a chassis or PHY access failed: which
  std::string path;     // "partner's echo", "PHY's PCS input loopback"
  std::string path_why; // why that path was chosen
  int frames = 0;       // requested
  int frame_length = 64;
  bool link_up = true;  // the link as the burst started
  std::vector<CounterValue> counters;  // the chassis counters after the burst
};
SectionResult judge_traffic(const TrafficMeasure& m, const Limits& limits);

// `failure`: the access that failed reading a register, when one did.
SectionResult judge_registers(std::vector<RegisterDumpRow> rows, const std::string& failure = {});
// The register map's fields of one value (reserved fields left out).
std::vector<RegisterDumpField> decode_register(int address, uint16_t value);

// A section that did not run, with the reason.
SectionResult skipped_section(SectionId id, std::string reason);
// A section that could not be measured: the board or chassis failed it.
SectionResult error_section(SectionId id, std::string cause);

}  // namespace phylab::report
