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
#include "report/report_limits.h"
#include "report/report_model.h"

namespace phylab::report {

struct IdentityMeasure {
  std::optional<uint16_t> phy_id1;  // PHYIDR1 0x02
  std::optional<uint16_t> phy_id2;  // PHYIDR2 0x03
  std::optional<uint16_t> phycr;    // 0x19, its PHY ADDR field
  int mii_address = -1;             // where the chassis found the PHY; -1 none
};
SectionResult judge_identity(const IdentityMeasure& m);

struct LinkMeasure {
  bool autoneg_enabled = false;
  bool restarted = false;  // auto-negotiation was restarted to time the link
  bool link_up = false;
  std::optional<double> seconds_to_link;
  double waited_s = 0.0;
  std::optional<uint16_t> anar, anlpar;
  // The resolved link as the Summary page shows it; nothing without a link.
  std::optional<int> speed_mbps;
  std::optional<std::string> duplex;  // "full" or "half"
  std::optional<std::string> pairs;   // "MDI" or "MDI-X"
};
SectionResult judge_link(const LinkMeasure& m, const Limits& limits);

struct SettingsMeasure {
  bool read_ok = false;
  std::string autoneg, speed, duplex, cable, interface;  // the Settings page's choices, in words
  bool power_read_ok = false;
  bool power_normal = false;
  std::string power_mode;  // the Summary page's power label
};
SectionResult judge_settings(const SettingsMeasure& m, const Limits& limits);

// The verdict of one loopback mode's run (the run holds its figures).
void judge_prbs_run(PrbsRun& run, const Limits& limits);
// The section over every mode: fails when a run failed, skipped when none ran.
SectionResult judge_prbs(std::vector<PrbsRun> runs, const Limits& limits);

struct CableLengthMeasure {
  std::optional<int64_t> length_m;
  bool link_100 = false;  // the estimate needs a 100 Mb/s link
  std::string link_text;  // what the link was, for the reason ("down", "10 Mb/s")
};
SectionResult judge_cable_length(const CableLengthMeasure& m, const Limits& limits);

// The pairs from the CD page's table: channel A is peaks 0..4, B 5..9, with
// the finding in the first row of each and the messages in the explanation.
std::vector<PairReflection> pairs_from_tdr(const TdrTable& table);

struct ReflectometryMeasure {
  std::optional<TdrTable> table;  // nothing: the test did not finish
  int averaging = 6;
  std::optional<double> cable_length_m;
};
SectionResult judge_reflectometry(const ReflectometryMeasure& m, const Limits& limits);

struct TrafficMeasure {
  std::string path;  // "partner echo", "PCS Input loopback"
  int frames = 0;    // requested
  int frame_length = 64;
  std::string why_not;  // set when no burst could be sent
  std::vector<CounterValue> counters;  // the chassis counters after the burst
};
SectionResult judge_traffic(const TrafficMeasure& m, const Limits& limits);

SectionResult judge_registers(std::vector<RegisterDumpRow> rows);
// The register map's fields of one value (reserved fields left out).
std::vector<RegisterDumpField> decode_register(int address, uint16_t value);

// A section that did not run, with the reason.
SectionResult skipped_section(SectionId id, std::string reason);

}  // namespace phylab::report
