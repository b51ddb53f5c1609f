// What a bring-up report holds: one result per section, each with its
// verdict, the reason, the threshold it was judged against, the figures it
// measured and the data its pictures are drawn from.  The writers (text,
// JSON, HTML) read only this.
//
// Results in src/report: one SectionResult ([[nodiscard]]) per section, its
// verdict pass, fail (measured out of limits), error (could not be measured,
// an access failed) or skipped, always with the reason.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace phylab::report {

// A section's verdict: measured and within limits, measured and out of
// limits, could not be measured (the board or chassis failed it: an error,
// never a pass), or not run.  The whole report is also "incomplete" when it
// was stopped or nothing was judged.
enum class Verdict { pass, fail, error, skipped, incomplete };
// "pass", "fail", "error", "skipped", "incomplete"
const char* verdict_name(Verdict verdict);

// "register 0x09 (SWSCR1) could not be read for the save; the report did not write it"
std::string unsaved_text(uint16_t address);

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
  bool register_value = false;  // a whole number shown as a register value ("0x2000")
};
// The value as a person reads it, unit included ("1.52 s", "yes", "n/a").
std::string field_text(const Field& field);

// One sample of a PRBS run: seconds since its start, errors counted so far
// (at least that many when not exact).
struct PrbsSample {
  double seconds = 0.0;
  uint64_t errors = 0;
  bool exact = true;
};

struct PrbsRun {
  int mode = 0;             // LoopbackMode
  std::string mode_key;     // "pcs_input", ...
  std::string mode_name;    // "PCS Input", ...
  Verdict verdict = Verdict::skipped;
  std::string reason;
  std::string failure;      // the access that failed, when one did
  // Why the run lasted longer than --prbs-seconds (a slower loop needs more
  // bits' time to show the BER bound); empty when it did not.
  std::string longer_why;
  bool locked = false;
  std::optional<int> speed_mbps;  // the data rate the loop ran at
  double seconds = 0.0;
  double bits_checked = 0.0;
  uint64_t errors = 0;
  bool errors_exact = true; // false: the counter saturated and `errors` is a lower bound
  int lock_losses = 0;
  std::optional<double> ber;
  std::optional<double> ber_upper_95;
  std::vector<PrbsSample> samples;
};

// One echo reflectometry recorded on a pair that is not an open, a short or
// a cross: a connector, a splice, a kink.
struct Discontinuity {
  double distance_m = 0.0;
  double amplitude = 0.0;   // raw / 256, as the engine records it
  double echo_share = 0.0;  // of the echo an open would give at that distance
};

// What reflectometry found on one pair.
enum class PairKind {
  terminated,     // nothing within reach
  open,
  short_circuit,
  crossed,
  discontinuity,  // echoes weaker than an open's, or on a pair that carries the link
};
// "terminated", "open", "short", "crossed", "discontinuity": the kind's name
// in the report's files.
const char* pair_kind_name(PairKind kind);

struct PairReflection {
  std::string pair;         // "A" or "B"
  PairKind kind = PairKind::terminated;
  std::optional<double> distance_m;   // the open or short, or the strongest discontinuity
  std::optional<double> amplitude;
  std::optional<double> echo_share;
  std::vector<Discontinuity> discontinuities;
};

struct CounterValue {
  std::string key;    // "tx_frames", "crc_errors", ...
  std::string label;  // "Tx counter", "Crc", ...
  std::optional<int64_t> value;
  bool error_counter = false;  // must stay 0
};

struct RegisterDumpField {
  std::string bits;   // "15", "13:12"
  std::string name;
  std::string value;  // binary digits of the field
};

struct RegisterDumpRow {
  int address = 0;
  std::string name;
  std::optional<uint16_t> value;
  std::vector<RegisterDumpField> fields;
};

struct [[nodiscard]] SectionResult {
  SectionId id = SectionId::identity;
  Verdict verdict = Verdict::skipped;
  std::string reason;     // why it failed or was skipped; what passed, in short
  std::string threshold;  // the limit it was judged against, in words
  double seconds = 0.0;   // how long it ran
  std::string started_utc;  // when it started; empty when it did not run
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

// A register the report wrote: as found, as the tests left it, and after
// it was put back (none: the read failed).
struct RegisterChange {
  uint16_t address = 0;
  std::string name;
  std::optional<uint16_t> found;
  std::optional<uint16_t> left;
  std::optional<uint16_t> restored;
  // The saved bits put back differ from the ones found (or could not be
  // read back).
  bool differs = false;
};

// How the PHY was left.
struct RestoreResult {
  bool attempted = false;
  int registers_saved = 0;
  // Registers the report wrote and could not put back: a failed write, a
  // difference after, a register written that could not be saved first.
  std::vector<std::string> problems;
  // Registers that could not be read for the save; the report did not write
  // them, so they are as found, but they are named.
  std::vector<uint16_t> unsaved;
  std::vector<RegisterChange> changes;  // every register the report wrote
  // How the link came back after the restore, in words: a link that is slow
  // to come back is stated here, apart from the registers.
  std::string link_after;
  bool link_back = true;  // false: it was up when the report began and is not back yet
  bool ok() const { return problems.empty(); }
};

// Where and how the report ran, for its head.
struct ReportHead {
  std::string tool_version;
  std::string command_line;
  std::string connection;   // "chassis 10.0.0.5:16385 slot 4" or "simulated bench (--seed 7 ...)"
  std::string board_port;   // the board's serial port, or empty
  std::string limits_file;  // empty: the defaults
  std::string traffic_path; // as asked: "auto", "echo" or "loopback"
};

struct Report {
  std::string started_utc;  // ISO 8601
  ReportHead head;
  double seconds = 0.0;
  bool stopped = false;     // Ctrl-C, a signal or Cancel
  int prbs_seconds = 0;
  int frames = 0;
  std::vector<std::pair<std::string, std::string>> limits;  // key, value text, as used
  std::vector<std::string> found;  // the PHY's state when the report began, when not the usual one
  std::vector<SectionResult> sections;  // presentation order
  RestoreResult restore;

  // fail when a section failed or the PHY could not be put back; else
  // incomplete when the report was stopped, a section could not be measured
  // or none was judged; else pass.
  Verdict overall() const;
  const SectionResult* section(SectionId id) const;
};

}  // namespace phylab::report
