/*
 * Builds a report by hand, with no bench: set measurements go through the judge_* functions, so
 * the writer tests get real section results of every kind. These include passes, fails, a PRBS
 * mode skipped with a reason, values left empty (std::nullopt) and an attempted restore. Each
 * section is appended in the order it is judged. One Limits object both fills r.limits and judges
 * each section, so the limits the report shows are the ones its verdicts used.
 */
#include "report_fixture.h"

#include "report/report_judgments.h"

namespace phylab::testing {

using namespace report;

Report made_up_report() {
  const Limits limits;
  Report r;
  r.started_utc = "2026-12-13T01:00:00Z";
  // Holds '<' and '&', which HTML output has to escape.
  r.head.connection = "simulated bench <test & check>";
  r.head.tool_version = "phylab 0.1";
  r.found = {"no link"};
  r.seconds = 12.5;
  r.prbs_seconds = 2;
  r.frames = 1000;
  r.limits = describe_limits(limits);

  r.sections.push_back(judge_identity({0x2000, 0x5D11, 0x0015, 1, ""}));

  LinkMeasure link;
  link.autoneg_enabled = true;
  link.restarted = true;
  link.link_up = true;
  link.seconds_to_link = 1.55;
  link.anar = 0x01E1;
  link.anlpar = 0x4061;  // 10 only
  link.partner_negotiates = true;
  link.mode = LinkMode{10, true};
  r.sections.push_back(judge_link(link, limits));

  // Positional aggregate: each string lands in the SettingsMeasure field of the same position, so
  // reordering that struct silently shifts these values.
  SettingsMeasure settings{"", "auto-negotiation", "100 Mb/s", "full", "automatic MDI/MDI-X", "MII", "Normal", "normal", true, "Normal", "normal", {}, ""};
  r.sections.push_back(judge_settings(settings, limits));

  std::vector<PrbsRun> runs(3);
  runs[0].mode_key = "pcs_input";
  runs[0].mode_name = "PCS Input";
  runs[0].verdict = Verdict::fail;  // ran
  runs[0].locked = true;
  runs[0].bits_checked = 1.92e8;
  runs[0].speed_mbps = 100;
  // Each sample is a pair of elapsed seconds and errors so far: the analog run's errors grow 0,
  // 120, 240 to match its total.
  runs[0].samples = {{0, 0}, {1, 0}, {2, 0}};
  runs[1].mode_key = "analog";
  runs[1].mode_name = "Analog";
  runs[1].verdict = Verdict::fail;
  runs[1].locked = true;
  runs[1].bits_checked = 1.92e8;
  runs[1].speed_mbps = 100;
  runs[1].errors = 240;
  runs[1].samples = {{0, 0}, {1, 120}, {2, 240}};
  runs[2].mode_key = "reverse";
  runs[2].mode_name = "Reverse";
  // No verdict or counts are set, only the reason for not running.
  runs[2].reason = "no loop to the checker";
  r.sections.push_back(judge_prbs(runs, limits));

  r.sections.push_back(judge_cable_length({"", 30, true, "at 100 Mb/s"}, limits));

  // An open on pair A at 42 m (raw 58, an echo of 64 raw, 92 % of an open's).
  TdrRegisters raw;
  raw.distances[0] = 58;
  raw.amplitudes[0] = 64;
  raw.peak_flags = 1u << 11;
  // The table comes from the raw registers through analyse_tdr, not set by hand, so the judged
  // pair reflects that function's reading.
  const TdrTable table = analyse_tdr(raw);
  r.sections.push_back(judge_reflectometry({"", table, 6, 80.0, false}, limits));

  TrafficMeasure traffic;
  traffic.path = "partner's echo";
  traffic.frames = 1000;
  traffic.counters = {{"tx_frames", "Tx counter", 1000, false}, {"rx_frames", "Rx counter", 990, false},
                      {"collisions", "Collision", 0, true},     {"crc_errors", "Crc", 3, true},
                      {"alignment_errors", "Align", 0, true},  {"oversize", "Oversize", 0, true},
                      {"undersize", "Undersize", std::nullopt, true}};
  r.sections.push_back(judge_traffic(traffic, limits));

  // BMSR has no value and no decoded fields: a register that could not be read next to one that
  // was.
  r.sections.push_back(judge_registers({{0, "BMCR", 0x3100, decode_register(0, 0x3100)}, {1, "BMSR", std::nullopt, {}}}));

  r.restore.attempted = true;
  // No problems are listed, so this restore has nothing reported against it.
  r.restore.registers_saved = 25;
  return r;
}

}  // namespace phylab::testing
