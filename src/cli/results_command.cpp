/*
 * Implements the "results" command, which reads and exports the records in a results store.
 * parse_results_command checks the subcommand and every option first, so usage errors such as a
 * bad --since, a bad --limit or clashing output files come before any store is opened. It then
 * stores in `o.action` a closure that runs one of list, show, yield, pareto, export, html or sync.
 * Each runner opens the store the same way, writes a text table or a JSON document to the
 * context's output, writes errors to its error stream, and returns kExitOk or kExitFailed.
 * store_report_record and check_results_location serve the report command's --serial and
 * --results.
 */
#include "cli/results_command.h"

#include <charconv>
#include <cstdlib>
#include <ostream>

#include "cli/cli_options.h"
#include "cli/command_args.h"
#include "cli/command_context.h"
#include "cli/exit_status.h"
#include "report/report_writers.h"
#include "results/database.h"
#include "results/record_export.h"
#include "results/results_page.h"
#include "results/station.h"
#include "results/store.h"
#include "util/atomic_file.h"
#include "util/json_writer.h"
#include "util/number_text.h"
#include "util/output_paths.h"

namespace phylab::cli {

namespace {

using results::Record;

// "2026-12-13" or "2026-12-13T08:00:00Z": a date or a UTC time, as records
// keep them.
bool is_since_text(const std::string& t) {
  // True only when the n characters starting at `from` are ASCII digits. Each index is checked
  // against the size first, so a short text returns false instead of reading past its end: for
  // "2026-1", digits(5, 2) reaches index 6, which equals the size, and fails.
  auto digits = [&](size_t from, size_t n) {
    for (size_t i = from; i < from + n; ++i)
      if (i >= t.size() || t[i] < '0' || t[i] > '9') return false;
    return true;
  };
  // The size test comes first and && short-circuits, so t[4] and t[7] are read only once ten
  // characters exist. Only the shape is checked: digits and separators at fixed places.
  const bool date = t.size() >= 10 && digits(0, 4) && t[4] == '-' && digits(5, 2) && t[7] == '-' && digits(8, 2);
  if (!date) return false;
  if (t.size() == 10) return true;
  // Only the 20-character form "YYYY-MM-DDTHH:MM:SSZ" is taken. Any other length above 10 is
  // refused, for example one with fractional seconds or a numeric offset.
  return t.size() == 20 && t[10] == 'T' && digits(11, 2) && t[13] == ':' && digits(14, 2) && t[16] == ':' &&
         digits(17, 2) && t[19] == 'Z';
}

// Opens the store the command names, or says why not (exit 1).
std::unique_ptr<results::Store> open_store(CommandContext& c, const std::string& location) {
  std::string where = location;
  // An empty location means the station's own file. station_results_file returns empty and fills
  // `why` when it cannot name one.
  if (where.empty()) {
    std::string why;
    where = results::station_results_file(why);
    if (where.empty()) {
      c.err << "phylab-cli: results: " << why << std::endl;
      return nullptr;
    }
  }
  // StoreOpen carries either a store or an error text. On failure the null pointer is moved out,
  // and every caller turns that into kExitFailed.
  results::StoreOpen opened = results::Store::open(where);
  if (!opened.store) c.err << "phylab-cli: results: " << opened.error << std::endl;
  return std::move(opened.store);
}

// Opens the top-level object and leaves it open for the caller's members. finish_json closes it,
// so the two calls must pair. Every document starts with schema, schema_version 1 and command.
void begin_document(JsonWriter& json, const char* schema, const char* command) {
  json.begin_object();
  json.field("schema", schema).field("schema_version", 1).field("command", command);
}

// Shared by list, by show's history and by show's whole record, so the same record members appear
// under the same names in all three.
void record_members(JsonWriter& json, const Record& r) {
  json.field("id", r.id).field("serial", r.serial).field("station", r.station).field("operator", r.operator_name);
  json.field("tool_version", r.tool_version).field("bench", r.bench);
  json.field("limits_file", r.limits_file).field("limits_sha256", r.limits_sha256);
  json.field("started_utc", r.started_utc).field("ended_utc", r.ended_utc);
  json.field("verdict", results::record_verdict_name(r.verdict));
  json.field("error", r.error).field("files", r.files);
}

void records_array(JsonWriter& json, const std::vector<Record>& records) {
  json.key("records").begin_array();
  for (const Record& r : records) {
    json.begin_object();
    record_members(json, r);
    json.end_object();
  }
  json.end_array();
}

// Flushes and then tests the stream, so a write to standard output that failed reports kExitFailed
// instead of passing silently.
int print(CommandContext& c, const std::string& text) {
  c.out << text << std::flush;
  return c.out ? kExitOk : kExitFailed;
}

// Closes the object that begin_document opened and ends the output with a newline.
int finish_json(CommandContext& c, JsonWriter& json) {
  json.end_object();
  return print(c, json.str() + "\n");
}

// One line per record with two spaces between fields, and an error in parentheses when there is
// one. With `more`, a note follows the lines, for example "(more records match; these are the
// newest 50)".
std::string records_table(const std::vector<Record>& records, bool more = false) {
  std::string text;
  for (const Record& r : records) {
    text += r.started_utc + "  " + r.serial + "  " + r.station + "  " + results::record_verdict_name(r.verdict) +
            "  " + r.id;
    if (!r.error.empty()) text += "  (" + r.error + ")";
    text += "\n";
  }
  // Replacing rather than appending is enough here because the loop added nothing for an empty
  // list.
  if (records.empty()) text = "no records\n";
  if (more) text += "(more records match; these are the newest " + std::to_string(records.size()) + ")\n";
  return text;
}

int list_records(CommandContext& c, const std::string& location, const results::ListFilter& filter) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  const results::RecordList list = store->list(filter);
  if (!list.ok()) {
    c.err << "phylab-cli: results list: " << list.outcome.error << std::endl;
    return kExitFailed;
  }
  // Text mode prints the table. JSON mode writes the same records plus the `more` flag.
  if (!c.json) return print(c, records_table(list.records, list.more));
  JsonWriter json;
  begin_document(json, "phylab-cli-results-list", "results list");
  records_array(json, list.records);
  json.field("more", list.more);
  return finish_json(c, json);
}

// Writes `text` to `file` ("-": standard output).
bool put_file(CommandContext& c, const std::string& file, const std::string& text) {
  // "-" goes through print, so a failed standard output counts as a failed file. Otherwise
  // write_file_atomically returns an error text, which is empty on success.
  if (file == "-") return print(c, text) == kExitOk;
  if (std::string error = write_file_atomically(file, text); !error.empty()) {
    c.err << "phylab-cli: results: " << error << std::endl;
    return false;
  }
  return true;
}

// An empty name means that format is not written. The parser makes sure at least one is set.
struct ExportFiles {
  std::string junit;
  std::string csv;
};

int export_records(CommandContext& c, const std::string& location, const results::ListFilter& filter,
                   const ExportFiles& files) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  // Uses whole_records, not the `list` call that list_records uses. The JUnit and CSV writers
  // below are given these records.
  const results::RecordList got = store->whole_records(filter);
  if (!got.ok()) {
    c.err << "phylab-cli: results export: " << got.outcome.error << std::endl;
    return kExitFailed;
  }
  bool ok = true;
  // put_file comes before `&& ok`, so the CSV file is still written after a failed JUnit file, and
  // `ok` stays false once any write fails.
  if (!files.junit.empty()) ok = put_file(c, files.junit, results::junit_xml(got.records)) && ok;
  if (!files.csv.empty()) ok = put_file(c, files.csv, results::measurements_csv(got.records)) && ok;
  // The count goes to the error stream, so an export to standard output carries only the file's
  // text.
  if (ok)
    c.err << "phylab-cli: results export: " << got.records.size() << (got.records.size() == 1 ? " record" : " records")
          << (got.more ? " (the newest; more match)" : "") << std::endl;
  return ok ? kExitOk : kExitFailed;
}

int show_records(CommandContext& c, const std::string& location, const std::string& key) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  std::vector<Record> history;
  std::optional<Record> whole;
  // A key that reads as a record id fetches that one record. Any other key is taken as a serial
  // number and lists its history.
  if (results::is_record_id(key)) {
    const results::RecordFetch fetched = store->fetch(key);
    if (!fetched.ok()) {
      c.err << "phylab-cli: results show: " << fetched.outcome.error << std::endl;
      return kExitFailed;
    }
    // The fetch can succeed and still find nothing. The history then stays empty, and the "no
    // record" error below reports it.
    if (fetched.record) {
      whole = fetched.record;
      history.push_back(*fetched.record);
    }
  } else {
    results::ListFilter filter;
    filter.serial = key;
    const results::RecordList list = store->list(filter);
    if (!list.ok()) {
      c.err << "phylab-cli: results show: " << list.outcome.error << std::endl;
      return kExitFailed;
    }
    // For a serial number, `whole` stays empty. The text then has only the table, and the JSON
    // "record" member is null.
    history = list.records;
  }
  if (history.empty()) {
    c.err << "phylab-cli: results show: no record with the id or serial number '" << key << "'" << std::endl;
    return kExitFailed;
  }
  if (!c.json) {
    std::string text = records_table(history);
    if (whole) {
      text += "operator " + whole->operator_name + ", " + whole->tool_version + ", " + whole->bench + "\n";
      // An empty limits_file stands for the built-in defaults, both here and in the yield
      // grouping.
      text += "limits " + (whole->limits_file.empty() ? std::string("(defaults)") : whole->limits_file) + " sha256 " +
              whole->limits_sha256 + "\n";
      for (const results::SectionOutcome& s : whole->sections)
        text += "  " + s.section + ": " + s.verdict + (s.reason.empty() ? "" : " - " + s.reason) + "\n";
    }
    return print(c, text);
  }
  JsonWriter json;
  begin_document(json, "phylab-cli-results-show", "results show");
  json.field("key", key);
  records_array(json, history);
  // The key must be followed by exactly one value, either null or the object below.
  json.key("record");
  if (!whole) {
    json.null();
  } else {
    json.begin_object();
    record_members(json, *whole);
    json.key("limits").begin_array();
    for (const auto& [name, value] : whole->limits) json.begin_object().field("name", name).field("value", value).end_object();
    json.end_array();
    json.key("sections").begin_array();
    for (const results::SectionOutcome& s : whole->sections)
      json.begin_object().field("section", s.section).field("verdict", s.verdict).field("reason", s.reason).end_object();
    json.end_array();
    json.key("measurements").begin_array();
    for (const results::Measurement& m : whole->measurements) {
      json.begin_object().field("section", m.section).field("name", m.name).field("value", m.value);
      json.field("number", m.number).field("unit", m.unit).field("limit", m.limit).field("verdict", m.verdict);
      json.end_object();
    }
    json.end_array();
    // The report's own document, as it was written.
    json.key("report").raw_value(whole->report_json.empty() ? std::string("null") : whole->report_json);
    json.end_object();
  }
  return finish_json(c, json);
}

// None when there are no boards, which avoids a division by zero. For example, 45 first-pass
// boards out of 50 gives 0.9, and percent shows that as "90.0 %"; none shows as "n/a".
std::optional<double> share(int64_t part, int64_t whole) {
  if (whole <= 0) return std::nullopt;
  return static_cast<double>(part) / static_cast<double>(whole);
}

std::string percent(std::optional<double> v) { return v ? number_text(*v * 100.0, 'f', 1) + " %" : std::string("n/a"); }

int show_yield(CommandContext& c, const std::string& location, results::YieldBy by, const std::string& by_name) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  const results::YieldResult got = store->yield(by);
  if (!got.ok()) {
    c.err << "phylab-cli: results yield: " << got.outcome.error << std::endl;
    return kExitFailed;
  }
  if (!c.json) {
    std::string text;
    for (const results::YieldRow& row : got.rows) {
      std::string group = row.group;
      // When grouping by limits, the line shows the limits file name, or "(defaults)", followed by
      // at most the first 12 characters of the group text.
      if (by == results::YieldBy::limits)
        group = (row.limits_file.empty() ? std::string("(defaults)") : row.limits_file) + " " + row.group.substr(0, 12);
      text += group + ": " + std::to_string(row.boards) + " boards, first-pass yield " +
              percent(share(row.first_pass, row.boards)) + " (" + std::to_string(row.first_pass) + "), final yield " +
              percent(share(row.final_pass, row.boards)) + " (" + std::to_string(row.final_pass) + "), " +
              std::to_string(row.incomplete) + " incomplete runs\n";
    }
    // With no rows the text is replaced by "no records".
    if (got.rows.empty()) text = "no records\n";
    return print(c, text);
  }
  JsonWriter json;
  begin_document(json, "phylab-cli-results-yield", "results yield");
  // by_name is the word given to --by, or "all" when --by was not given.
  json.field("by", by_name);
  json.key("groups").begin_array();
  for (const results::YieldRow& row : got.rows) {
    json.begin_object().field("group", row.group);
    // limits_file is written only for the limits grouping; other groupings leave it out.
    if (by == results::YieldBy::limits) json.field("limits_file", row.limits_file);
    json.field("boards", row.boards).field("first_pass", row.first_pass).field("final_pass", row.final_pass);
    json.field("first_pass_yield", share(row.first_pass, row.boards));
    json.field("final_yield", share(row.final_pass, row.boards));
    json.field("records", row.records).field("incomplete", row.incomplete);
    json.end_object();
  }
  json.end_array();
  return finish_json(c, json);
}

int show_pareto(CommandContext& c, const std::string& location) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  const results::ParetoResult got = store->pareto();
  if (!got.ok()) {
    c.err << "phylab-cli: results pareto: " << got.outcome.error << std::endl;
    return kExitFailed;
  }
  if (!c.json) {
    std::string text;
    for (const results::ParetoRow& row : got.rows) {
      text += row.section + ": " + std::to_string(row.boards) + " boards\n";
      for (const results::ParetoReason& r : row.reasons)
        text += "    " + std::to_string(r.boards) + "  " + r.reason + "\n";
    }
    // An empty Pareto result means no board failed any section.
    if (got.rows.empty()) text = "no board failed a section\n";
    return print(c, text);
  }
  JsonWriter json;
  begin_document(json, "phylab-cli-results-pareto", "results pareto");
  json.field("boards_failed", got.boards_failed);
  json.key("sections").begin_array();
  for (const results::ParetoRow& row : got.rows) {
    json.begin_object().field("section", row.section).field("boards", row.boards);
    json.key("reasons").begin_array();
    for (const results::ParetoReason& r : row.reasons)
      json.begin_object().field("reason", r.reason).field("boards", r.boards).end_object();
    json.end_array().end_object();
  }
  json.end_array();
  return finish_json(c, json);
}

int write_page(CommandContext& c, const std::string& location, const std::string& file) {
  auto store = open_store(c, location);
  if (!store) return kExitFailed;
  // The page data is read from the store first. A read error stops the command before the file is
  // touched.
  const results::ResultsPageRead read = results::read_results_page(*store);
  if (!read.ok()) {
    c.err << "phylab-cli: results html: " << read.outcome.error << std::endl;
    return kExitFailed;
  }
  return put_file(c, file, results::results_page_html(read.page)) ? kExitOk : kExitFailed;
}

int sync_records(CommandContext& c, const std::string& location) {
  // Uses the same fallback to the station's file as open_store, but hands only the path to
  // sync_spool and opens no store here.
  std::string spool = location;
  if (spool.empty()) {
    std::string why;
    spool = results::station_results_file(why);
    if (spool.empty()) {
      c.err << "phylab-cli: results sync: " << why << std::endl;
      return kExitFailed;
    }
  }
  const results::SyncResult done = results::sync_spool(spool);
  if (!done.error.empty()) {
    c.err << "phylab-cli: results sync: " << done.error << std::endl;
    return kExitFailed;
  }
  // Each record still queued is named on the error stream before the summary is printed.
  for (const std::string& left : done.left) c.err << "phylab-cli: results sync: still queued: " << left << std::endl;
  int status = kExitOk;
  if (c.json) {
    JsonWriter json;
    begin_document(json, "phylab-cli-results-sync", "results sync");
    json.field("sent", done.sent).field("already_there", done.already_there);
    json.key("left").begin_array();
    for (const std::string& left : done.left) json.value(left);
    json.end_array();
    status = finish_json(c, json);
  } else {
    status = print(c, std::to_string(done.sent) + " sent, " + std::to_string(done.already_there) +
                          " already on the server, " + std::to_string(done.left.size()) + " still queued\n");
  }
  // Printing can succeed and the command still fail: any record left queued makes the exit
  // kExitFailed.
  return done.left.empty() ? status : kExitFailed;
}

}  // namespace

// store_report returns an error in its delivery. When it fails, the record was neither stored nor
// spooled. A spooled record's message says it waits for "phylab-cli results sync".
bool store_report_record(const report::Report& report, const RecordTarget& target, const std::string& files,
                         std::ostream& err) {
  const results::StoredReport stored = results::store_report(report, target, files);
  const results::Delivery& d = stored.delivery;
  if (!stored.ok()) {
    err << "phylab-cli: " << d.error << std::endl;
    return false;
  }
  if (d.spooled)
    err << "phylab-cli: record " << stored.id << " of " << target.serial << " kept in " << d.where
        << " until 'phylab-cli results sync' sends it: " << d.note << std::endl;
  else
    err << "phylab-cli: record " << stored.id << " of " << target.serial << " stored in " << d.where << std::endl;
  return true;
}

std::string check_results_location(const std::string& location) {
  if (location.empty()) return "--results needs an SQLite file or a postgresql:// URL";
  if (results::is_postgresql_url(location)) return {};
  if (location.find("://") != std::string::npos)
    return "--results: '" + location + "' is neither a postgresql:// URL nor an SQLite file";
  return {};
}

std::string parse_results_command(const std::vector<std::string>& args, CliOptions& o) {
  CommandArgs a;
  // Each option comes with the placeholder used in usage text. The remaining words, the subcommand
  // and its arguments, are read from a.words().
  if (std::string e = a.read("results", args,
                             {{"--results", "URL"}, {"--serial", "SN"}, {"--station", "NAME"}, {"--since", "TIME"},
                              {"--verdict", "pass|fail|incomplete"}, {"--by", "station|day|limits"},
                              {"--limit", "N"}, {"--junit", "FILE"}, {"--csv", "FILE"}});
      !e.empty())
    return e;
  const auto& words = a.words();
  if (words.empty()) return "results: expected list, show, yield, pareto, export, html or sync";
  const std::string sub = words.front();
  // Only sets o.json and never clears it, so a --json given before the command name still holds.
  if (a.json()) o.json = true;
  o.needs = CommandNeeds::nothing;
  o.command = CliCommand::action;
  std::string location = a.value("--results").value_or("");
  // Checked only when --results was given. A missing option leaves `location` empty, which means
  // the station's file; an empty value given explicitly is refused.
  if (a.has("--results")) {
    if (std::string e = check_results_location(location); !e.empty()) return e;
  }
  // Returns an error for the first option in the list that is present but not allowed. --results
  // and --json are not in the list, so every subcommand takes them.
  auto refuse_others = [&](const std::vector<std::string_view>& allowed) -> std::string {
    for (const char* option : {"--serial", "--station", "--since", "--verdict", "--by", "--limit", "--junit", "--csv"}) {
      bool ok = false;
      for (std::string_view a2 : allowed) ok = ok || a2 == option;
      if (!ok && a.has(option)) return std::string("results ") + sub + " takes no " + option;
    }
    return {};
  };
  // `words` still holds the subcommand, so n arguments means n + 1 words. For example, "show SN1"
  // has 2 words, which matches arity(1).
  auto arity = [&](size_t n, const char* what) -> std::string {
    if (words.size() != n + 1) return "results " + sub + ": expected " + what;
    return {};
  };
  // The filters of list and export.
  auto read_filter = [&](results::ListFilter& filter) -> std::string {
    filter.serial = a.value("--serial");
    filter.station = a.value("--station");
    filter.since = a.value("--since");
    // The check takes only the text's shape, as is_since_text does: "2026-12-13" and
    // "2026-12-13T08:00:00Z" pass.
    if (filter.since && !is_since_text(*filter.since))
      return "--since: expected a UTC date or time as 2026-12-13 or 2026-12-13T08:00:00Z, got '" + *filter.since + "'";
    if (const auto v = a.value("--verdict")) {
      filter.verdict = results::record_verdict_by_name(*v);
      if (!filter.verdict) return "--verdict: expected pass, fail or incomplete, got '" + *v + "'";
    }
    if (const auto v = a.value("--limit")) {
      int64_t n = 0;
      // Parsing must use the whole text and give at least 1. "10x" fails the end check, "0" fails
      // n < 1, and "+5" fails because from_chars takes no plus sign.
      const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (v->empty() || ec != std::errc() || end != v->data() + v->size() || n < 1)
        return "--limit: expected a whole number of records from 1, got '" + *v + "'";
      filter.limit = n;
    }
    return {};
  };
  const std::vector<std::string_view> filters = {"--serial", "--station", "--since", "--verdict", "--limit"};
  if (sub == "list") {
    if (std::string e = refuse_others(filters); !e.empty()) return e;
    if (std::string e = arity(0, "no arguments besides its options"); !e.empty()) return e;
    results::ListFilter filter;
    if (std::string e = read_filter(filter); !e.empty()) return e;
    o.action = [location, filter](CommandContext& c) { return list_records(c, location, filter); };
  } else if (sub == "export") {
    std::vector<std::string_view> allowed = filters;
    allowed.insert(allowed.end(), {"--junit", "--csv"});
    if (std::string e = refuse_others(allowed); !e.empty()) return e;
    if (std::string e = arity(0, "no arguments besides its options"); !e.empty()) return e;
    ExportFiles files{a.value("--junit").value_or(""), a.value("--csv").value_or("")};
    if (!a.has("--junit") && !a.has("--csv")) return "results export: expected --junit FILE, --csv FILE or both";
    if (a.has("--junit") && files.junit.empty()) return "--junit: expected a file name";
    if (a.has("--csv") && files.csv.empty()) return "--csv: expected a file name";
    // Both at "-" would write two documents one after the other on standard output.
    if (files.junit == "-" && files.csv == "-") return "results export: --junit and --csv cannot both be standard output";
    std::vector<NamedFile> outputs;
    if (!files.junit.empty()) outputs.push_back({"--junit", files.junit});
    if (!files.csv.empty()) outputs.push_back({"--csv", files.csv});
    std::vector<NamedFile> inputs;
    // A file-based store is passed as an input so check_output_files can compare the output names
    // with it. A server URL is not a file and is left out.
    if (!location.empty() && !results::is_postgresql_url(location)) inputs.push_back({"--results", location});
    if (std::string e = check_output_files(outputs, inputs); !e.empty()) return e;
    results::ListFilter filter;
    if (std::string e = read_filter(filter); !e.empty()) return e;
    o.action = [location, filter, files](CommandContext& c) { return export_records(c, location, filter, files); };
  } else if (sub == "show") {
    if (std::string e = refuse_others({}); !e.empty()) return e;
    if (std::string e = arity(1, "one record id or serial number"); !e.empty()) return e;
    const std::string key = words[1];
    // The key is checked with check_serial whether it turns out to be an id or a serial number.
    if (std::string why = results::check_serial(key); !why.empty()) return "results show: " + why;
    o.action = [location, key](CommandContext& c) { return show_records(c, location, key); };
  } else if (sub == "yield") {
    if (std::string e = refuse_others({"--by"}); !e.empty()) return e;
    if (std::string e = arity(0, "no arguments besides its options"); !e.empty()) return e;
    results::YieldBy by = results::YieldBy::all;
    std::string by_name = "all";
    if (const auto v = a.value("--by")) {
      // An unknown word is refused. The given word is kept as by_name so the JSON repeats it.
      const auto parsed = results::yield_by_name(*v);
      if (!parsed) return "--by: expected station, day or limits, got '" + *v + "'";
      by = *parsed;
      by_name = *v;
    }
    o.action = [location, by, by_name](CommandContext& c) { return show_yield(c, location, by, by_name); };
  } else if (sub == "pareto") {
    if (std::string e = refuse_others({}); !e.empty()) return e;
    if (std::string e = arity(0, "no arguments besides its options"); !e.empty()) return e;
    o.action = [location](CommandContext& c) { return show_pareto(c, location); };
  } else if (sub == "html") {
    if (std::string e = refuse_others({}); !e.empty()) return e;
    if (std::string e = arity(1, "one file name (- for standard output)"); !e.empty()) return e;
    const std::string file = words[1];
    if (file.empty()) return "results html: expected a file name";
    std::vector<NamedFile> inputs;
    if (!location.empty() && !results::is_postgresql_url(location)) inputs.push_back({"--results", location});
    if (std::string e = check_output_files({{"results html", file}}, inputs); !e.empty()) return e;
    o.action = [location, file](CommandContext& c) { return write_page(c, location, file); };
  } else if (sub == "sync") {
    if (std::string e = refuse_others({}); !e.empty()) return e;
    if (std::string e = arity(0, "no arguments besides its options"); !e.empty()) return e;
    // Sync sends the station's spool file to the server, so --results must name that file and not
    // the server URL.
    if (results::is_postgresql_url(location))
      return "results sync: --results names the station's own SQLite file (the spool), not the server";
    o.action = [location](CommandContext& c) { return sync_records(c, location); };
  } else {
    return "results: unknown subcommand '" + sub + "' (expected list, show, yield, pareto, export, html or sync)";
  }
  return {};
}

}  // namespace phylab::cli
