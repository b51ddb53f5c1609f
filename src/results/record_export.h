// Records as files other tools read: JUnit XML for a CI server and CSV for a
// spreadsheet.  Both take whole records (Store::whole_records) and write
// every number the same way whatever the locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "results/record.h"

namespace phylab::results {

// One <testsuite> per record (named by the board's serial number), one
// <testcase> per section: a failed section has a <failure>, a section the
// bench could not measure or that was stopped an <error>, a skipped one
// <skipped>, each with the section's reason.  The record's names and limits
// are the suite's properties; each measurement is a property of its section's
// test case with its value, unit and the limit the section was judged
// against.  Text that XML cannot carry (control characters, bytes that are
// not UTF-8) becomes U+FFFD.
std::string junit_xml(const std::vector<Record>& records);

// One row per measurement, and one for a section without measurements so its
// verdict and reason are there too: record id, serial, station, operator,
// start, the record's verdict, section, the section's verdict and reason,
// measurement, value, number, unit, limit.  A header row first; fields
// quoted as RFC 4180 asks (CRLF between rows).
std::string measurements_csv(const std::vector<Record>& records);

// Text for XML and HTML: &, <, >, " and ' as entities, CR and LF as
// character references (an attribute keeps them), and what XML cannot carry
// (other control characters, bytes that are not UTF-8) as U+FFFD.
std::string markup_text(std::string_view text);

// The CSV's header row, in order.
inline constexpr const char* kCsvColumns[] = {"record_id", "serial",  "station",        "operator", "started_utc",
                                              "verdict",   "section", "section_verdict", "reason",   "measurement",
                                              "value",     "number",  "unit",           "limit"};

}  // namespace phylab::results
