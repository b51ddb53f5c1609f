/*
 * Builds a complete results::Record from the few fields a store test varies and fills every other
 * field with fixed values. The fixed values are limits, a JSON report with non-ASCII text, and two
 * link measurements.
 */
#include "record_fixture.h"

namespace phylab::testing {

results::Record make_record(const std::string& serial, results::RecordVerdict verdict, const std::string& started_utc,
                            const std::string& station, const std::vector<results::SectionOutcome>& sections,
                            const std::string& limits_sha256) {
  results::Record r;
  r.id = results::new_record_id().id;
  r.serial = serial;
  r.station = station;
  r.operator_name = "ana";
  r.tool_version = "phylab 0.1";
  r.bench = "simulated bench (defaults) slot 0";
  r.limits_file = "line.limits";
  r.limits_sha256 = limits_sha256;
  r.limits = {{"cable_length_max_m", "100"}, {"link_time_max_s", "5"}};
  r.started_utc = started_utc;
  r.ended_utc = started_utc;
  r.verdict = verdict;
  r.files = "json: r.json";
  r.report_json = "{\"serial\": \"" + serial + "\", \"text\": \"ünïcode\"}";
  r.sections = sections;
  // An empty section list becomes one link section named after the verdict, so every record has at
  // least one section.
  if (r.sections.empty()) r.sections.push_back({"link", results::record_verdict_name(verdict), "as judged"});
  r.measurements.push_back({"link", "link_time_s", "1.25", 1.25, "s", "at most 5 s", "pass"});
  // This measurement has neither text nor number and an error verdict: a value that could not be
  // read.
  r.measurements.push_back({"link", "speed_text", std::nullopt, std::nullopt, "", "at most 5 s", "error"});
  return r;
}

}  // namespace phylab::testing
