/*
 * Turns a finished Report into one JSON document with a fixed key order: schema members, overall
 * verdict, bench details, limits, one object per section, then the register restore summary.
 * report_json is the entry point. The helpers in the anonymous namespace each write one array or
 * value into the shared JsonWriter, so every begin must be matched by its end in nesting order.
 * The text ends with a newline.
 */
#include "report/report_writers.h"
#include "report/result_json.h"
#include "util/json_writer.h"

namespace phylab::report {

namespace {

// Each alternative of the field's variant gets the matching writer call, and any other alternative
// becomes JSON null. A field that was never measured is therefore written as null rather than
// dropped.
void write_value(JsonWriter& json, const FieldValue& value) {
  if (const bool* b = std::get_if<bool>(&value)) {
    json.value(*b);
  } else if (const int64_t* i = std::get_if<int64_t>(&value)) {
    json.value(*i);
  } else if (const double* d = std::get_if<double>(&value)) {
    json.value(*d);
  } else if (const std::string* s = std::get_if<std::string>(&value)) {
    json.value(*s);
  } else {
    json.null();
  }
}

// A skipped run gets only its mode, name, verdict and reason. Every other run also carries its
// measurements and a samples array, so a reader must check the verdict before expecting those
// keys.
void write_prbs_runs(JsonWriter& json, const std::vector<PrbsRun>& runs) {
  json.key("runs").begin_array();
  for (const PrbsRun& run : runs) {
    json.begin_object();
    json.field("mode", run.mode_key).field("mode_name", run.mode_name);
    json.field("verdict", verdict_name(run.verdict)).field("reason", run.reason);
    if (run.verdict != Verdict::skipped) {
      json.field("locked", run.locked).field("speed_mbps", run.speed_mbps).field("seconds", run.seconds);
      json.field("bits_checked", run.bits_checked).field("errors", run.errors);
      json.field("errors_exact", run.errors_exact).field("lock_losses", run.lock_losses);
      json.field("ber", run.ber).field("ber_upper_95", run.ber_upper_95);
      // An empty failure text means the run had no failure, and it is written as null rather than
      // as an empty string.
      if (run.failure.empty()) {
        json.null_field("failure");
      } else {
        json.field("failure", run.failure);
      }
      json.key("samples").begin_array();
      for (const PrbsSample& sample : run.samples) {
        json.begin_object().field("seconds", sample.seconds).field("errors", sample.errors);
        json.field("exact", sample.exact).end_object();
      }
      json.end_array();
    }
    json.end_object();
  }
  json.end_array();
}

void write_pairs(JsonWriter& json, const std::vector<PairReflection>& pairs) {
  json.key("pairs").begin_array();
  // The cable finding's shape, with how strong the echo was and the
  // discontinuities on the way.
  for (const PairReflection& p : pairs) {
    json.begin_object();
    // The shared cable-finding members (pair, kind name, distance, amplitude) come first, so a
    // pair object starts with the same layout as other cable findings.
    write_cable_finding_members(json, p.pair, pair_kind_name(p.kind), p.distance_m, p.amplitude);
    json.field("echo_share", p.echo_share);
    json.key("discontinuities").begin_array();
    for (const Discontinuity& d : p.discontinuities) {
      json.begin_object().field("distance_m", d.distance_m).field("amplitude", d.amplitude);
      json.field("echo_share", d.echo_share).end_object();
    }
    json.end_array().end_object();
  }
  json.end_array();
}

// Each register in the one register shape, decoded by the register map.
void write_registers(JsonWriter& json, const std::vector<RegisterDumpRow>& rows) {
  json.key("registers").begin_array();
  // The row address is narrowed to 16 bits for the register writer.
  for (const RegisterDumpRow& r : rows) write_register(json, static_cast<uint16_t>(r.address), r.value);
  json.end_array();
}

// The counter set's shape; a counter the report did not get is null.
void write_counters(JsonWriter& json, const std::vector<CounterValue>& values) {
  // Each reported counter goes into the slot at its key's index in kSmbCounterTable. A value whose
  // key is not in the table is dropped, and if a key appears twice the later value wins. Slots
  // left unset are written as null.
  CounterSet set;
  for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
    for (const CounterValue& c : values) {
      if (c.key == kSmbCounterTable[i].key) set[i] = c.value;
    }
  }
  write_counter_set(json, set);
}

void write_errors(JsonWriter& json, const std::vector<std::string>& errors) {
  json.key("errors").begin_array();
  for (const std::string& e : errors) write_error(json, e);
  json.end_array();
}

}  // namespace

std::string report_json(const Report& report) {
  JsonWriter json;
  json.begin_object();
  write_schema_members(json, "phylab-report");
  // The top-level verdict comes from Report::overall(), not from any one section.
  json.field("verdict", verdict_name(report.overall()));
  json.field("started_utc", report.started_utc).field("connection", report.head.connection);
  json.key("bench").begin_object();
  json.field("tool_version", report.head.tool_version).field("command_line", report.head.command_line);
  json.field("connection", report.head.connection).field("board_port", report.head.board_port);
  json.field("limits_file", report.head.limits_file).field("traffic_path", report.head.traffic_path);
  json.end_object();
  json.field("seconds", report.seconds).field("stopped", report.stopped);
  json.key("found").begin_array();
  for (const std::string& f : report.found) json.value(f);
  json.end_array();
  json.field("prbs_seconds", report.prbs_seconds).field("frames", report.frames);
  json.key("limits").begin_object();
  // The limit texts are JSON literals already: numbers, true or false.
  for (const auto& [name, value] : report.limits) json.key(name).raw_value(value);
  json.end_object();

  json.key("sections").begin_array();
  for (const SectionResult& s : report.sections) {
    json.begin_object();
    json.field("section", s.info().key).field("title", s.info().title);
    json.field("verdict", verdict_name(s.verdict)).field("reason", s.reason).field("threshold", s.threshold);
    json.field("seconds", s.seconds).field("started_utc", s.started_utc);
    json.key("values").begin_object();
    // Values and units are two parallel objects keyed by the same field keys. A field with an
    // empty unit appears only under values.
    for (const Field& f : s.fields) {
      json.key(f.key);
      write_value(json, f.value);
    }
    json.end_object();
    json.key("units").begin_object();
    for (const Field& f : s.fields) {
      if (!f.unit.empty()) json.field(f.key, f.unit);
    }
    json.end_object();
    // Only four section kinds add detail here. For traffic the key is written before the call
    // because write_counters emits only the counter object itself.
    switch (s.id) {
      case SectionId::prbs:
        write_prbs_runs(json, s.prbs_runs);
        break;
      case SectionId::reflectometry:
        write_pairs(json, s.pairs);
        break;
      case SectionId::traffic:
        json.key("counters");
        write_counters(json, s.counters);
        break;
      case SectionId::registers:
        write_registers(json, s.registers);
        break;
      default:
        break;
    }
    // Every section gets an errors array, which is empty when nothing failed.
    write_errors(json, s.errors);
    json.end_object();
  }
  json.end_array();

  json.key("restore").begin_object();
  // ok is computed by the restore summary itself, not stored as a plain field.
  json.field("registers_saved", report.restore.registers_saved).field("ok", report.restore.ok());
  json.field("link_after", report.restore.link_after).field("link_back", report.restore.link_back);
  json.key("problems").begin_array();
  for (const std::string& p : report.restore.problems) write_error(json, p);
  json.end_array();
  json.key("unsaved").begin_array();
  for (uint16_t address : report.restore.unsaved) write_error(json, unsaved_text(address));
  json.end_array();
  json.key("changes").begin_array();
  for (const RegisterChange& c : report.restore.changes) {
    json.begin_object().field("address", static_cast<int64_t>(c.address)).field("name", c.name);
    // Each register value is optional, and an absent one is written as null.
    json.field("found", c.found ? std::optional<int64_t>(*c.found) : std::nullopt);
    json.field("left", c.left ? std::optional<int64_t>(*c.left) : std::nullopt);
    json.field("restored", c.restored ? std::optional<int64_t>(*c.restored) : std::nullopt);
    json.field("differs", c.differs);
    json.end_object();
  }
  json.end_array().end_object();
  json.end_object();
  // The appended newline makes the output end as a complete text line.
  return json.str() + "\n";
}

}  // namespace phylab::report
