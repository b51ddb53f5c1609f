// What a bring-up report holds: one result per section, each with its
// verdict, the reason, the threshold it was judged against, the figures it
// measured and the data its pictures are drawn from.  The writers (text,
// JSON, HTML) read only this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace phylab::report {

enum class Verdict { pass, fail, skipped };
const char* verdict_name(Verdict verdict);  // "pass", "fail", "skipped"

enum class SectionId { identity, link, settings, prbs, cable_length, reflectometry, traffic, registers };
inline constexpr int kSectionCount = 8;

struct SectionInfo {
  SectionId id;
  const char* key;    // the name on the command line and in JSON
  const char* title;  // the heading in the summary and the page
};
// The sections in the order the report presents them.
inline constexpr std::array<SectionInfo, kSectionCount> kSectionTable{{
    {SectionId::identity, "identity", "Identity"},
    {SectionId::link, "link", "Link and auto-negotiation"},
    {SectionId::settings, "settings", "Settings and power mode"},
    {SectionId::prbs, "prbs", "PRBS in loopback"},
    {SectionId::cable_length, "cable_length", "Cable length"},
    {SectionId::reflectometry, "reflectometry", "Reflectometry"},
    {SectionId::traffic, "traffic", "Traffic through the chassis"},
    {SectionId::registers, "registers", "Register dump"},
}};
const SectionInfo& section_info(SectionId id);
std::optional<SectionId> section_by_key(std::string_view key);

// Which sections run.
class SectionSelection {
 public:
  static SectionSelection all();
  bool contains(SectionId id) const { return chosen_[static_cast<size_t>(id)]; }
  void set(SectionId id, bool on) { chosen_[static_cast<size_t>(id)] = on; }

 private:
  std::array<bool, kSectionCount> chosen_{};
};

// --only and --skip: comma-separated section keys.  Both empty: every
// section.  Empty error text on success.
struct SelectionParse {
  SectionSelection selection = SectionSelection::all();
  std::string error;
};
SelectionParse parse_selection(std::string_view only, std::string_view skip);

// A measured figure: nothing (could not be read), a flag, a whole number, a
// number or a text.
using FieldValue = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct Field {
  std::string key;    // JSON key, snake_case
  std::string label;  // the heading in the summary and the page
  FieldValue value;
  std::string unit;   // "s", "m", "Mb/s"...; empty for none
};
// The value as a person reads it, unit included ("1.52 s", "yes", "n/a").
std::string field_text(const Field& field);

// One sample of a PRBS run: seconds since its start, errors counted so far.
struct PrbsSample {
  double seconds = 0.0;
  uint64_t errors = 0;
};

struct PrbsRun {
  int mode = 0;             // LoopbackMode
  std::string mode_key;     // "pcs_input", ...
  std::string mode_name;    // "PCS Input", ...
  Verdict verdict = Verdict::skipped;
  std::string reason;
  bool locked = false;
  bool overflow = false;    // the chip's 8-bit counter wrapped
  double seconds = 0.0;
  double bytes_checked = 0.0;
  uint64_t errors = 0;
  std::optional<double> ber;
  std::optional<double> ber_upper_95;
  std::vector<PrbsSample> samples;
};

// What reflectometry found on one pair.
struct PairReflection {
  std::string pair;         // "A" or "B"
  std::string kind;         // "terminated", "open", "short", "crossed"
  std::optional<double> distance_m;
  std::optional<double> amplitude;
};

struct CounterValue {
  std::string key;    // "tx_frames", "crc_errors", ...
  std::string label;  // "Tx counter", "Crc", ...
  std::optional<int64_t> value;
  bool error_counter = false;  // must stay 0
};

struct RegisterDumpField {
  std::string bits;   // "15", "13-12"
  std::string name;
  std::string value;  // binary digits of the field
};

struct RegisterDumpRow {
  int address = 0;
  std::string name;
  std::optional<uint16_t> value;
  std::vector<RegisterDumpField> fields;
};

struct SectionResult {
  SectionId id = SectionId::identity;
  Verdict verdict = Verdict::skipped;
  std::string reason;     // why it failed or was skipped; what passed, in short
  std::string threshold;  // the limit it was judged against, in words
  double seconds = 0.0;   // how long it ran
  std::vector<Field> fields;
  std::vector<std::string> errors;  // values that could not be read
  // Picture data, per section.
  std::vector<PrbsRun> prbs_runs;
  std::vector<PairReflection> pairs;
  std::optional<double> cable_length_m;  // for the reflectometry picture's scale
  std::string traffic_path;
  std::vector<CounterValue> counters;
  std::vector<RegisterDumpRow> registers;

  const SectionInfo& info() const { return section_info(id); }
  const Field* field(std::string_view key) const;
};

// How the PHY was left.
struct RestoreResult {
  bool attempted = false;
  int registers_saved = 0;
  std::vector<std::string> problems;  // failed reads at the save, failed writes, differences after
  bool ok() const { return problems.empty(); }
};

struct Report {
  std::string started_utc;  // ISO 8601
  std::string connection;   // "simulated bench", "chassis 10.0.0.5 slot 4"...
  double seconds = 0.0;
  bool stopped = false;     // Ctrl-C or Cancel
  int prbs_seconds = 0;
  int frames = 0;
  std::vector<std::pair<std::string, std::string>> limits;  // key, value text, as used
  std::vector<SectionResult> sections;  // presentation order
  RestoreResult restore;

  // fail when a section failed or the PHY could not be put back; else pass.
  Verdict overall() const;
  const SectionResult* section(SectionId id) const;
};

}  // namespace phylab::report
