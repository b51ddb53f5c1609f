#include <cstdio>

#include "report/report_writers.h"

namespace phylab::report {

std::string report_summary_text(const Report& report) {
  std::string out = "phylab report, " + report.started_utc +
                    (report.head.connection.empty() ? "" : ", " + report.head.connection) + "\n";
  for (const std::string& f : report.found) out += "found          " + f + "\n";
  int failed = 0;
  for (const SectionResult& s : report.sections) {
    char head[64];
    std::snprintf(head, sizeof head, "%-14s %-8s ", s.info().key, verdict_name(s.verdict));
    out += head + s.reason + "\n";
    if (s.verdict == Verdict::fail || s.verdict == Verdict::error) ++failed;
  }
  if (report.restore.attempted) {
    if (report.restore.ok()) {
      out += "PHY left       " + std::to_string(report.restore.registers_saved) +
             " saved before the report and put back after it\n";
    } else {
      out += "PHY left       NOT as found:";
      for (const std::string& p : report.restore.problems) out += " " + p + ";";
      out += "\n";
    }
    if (!report.restore.link_after.empty()) out += "link after     " + report.restore.link_after + "\n";
  }
  char tail[160];
  const Verdict overall = report.overall();
  const char* word = overall == Verdict::pass ? "PASS" : overall == Verdict::fail ? "FAIL" : "INCOMPLETE";
  std::snprintf(tail, sizeof tail, "%s%s in %.1f s", word,
                failed ? (" (" + std::to_string(failed) + (failed == 1 ? " section" : " sections") +
                          " failed or could not be measured)").c_str()
                       : "",
                report.seconds);
  out += tail;
  if (report.stopped) out += ", stopped before the end";
  return out + "\n";
}

}  // namespace phylab::report
