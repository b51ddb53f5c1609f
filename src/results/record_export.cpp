/*
 * Exports stored records as JUnit XML and as a measurements CSV. markup_text escapes text for XML
 * content and attributes, replacing bytes it cannot print with U+FFFD. junit_xml writes one
 * testsuite per record and one testcase per section. Record fields and limits become properties,
 * and each section's measurements become nested properties. measurements_csv writes the
 * kCsvColumns header, then one row per measurement. A section with no measurements gets a single
 * row with blank measurement columns. Both exports match measurements to sections by section key.
 */
#include "results/record_export.h"

#include <cstdio>
#include <ctime>
#include <optional>

#include "report/report_limits.h"
#include "util/number_text.h"
#include "util/terminal_text.h"

namespace phylab::results {

// Newline, CR and tab become character references because XML turns them into plain spaces inside
// attribute values.
std::string markup_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const char c = text[at];
    switch (c) {
      case '&': out += "&amp;"; ++at; continue;
      case '<': out += "&lt;"; ++at; continue;
      case '>': out += "&gt;"; ++at; continue;
      case '"': out += "&quot;"; ++at; continue;
      case '\'': out += "&#39;"; ++at; continue;
      case '\n': out += "&#10;"; ++at; continue;
      case '\r': out += "&#13;"; ++at; continue;
      case '\t': out += "&#9;"; ++at; continue;
      default: break;
    }
    // When printable_character returns zero (an invalid byte or a control character), one byte is
    // replaced with U+FFFD and the scan moves on.
    const size_t n = printable_character(text, at);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    out.append(text.substr(at, n));
    at += n;
  }
  return out;
}

namespace {

// Seconds from one record time to another ("2026-12-01T08:00:00Z"); none
// when either cannot be read.
std::optional<double> seconds_between(const std::string& from, const std::string& to) {
  auto read = [](const std::string& t) -> std::optional<std::time_t> {
    std::tm tm{};
    // Only the first 19 characters are read as date and time; any zone suffix is ignored, and the
    // time is taken as UTC through timegm.
    if (t.size() < 19 || std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &tm.tm_year, &tm.tm_mon, &tm.tm_mday,
                                     &tm.tm_hour, &tm.tm_min, &tm.tm_sec) != 6)
      return std::nullopt;
    // tm counts years from 1900 and months from 0, so the parsed year and month are shifted.
    tm.tm_year -= 1900;
    tm.tm_mon -= 1;
    return ::timegm(&tm);
  };
  const auto a = read(from);
  const auto b = read(to);
  // An unreadable time or an end before the start gives none, and the testsuite then gets no time
  // attribute. For example, 08:00:00Z to 08:02:30Z gives 150.
  if (!a || !b || *b < *a) return std::nullopt;
  return static_cast<double>(*b - *a);
}

std::string attribute(const char* name, std::string_view value) {
  return std::string(" ") + name + "=\"" + markup_text(value) + "\"";
}

std::string property(std::string_view name, std::string_view value) {
  return "<property" + attribute("name", name) + attribute("value", value) + "/>";
}

// JUnit's timestamp has no zone; a record's times are UTC.
std::string junit_time(std::string t) {
  // A trailing 'Z' is dropped, and the rest of the text is kept as is.
  if (!t.empty() && t.back() == 'Z') t.pop_back();
  return t;
}

}  // namespace

std::string junit_xml(const std::vector<Record>& records) {
  struct Counts {
    size_t tests = 0, failures = 0, errors = 0, skipped = 0;
  };
  // Each section counts as one test. Error and incomplete both count as errors. Pass and any other
  // verdict count only toward tests.
  auto count = [](const Record& r) {
    Counts c;
    for (const SectionOutcome& s : r.sections) {
      ++c.tests;
      if (s.verdict == "fail") ++c.failures;
      else if (s.verdict == "error" || s.verdict == "incomplete") ++c.errors;
      else if (s.verdict == "skipped") ++c.skipped;
    }
    return c;
  };
  Counts all;
  // Totals are summed in a first pass because the testsuites element, written first, carries them.
  for (const Record& r : records) {
    const Counts c = count(r);
    all.tests += c.tests;
    all.failures += c.failures;
    all.errors += c.errors;
    all.skipped += c.skipped;
  }
  std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  xml += "<testsuites" + attribute("name", "phylab") + attribute("tests", std::to_string(all.tests)) +
         attribute("failures", std::to_string(all.failures)) + attribute("errors", std::to_string(all.errors)) +
         attribute("skipped", std::to_string(all.skipped)) + ">\n";
  size_t suite_number = 0;
  for (const Record& r : records) {
    const Counts c = count(r);
    // The suite id is the record's index in `records`, starting from 0.
    xml += "  <testsuite" + attribute("name", r.serial) + attribute("id", std::to_string(suite_number++)) +
           attribute("hostname", r.station) + attribute("timestamp", junit_time(r.started_utc)) +
           attribute("tests", std::to_string(c.tests)) + attribute("failures", std::to_string(c.failures)) +
           attribute("errors", std::to_string(c.errors)) + attribute("skipped", std::to_string(c.skipped));
    if (const auto took = seconds_between(r.started_utc, r.ended_utc))
      xml += attribute("time", number_text(*took, 'f', 0));
    xml += ">\n    <properties>\n";
    // Pointers to the record's strings let one list pair each property name with its field.
    for (const auto& [name, value] :
         std::initializer_list<std::pair<const char*, const std::string*>>{{"record_id", &r.id},
                                                                           {"serial", &r.serial},
                                                                           {"station", &r.station},
                                                                           {"operator", &r.operator_name},
                                                                           {"tool_version", &r.tool_version},
                                                                           {"bench", &r.bench},
                                                                           {"limits_file", &r.limits_file},
                                                                           {"limits_sha256", &r.limits_sha256},
                                                                           {"started_utc", &r.started_utc},
                                                                           {"ended_utc", &r.ended_utc},
                                                                           {"error", &r.error},
                                                                           {"files", &r.files}})
      xml += "      " + property(name, *value) + "\n";
    xml += "      " + property("verdict", record_verdict_name(r.verdict)) + "\n";
    // Each limit becomes a property named "limit." followed by its name.
    for (const auto& [name, value] : r.limits) xml += "      " + property("limit." + name, value) + "\n";
    xml += "    </properties>\n";
    for (const SectionOutcome& s : r.sections) {
      xml += "    <testcase" + attribute("classname", "phylab." + r.serial) + attribute("name", s.section) + ">\n";
      std::string measured;
      for (const Measurement& m : r.measurements) {
        // All measurements are scanned for each section, and only those whose section key matches
        // are kept.
        if (m.section != s.section) continue;
        measured += "        <property" + attribute("name", m.name) + attribute("value", m.value.value_or("")) +
                    attribute("unit", m.unit) + attribute("limit", m.limit) + "/>\n";
      }
      // Nested properties are written only when the section has at least one measurement.
      if (!measured.empty()) xml += "      <properties>\n" + measured + "      </properties>\n";
      // An empty reason falls back to the verdict name for the message and the text.
      const std::string reason = s.reason.empty() ? s.verdict : s.reason;
      // A passing section, or any verdict not listed here, writes no child element.
      if (s.verdict == "fail")
        xml += "      <failure" + attribute("type", "fail") + attribute("message", reason) + ">" + markup_text(reason) +
               "</failure>\n";
      else if (s.verdict == "error" || s.verdict == "incomplete")
        xml += "      <error" + attribute("type", s.verdict) + attribute("message", reason) + ">" + markup_text(reason) +
               "</error>\n";
      else if (s.verdict == "skipped")
        xml += "      <skipped" + attribute("message", reason) + "/>\n";
      xml += "    </testcase>\n";
    }
    xml += "  </testsuite>\n";
  }
  xml += "</testsuites>\n";
  return xml;
}

namespace {

// A field as RFC 4180 writes it: quoted when it holds a comma, a quote, CR
// or LF (or starts or ends with a blank), quotes doubled.
// Bytes that are not UTF-8 become U+FFFD, so the file is UTF-8 throughout;
// control characters are kept (a quoted field carries them).
std::string csv_field(std::string_view text) {
  std::string utf8;
  utf8.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    size_t n = printable_character(text, at);
    // ASCII control characters and DEL are kept as one byte; the field is quoted below when they
    // include CR or LF.
    if (n == 0 && byte < 0x80) n = 1;  // C0 control or DEL
    // C1 controls, encoded as C2 80 to C2 9F, are kept as their two bytes.
    if (n == 0 && byte == 0xC2 && at + 1 < text.size() && static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[at + 1]) <= 0x9F)
      n = 2;  // C1 control
    if (n == 0) {
      utf8 += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    utf8.append(text.substr(at, n));
    at += n;
  }
  // For example, say "hi" is written as "say ""hi""", and " x" is quoted only because of its
  // leading space.
  const bool quote = utf8.find_first_of(",\"\r\n") != std::string::npos ||
                     (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
  if (!quote) return utf8;
  std::string out = "\"";
  for (char c : utf8) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

void csv_row(std::string& out, std::initializer_list<std::string_view> fields) {
  bool first = true;
  for (std::string_view f : fields) {
    if (!first) out += ',';
    first = false;
    out += csv_field(f);
  }
  // Rows end in CR LF, as RFC 4180 writes them.
  out += "\r\n";
}

}  // namespace

std::string measurements_csv(const std::vector<Record>& records) {
  std::string out;
  {
    bool first = true;
    // Header names are written as they stand, without csv_field's quoting.
    for (const char* column : kCsvColumns) {
      if (!first) out += ',';
      first = false;
      out += column;
    }
    out += "\r\n";
  }
  for (const Record& r : records) {
    const std::string verdict = record_verdict_name(r.verdict);
    for (const SectionOutcome& s : r.sections) {
      bool any = false;
      for (const Measurement& m : r.measurements) {
        if (m.section != s.section) continue;
        any = true;
        // The number column is empty when the measurement has no numeric value.
        const std::string number = m.number ? report::limit_number_text(*m.number) : std::string();
        csv_row(out, {r.id, r.serial, r.station, r.operator_name, r.started_utc, verdict, s.section, s.verdict, s.reason,
                      m.name, m.value.value_or(""), number, m.unit, m.limit});
      }
      // A section without measurements still gets a row with blank measurement columns, so every
      // section appears in the file.
      if (!any)
        csv_row(out, {r.id, r.serial, r.station, r.operator_name, r.started_utc, verdict, s.section, s.verdict, s.reason,
                      "", "", "", "", ""});
    }
  }
  return out;
}

}  // namespace phylab::results
