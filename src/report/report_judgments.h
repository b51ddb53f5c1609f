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
};
SectionResult judge_identity(const IdentityMeasure& m);

struct LinkMeasure {
  std::string failure;     // an access failed: which (the section is an error)
  bool autoneg_enabled = false;
  bool restarted = false;  // auto-negotiation was restarted (BMCR bit 9) to time the link
  bool found_up = false;   // the link was up when the report began
  bool link_up = false;
  std::optional<double> seconds_to_link;  // from the restart; only when restarted
  double waited_s = 0.0;
  double held_s = 0.0;     // how long the link was watched once up
  std::vector<double> drops_at_s;  // link drops seen, seconds after the report began
  // The link as the PHY reports it once up (or at the end of the wait).
  std::optional<LinkMode> mode;
  LinkMode forced;         // BMCR's forced mode, when auto-negotiation is off
  bool mdix = false;
  bool partner_negotiates = false;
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

// The pairs from the test's typed findings (channel A, then B).
std::vector<PairReflection> pairs_from_tdr(const TdrTable& table);

struct ReflectometryMeasure {
  std::string failure;
  std::optional<TdrTable> table;  // nothing: the test did not finish
  int averaging = 6;
  std::optional<double> cable_length_m;
};
SectionResult judge_reflectometry(const ReflectometryMeasure& m, const Limits& limits);

struct TrafficMeasure {
  std::string failure;  // a chassis or PHY access failed: which
  std::string path;     // "partner's echo", "PHY's PCS input loopback"
  std::string path_why; // why that path was chosen
  int frames = 0;       // requested
  int frame_length = 64;
  std::vector<CounterValue> counters;  // the chassis counters after the burst
};
SectionResult judge_traffic(const TrafficMeasure& m, const Limits& limits);

SectionResult judge_registers(std::vector<RegisterDumpRow> rows);
// The register map's fields of one value (reserved fields left out).
std::vector<RegisterDumpField> decode_register(int address, uint16_t value);

// A section that did not run, with the reason.
SectionResult skipped_section(SectionId id, std::string reason);
// A section that could not be measured: the board or chassis failed it.
SectionResult error_section(SectionId id, std::string cause);

}  // namespace phylab::report
