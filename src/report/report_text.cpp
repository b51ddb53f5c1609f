/*
 * Builds the plain-text summary of a finished report: a head line with the start time and
 * connection, a "found" line for each found state, and one column-aligned line per section with
 * its key, verdict and reason. It then says how the registers were left if a restore was
 * attempted, and ends with the overall verdict, the count of failed or unmeasured sections, the
 * run time and whether the run was stopped.
 */
#include <cstdio>

#include "registers/register_trace.h"
#include "report/report_writers.h"
#include "util/number_text.h"

namespace phylab::report {

std::string report_summary_text(const Report& report) {
  std::string out = "phylab report, " + report.started_utc +
                    (report.head.connection.empty() ? "" : ", " + report.head.connection) + "\n";
  for (const std::string& f : report.found) out += "found          " + f + "\n";
  int failed = 0;
  for (const SectionResult& s : report.sections) {
    char head[64];
    // The key is padded to 14 columns and the verdict to 8, so the reasons line up; the 64-byte
    // buffer cuts off anything longer.
    std::snprintf(head, sizeof head, "%-14s %-8s ", s.info().key, verdict_name(s.verdict));
    out += head + s.reason + "\n";
    // Errors count with failures, so the closing tally includes sections that could not be
    // measured; skipped sections are not counted.
    if (s.verdict == Verdict::fail || s.verdict == Verdict::error) ++failed;
  }
  // The restore lines appear only when a restore was attempted.
  if (report.restore.attempted) {
    if (report.restore.ok()) {
      out += "PHY left       " + std::to_string(report.restore.registers_saved) +
             " saved before the report and put back after it\n";
    } else {
      out += "PHY left       NOT as found:";
      for (const std::string& p : report.restore.problems) out += " " + p + ";";
      out += "\n";
    }
    if (!report.restore.unsaved.empty()) {
      out += "not saved      " + std::to_string(report.restore.unsaved.size()) +
             (report.restore.unsaved.size() == 1 ? " register" : " registers") +
             " could not be read for the save, and the report did not write them:";
      for (uint16_t address : report.restore.unsaved) out += " " + register_address_hex(address);
      out += "\n";
    }
    if (!report.restore.link_after.empty()) out += "link after     " + report.restore.link_after + "\n";
  }
  const Verdict overall = report.overall();
  // Any overall verdict other than pass or fail prints as INCOMPLETE.
  out += overall == Verdict::pass ? "PASS" : overall == Verdict::fail ? "FAIL" : "INCOMPLETE";
  if (failed) {
    out += " (" + std::to_string(failed) + (failed == 1 ? " section" : " sections") +
           " failed or could not be measured)";
  }
  out += " in " + number_text(report.seconds, 'f', 1) + " s";
  if (report.stopped) out += ", stopped before the end";
  return out + "\n";
}

}  // namespace phylab::report
