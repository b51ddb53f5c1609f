/*
 * Turns the report's enums into the names its files use, finds sections in kSectionTable by id or
 * key, parses --only and --skip into a SectionSelection, writes a Field's value as text and
 * derives the whole report's verdict from its section results and the restore. The selection parse
 * relies on section_by_key, which for_each_key calls once per name in the list.
 */
#include "report/report_model.h"

#include <cmath>
#include <cstdio>

#include "registers/register_trace.h"
#include "util/number_text.h"

namespace phylab::report {

// The terminated case breaks to the shared return after the switch, so a value outside the enum
// also reads "terminated"; verdict_name does the same with "skipped".
const char* pair_kind_name(PairKind kind) {
  switch (kind) {
    case PairKind::open:
      return "open";
    case PairKind::short_circuit:
      return "short";
    case PairKind::crossed:
      return "crossed";
    case PairKind::discontinuity:
      return "discontinuity";
    case PairKind::terminated:
      break;
  }
  return "terminated";
}

const char* verdict_name(Verdict verdict) {
  switch (verdict) {
    case Verdict::pass:
      return "pass";
    case Verdict::fail:
      return "fail";
    case Verdict::error:
      return "error";
    case Verdict::incomplete:
      return "incomplete";
    case Verdict::skipped:
      break;
  }
  return "skipped";
}

std::string unsaved_text(uint16_t address) {
  return "register " + register_address_hex(address) + " (" + register_display_name(address) +
         ") could not be read for the save; the report did not write it";
}

// Every SectionId has a row in the table, so the fallback to the first entry (identity) is reached
// only for a value cast from outside the enum.
const SectionInfo& section_info(SectionId id) {
  for (const SectionInfo& info : kSectionTable) {
    if (info.id == id) return info;
  }
  return kSectionTable[0];
}

// The match is exact and case-sensitive: "Link" or "link " finds nothing. for_each_key trims the
// spaces before it calls this.
std::optional<SectionId> section_by_key(std::string_view key) {
  for (const SectionInfo& info : kSectionTable) {
    if (key == info.key) return info.id;
  }
  return std::nullopt;
}

// chosen_ starts all false, so a default-built selection runs nothing; this fills every entry.
SectionSelection SectionSelection::all() {
  SectionSelection s;
  s.chosen_.fill(true);
  return s;
}

namespace {

std::string section_keys() {
  std::string keys;
  for (const SectionInfo& info : kSectionTable) keys += std::string(keys.empty() ? "" : ", ") + info.key;
  return keys;
}

// Splits "a,b,c" and resolves each name; empty on success, else the error.
std::string for_each_key(std::string_view list, std::string_view option, SectionSelection& selection, bool on) {
  // The test is `<=` so that the piece after a trailing comma is checked: "link," yields an empty
  // name and an error. For "link, prbs" the second piece is " prbs", trimmed to "prbs", and start
  // then passes the end and ends the loop. A name given twice is simply set twice.
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(',', start);
    if (comma == std::string_view::npos) comma = list.size();
    std::string_view name = list.substr(start, comma - start);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name.empty()) return std::string(option) + ": an empty section name in '" + std::string(list) + "'";
    const std::optional<SectionId> id = section_by_key(name);
    if (!id) {
      return std::string(option) + ": no section '" + std::string(name) + "' (sections: " + section_keys() + ")";
    }
    selection.set(*id, on);
    start = comma + 1;
  }
  return {};
}

}  // namespace

// --only starts from an empty selection and switches each named section on; --skip keeps the
// default of every section and switches the named ones off. When both are empty the result is
// every section with an empty error.
SelectionParse parse_selection(std::string_view only, std::string_view skip) {
  SelectionParse result;
  if (!only.empty() && !skip.empty()) {
    result.error = "--only and --skip cannot be used together";
    return result;
  }
  if (!only.empty()) {
    result.selection = SectionSelection{};
    result.error = for_each_key(only, "--only", result.selection, true);
    if (!result.error.empty()) return result;
  }
  if (!skip.empty()) result.error = for_each_key(skip, "--skip", result.selection, false);
  return result;
}

// A value that could not be read is "n/a" with no unit appended.
std::string field_text(const Field& field) {
  std::string text;
  if (std::holds_alternative<std::monostate>(field.value)) return "n/a";
  if (const bool* b = std::get_if<bool>(&field.value)) {
    text = *b ? "yes" : "no";
  } else if (const int64_t* i = std::get_if<int64_t>(&field.value)) {
    // A register value shows only the low 16 bits of the number.
    text = field.register_value ? register_value_hex(static_cast<uint16_t>(*i)) : std::to_string(*i);
  } else if (const double* d = std::get_if<double>(&field.value)) {
    const double a = std::fabs(*d);
    std::string buf;
    if (a != 0.0 && (a < 1e-3 || a >= 1e7)) {
      buf = number_text(*d, 'g', 3);
    } else {
      buf = number_text(*d, 'f', 3);
      // Trailing zeros say nothing.
      std::string s = buf;
      // Trimming runs only while a dot remains, so "100" is never cut to "1". It removes zeros up
      // to and including the dot and then stops: "1.500" gives "1.5" and "5.000" gives "5".
      while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool dot = s.back() == '.';
        s.pop_back();
        if (dot) break;
      }
      text = s;
    }
    if (text.empty()) text = buf;
  } else {
    text = std::get<std::string>(field.value);
  }
  return field.unit.empty() ? text : text + " " + field.unit;
}

const Field* SectionResult::field(std::string_view key) const {
  for (const Field& f : fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

// A restore with problems fails the report even when every section passed. Skipped sections count
// as neither judged nor unmeasured. So a report that is all skipped apart from one pass is a pass,
// while one that is all skipped is incomplete.
Verdict Report::overall() const {
  if (!restore.ok()) return Verdict::fail;
  bool judged = false, unmeasured = false;
  for (const SectionResult& s : sections) {
    if (s.verdict == Verdict::fail) return Verdict::fail;
    judged = judged || s.verdict == Verdict::pass;
    unmeasured = unmeasured || s.verdict == Verdict::error;
  }
  if (stopped || unmeasured || !judged) return Verdict::incomplete;
  return Verdict::pass;
}

const SectionResult* Report::section(SectionId id) const {
  for (const SectionResult& s : sections) {
    if (s.id == id) return &s;
  }
  return nullptr;
}

}  // namespace phylab::report
