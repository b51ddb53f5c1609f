// One record per report: who tested which board where, against which
// limits, what came out, every measurement typed, and the report's JSON
// kept whole.  Its id is made at the station, so a record spooled locally
// and sent to the line's server later is stored once.
#pragma once

#include "util/utc_time.h"
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "report/report_model.h"

namespace phylab::results {

// A record's verdict.  An access the bench failed makes the report
// incomplete with the error named, never a board fail.
enum class RecordVerdict { pass, fail, incomplete };
const char* record_verdict_name(RecordVerdict verdict);  // "pass", "fail", "incomplete"
std::optional<RecordVerdict> record_verdict_by_name(std::string_view name);

struct Measurement {
  std::string section;  // the report's section key: "link", "prbs", ...
  std::string name;     // "link_time_s", "pcs_input.ber_upper_95", ...
  std::optional<std::string> value;  // as text; none: it could not be read
  std::optional<double> number;      // the value when it is a number (a flag is 1 or 0)
  std::string unit;
  std::string limit;    // what the section was judged against, in words
  std::string verdict;  // the section's: pass, fail, error, skipped, incomplete
};

struct SectionOutcome {
  std::string section;
  std::string verdict;  // pass, fail, error, skipped, incomplete
  std::string reason;
};

struct Record {
  std::string id;  // UUID v4
  std::string serial;
  std::string station;
  std::string operator_name;
  std::string tool_version;
  std::string bench;         // the connection: chassis and slot, or the simulated bench
  std::string limits_file;   // empty: the defaults
  std::string limits_sha256; // of the file's bytes, or of the values when no file was given
  std::vector<std::pair<std::string, std::string>> limits;  // name, value as used
  std::string started_utc;   // ISO 8601
  std::string ended_utc;
  RecordVerdict verdict = RecordVerdict::incomplete;
  std::string error;         // the accesses that failed, section by section; empty when none did
  std::string files;         // where the report's files went ("json: r.json; html: r.html")
  std::string report_json;
  std::vector<SectionOutcome> sections;
  std::vector<Measurement> measurements;
};

struct RecordId {
  std::string id;
  std::string error;  // when /dev/urandom could not be read
};
// A random (version 4) UUID from /dev/urandom: "1b4e28ba-2fa1-4d2e-8f3a-...".
RecordId new_record_id();
bool is_record_id(std::string_view text);

// A serial number a record can carry: 1 to 64 printable characters, no
// blank at either end.  Empty when it can, else why not.
std::string check_serial(std::string_view serial);

// What the station adds to a report to make it a record.
struct RecordContext {
  std::string id;
  std::string serial;
  std::string station;
  std::string operator_name;
  std::string limits_sha256;
  std::string files;
  std::string ended_utc;  // empty: now
};

// The digest of the limits a report used: of the file's bytes when one was
// given (which file version), else of the values as used.  Empty with `error`
// when the file cannot be read any more.
struct LimitsDigest {
  std::string sha256;
  std::string error;
};
LimitsDigest limits_digest(const std::string& limits_file,
                           const std::vector<std::pair<std::string, std::string>>& values);

Record record_from_report(const report::Report& report, const RecordContext& context);

}  // namespace phylab::results
