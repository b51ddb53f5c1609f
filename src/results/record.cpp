/*
 * Turns reports into results records. It names and parses verdicts, makes random record ids,
 * checks serial numbers, digests the limits in use, and flattens report sections into typed
 * measurements. record_from_report copies the station's context and the report head. It maps the
 * report's overall verdict to pass, fail or incomplete and joins the sections that ended in error
 * into one text. Each section adds one measurement per field, two per PRBS run, one per cable pair
 * and one per counter, in report order. report_json is left empty here.
 */
#include "results/record.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "report/report_limits.h"
#include "results/sha256.h"
#include "util/whole_file_read.h"

namespace phylab::results {

const char* record_verdict_name(RecordVerdict verdict) {
  switch (verdict) {
    case RecordVerdict::pass: return "pass";
    case RecordVerdict::fail: return "fail";
    case RecordVerdict::incomplete: return "incomplete";
  }
  // Reached only for a value outside the listed enumerators, which is then named incomplete.
  return "incomplete";
}

std::optional<RecordVerdict> record_verdict_by_name(std::string_view name) {
  // Exact, case-sensitive match against the three names; any other text gives nullopt.
  for (RecordVerdict v : {RecordVerdict::pass, RecordVerdict::fail, RecordVerdict::incomplete})
    if (name == record_verdict_name(v)) return v;
  return std::nullopt;
}

RecordId new_record_id() {
  std::array<unsigned char, 16> bytes{};
  // O_CLOEXEC keeps the descriptor out of any process started later.
  const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {{}, std::string("/dev/urandom could not be opened: ") + std::strerror(errno)};
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    // A read interrupted by a signal is retried instead of failing.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is saved first because close may change it.
      const int err = errno;
      ::close(fd);
      return {{}, std::string("/dev/urandom could not be read: ") + (n == 0 ? "end of file" : std::strerror(err))};
    }
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  // Forces the version and variant bits, so the UUID's 13th hex digit is always 4 and its 17th is
  // 8, 9, a or b.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 layout of 36 characters that
    // is_record_id checks.
    if (i == 4 || i == 6 || i == 8 || i == 10) id += '-';
    id += kHex[bytes[i] >> 4];
    id += kHex[bytes[i] & 0xF];
  }
  return {id, {}};
}

bool is_record_id(std::string_view text) {
  if (text.size() != 36) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // These positions are the four dashes. Only lowercase hex is accepted elsewhere, and the
    // version and variant digits are not checked.
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

std::string check_serial(std::string_view serial) {
  if (serial.empty()) return "the serial number is empty";
  if (serial.size() > 64) return "the serial number is longer than 64 characters";
  // Bytes below 0x20 and DEL are refused, while bytes from 0x80 up pass, so UTF-8 text is allowed.
  // The 64 limit counts bytes, not characters.
  for (unsigned char c : serial)
    if (c < 0x20 || c == 0x7F) return "the serial number holds a control character";
  // Only a space is checked at the ends, because tabs and other control blanks were refused above.
  if (serial.front() == ' ' || serial.back() == ' ') return "the serial number starts or ends with a blank";
  return {};
}

LimitsDigest limits_digest(const std::string& limits_file,
                           const std::vector<std::pair<std::string, std::string>>& values) {
  // With a file, the digest covers the file's bytes as they are when this runs, read again from
  // disk.
  if (!limits_file.empty()) {
    const WholeFileText read = read_whole_file(limits_file, "the limits file");
    if (!read.ok) return {{}, read.error};
    return {sha256_hex(read.text), {}};
  }
  std::string text;
  // Without a file, each pair is written as "name = value" and a newline in the given order, so a
  // different order gives a different digest.
  for (const auto& [name, value] : values) text += name + " = " + value + "\n";
  return {sha256_hex(text), {}};
}


namespace {

Measurement measurement(const report::SectionResult& section, std::string name, const report::FieldValue& value,
                        std::string unit) {
  Measurement m;
  m.section = section.info().key;
  m.name = std::move(name);
  m.unit = std::move(unit);
  m.limit = section.threshold;
  m.verdict = report::verdict_name(section.verdict);
  // A flag becomes "true" or "false" with number 1 or 0. Whole numbers and doubles keep their
  // number. Text has no number. Any other alternative, such as monostate, leaves both value and
  // number empty, which reads as not read.
  if (const auto* flag = std::get_if<bool>(&value)) {
    m.value = *flag ? "true" : "false";
    m.number = *flag ? 1.0 : 0.0;
  } else if (const auto* whole = std::get_if<int64_t>(&value)) {
    m.value = std::to_string(*whole);
    m.number = static_cast<double>(*whole);
  } else if (const auto* number = std::get_if<double>(&value)) {
    m.value = report::limit_number_text(*number);
    m.number = *number;
  } else if (const auto* text = std::get_if<std::string>(&value)) {
    m.value = *text;
  }
  return m;
}

// A missing number becomes monostate, so its measurement has no value.
report::FieldValue optional_number(const std::optional<double>& v) {
  if (v) return *v;
  return std::monostate{};
}

}  // namespace

Record record_from_report(const report::Report& report, const RecordContext& context) {
  Record r;
  r.id = context.id;
  r.serial = context.serial;
  r.station = context.station;
  r.operator_name = context.operator_name;
  r.tool_version = report.head.tool_version;
  r.bench = report.head.connection;
  // For example, connection "sim" with board port "3" becomes the bench "sim board 3".
  if (!report.head.board_port.empty()) r.bench += " board " + report.head.board_port;
  r.limits_file = report.head.limits_file;
  r.limits_sha256 = context.limits_sha256;
  r.limits = report.limits;
  r.started_utc = report.started_utc;
  r.ended_utc = context.ended_utc.empty() ? utc_now_text() : context.ended_utc;
  r.files = context.files;
  switch (report.overall()) {
    case report::Verdict::pass: r.verdict = RecordVerdict::pass; break;
    case report::Verdict::fail: r.verdict = RecordVerdict::fail; break;
    // Every other overall verdict, such as error or skipped, is recorded as incomplete, never as a
    // fail.
    default: r.verdict = RecordVerdict::incomplete; break;
  }
  for (const report::SectionResult& s : report.sections) {
    r.sections.push_back({s.info().key, report::verdict_name(s.verdict), s.reason});
    if (s.verdict == report::Verdict::error) {
      // Error sections are joined with "; ", for example "link: timeout; prbs: no lock".
      if (!r.error.empty()) r.error += "; ";
      r.error += std::string(s.info().key) + ": " + s.reason;
    }
    for (const report::Field& f : s.fields) r.measurements.push_back(measurement(s, f.key, f.value, f.unit));
    for (const report::PrbsRun& run : s.prbs_runs) {
      // Each PRBS run gives two measurements named after its mode key, for example
      // "pcs_input.errors" and "pcs_input.ber_upper_95".
      r.measurements.push_back(measurement(s, run.mode_key + ".errors", static_cast<int64_t>(run.errors), ""));
      r.measurements.push_back(measurement(s, run.mode_key + ".ber_upper_95", optional_number(run.ber_upper_95), ""));
    }
    for (const report::PairReflection& pair : s.pairs)
      r.measurements.push_back(measurement(s, "pair_" + pair.pair + ".distance_m", optional_number(pair.distance_m), "m"));
    for (const report::CounterValue& counter : s.counters) {
      report::FieldValue v = std::monostate{};
      // A counter that was not read stays monostate, so its measurement has no value.
      if (counter.value) v = *counter.value;
      r.measurements.push_back(measurement(s, counter.key, v, "frames"));
    }
  }
  return r;
}

}  // namespace phylab::results
