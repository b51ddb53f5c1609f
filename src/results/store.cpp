/*
 * Implements Store over one Connection. Opening migrates the schema first. add checks the id and
 * serial, then, inside one transaction, skips an id that is already there or inserts the record
 * with its limits, sections and measurements. list and fetch read records back, and whole_records
 * combines the two. yield, pareto and measured_values aggregate over all records. The outbox table
 * serves as the station's spool queue through queue, queued, dequeue and note_queue_error.
 * Parameters are passed as $n placeholders, and an absent value serves as "no condition" in the
 * filters.
 */
#include "results/store.h"

#include <algorithm>
#include <charconv>
#include <map>

#include "report/report_limits.h"
#include "results/migrations.h"

namespace phylab::results {

namespace {

// record_from_row reads columns 0 to 12 by this order, and fetch appends report_json as column 13,
// so these must stay in this order.
constexpr const char* kRecordColumns =
    "id, serial, station, operator, tool_version, bench, limits_file, limits_sha256, started_utc, ended_utc,"
    " verdict, error, files";

// A NULL column reads as "".
std::string text(const Value& v) { return v.value_or(""); }

// NULL gives 0; from_chars reads the leading digits, so "12abc" gives 12 and "abc" gives 0.
int64_t whole(const Value& v) {
  int64_t n = 0;
  if (v) std::from_chars(v->data(), v->data() + v->size(), n);
  return n;
}

// Unlike whole, the entire text must parse: "1.5" gives 1.5, while "1.5V" or NULL gives nullopt.
std::optional<double> number(const Value& v) {
  if (!v) return std::nullopt;
  double d = 0.0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), d);
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return d;
}

Value maybe(const std::optional<std::string>& v) { return v; }

Record record_from_row(const Row& row) {
  Record r;
  r.id = text(row[0]);
  r.serial = text(row[1]);
  r.station = text(row[2]);
  r.operator_name = text(row[3]);
  r.tool_version = text(row[4]);
  r.bench = text(row[5]);
  r.limits_file = text(row[6]);
  r.limits_sha256 = text(row[7]);
  r.started_utc = text(row[8]);
  r.ended_utc = text(row[9]);
  // An unknown verdict name reads as incomplete.
  r.verdict = record_verdict_by_name(text(row[10])).value_or(RecordVerdict::incomplete);
  r.error = text(row[11]);
  r.files = text(row[12]);
  return r;
}

// Stops at the first failed insert and returns its outcome. add runs this inside in_transaction,
// so the record is stored whole or not at all.
Outcome insert_record(Connection& db, const Record& r) {
  Outcome o = db.exec(
      "INSERT INTO records (id, serial, station, operator, tool_version, bench, limits_file, limits_sha256,"
      " started_utc, ended_utc, verdict, error, files, report_json, stored_utc)"
      " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
      {r.id, r.serial, r.station, r.operator_name, r.tool_version, r.bench, r.limits_file, r.limits_sha256,
       r.started_utc, r.ended_utc, std::string(record_verdict_name(r.verdict)), r.error, r.files, r.report_json,
       utc_now_text()});
  if (!o.ok()) return o;
  for (const auto& [name, value] : r.limits) {
    o = db.exec("INSERT INTO record_limits (record_id, name, value) VALUES ($1, $2, $3)", {r.id, name, value});
    if (!o.ok()) return o;
  }
  for (const SectionOutcome& s : r.sections) {
    o = db.exec("INSERT INTO record_sections (record_id, section, verdict, reason) VALUES ($1, $2, $3, $4)",
                {r.id, s.section, s.verdict, s.reason});
    if (!o.ok()) return o;
  }
  // position keeps the measurements' order, and fetch reads them back ORDER BY position.
  int64_t position = 0;
  for (const Measurement& m : r.measurements) {
    Value n;
    // The number column holds limit_number_text's form, and stays unset when the measurement has
    // no number.
    if (m.number) n = report::limit_number_text(*m.number);
    o = db.exec(
        "INSERT INTO measurements (record_id, position, section, name, value, number, unit, limit_text, verdict)"
        " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9)",
        {r.id, std::to_string(position++), m.section, m.name, maybe(m.value), n, m.unit, m.limit, m.verdict});
    if (!o.ok()) return o;
  }
  return {};
}

}  // namespace

// Only these three names map; any other name, "all" included, gives nullopt.
std::optional<YieldBy> yield_by_name(std::string_view name) {
  if (name == "station") return YieldBy::station;
  if (name == "day") return YieldBy::day;
  if (name == "limits") return YieldBy::limits;
  return std::nullopt;
}

// If the database cannot be opened, the result has no store and carries the open error.
StoreOpen Store::open(const std::string& location) {
  Opened opened = open_database(location);
  if (!opened.connection) return {nullptr, opened.error};
  return open(std::move(opened.connection));
}

// Migration runs before the Store exists, so a migration failure destroys the connection and
// returns only the error.
StoreOpen Store::open(std::unique_ptr<Connection> db) {
  const SchemaVersion version = migrate(*db);
  if (!version.outcome.ok()) return {nullptr, version.outcome.error};
  return {std::make_unique<Store>(std::move(db)), {}};
}

AddResult Store::add(const Record& record) {
  AddResult result;
  // The id and serial are checked before any database work, so bad input never starts a
  // transaction.
  if (!is_record_id(record.id)) {
    result.outcome = Outcome::failed("the record's id '" + record.id + "' is not a UUID");
    return result;
  }
  if (std::string why = check_serial(record.serial); !why.empty()) {
    result.outcome = Outcome::failed(why);
    return result;
  }
  // The existence check and the insert share one transaction. A duplicate id returns ok with
  // already_stored and inserts nothing.
  result.outcome = in_transaction(*db_, [&]() -> Outcome {
    Rows there = db_->query("SELECT 1 FROM records WHERE id = $1", {record.id});
    if (!there.ok()) return there.outcome;
    if (!there.rows.empty()) {
      result.status = AddStatus::already_stored;
      return {};
    }
    return insert_record(*db_, record);
  });
  // Only real failures get the serial prefix; already_stored is ok and keeps an empty error.
  if (!result.ok()) result.outcome.error = "the record of " + record.serial + " was not stored: " + result.outcome.error;
  return result;
}

RecordList Store::list(const ListFilter& f) {
  RecordList out;
  Value verdict;
  if (f.verdict) verdict = std::string(record_verdict_name(*f.verdict));
  // Each unset filter binds as NULL, which turns its condition off; the CAST gives that NULL a
  // type. With a limit of 20 the query asks for LIMIT 21, newest first.
  Rows rows = db_->query(std::string("SELECT ") + kRecordColumns +
                             " FROM records"
                             " WHERE (CAST($1 AS TEXT) IS NULL OR serial = $1)"
                             " AND (CAST($2 AS TEXT) IS NULL OR station = $2)"
                             " AND (CAST($3 AS TEXT) IS NULL OR started_utc >= $3)"
                             " AND (CAST($4 AS TEXT) IS NULL OR verdict = $4)" +
                             (f.limit ? " ORDER BY started_utc DESC, id DESC LIMIT " + std::to_string(*f.limit + 1)
                                      : std::string(" ORDER BY started_utc, id")),
                         {f.serial, f.station, f.since, verdict});
  out.outcome = rows.outcome;
  for (const Row& row : rows.rows) out.records.push_back(record_from_row(row));
  // One more than asked was read to tell whether more exist.
  if (f.limit && out.records.size() > static_cast<size_t>(*f.limit)) {
    out.records.resize(static_cast<size_t>(*f.limit));
    out.more = true;
  }
  return out;
}

// Fetches each listed record in turn; one failed fetch clears every record and returns that error.
RecordList Store::whole_records(const ListFilter& filter) {
  RecordList out = list(filter);
  if (!out.ok()) return out;
  for (Record& r : out.records) {
    RecordFetch fetched = fetch(r.id);
    if (!fetched.ok()) {
      out.outcome = fetched.outcome;
      out.records.clear();
      return out;
    }
    // A record removed between the list and the fetch keeps its list row.
    if (fetched.record) r = std::move(*fetched.record);
  }
  return out;
}

// If no row has the id, the record stays empty and the outcome is the query's own, which is ok
// when the id is simply missing.
RecordFetch Store::fetch(const std::string& id) {
  RecordFetch out;
  Rows rows = db_->query(std::string("SELECT ") + kRecordColumns + ", report_json FROM records WHERE id = $1", {id});
  if (!rows.ok() || rows.rows.empty()) {
    out.outcome = rows.outcome;
    return out;
  }
  Record r = record_from_row(rows.rows[0]);
  r.report_json = text(rows.rows[0][13]);
  Rows limits = db_->query("SELECT name, value FROM record_limits WHERE record_id = $1 ORDER BY name", {id});
  Rows sections = db_->query("SELECT section, verdict, reason FROM record_sections WHERE record_id = $1", {id});
  Rows measured = db_->query(
      "SELECT section, name, value, number, unit, limit_text, verdict FROM measurements"
      " WHERE record_id = $1 ORDER BY position",
      {id});
  // If any of the three child queries failed, its error is returned and no record is given.
  for (const Rows* part : {&limits, &sections, &measured}) {
    if (!part->ok()) {
      out.outcome = part->outcome;
      return out;
    }
  }
  for (const Row& row : limits.rows) r.limits.emplace_back(text(row[0]), text(row[1]));
  for (const Row& row : sections.rows) r.sections.push_back({text(row[0]), text(row[1]), text(row[2])});
  // The value column stays a Value, so a NULL value stays absent instead of becoming "".
  for (const Row& row : measured.rows)
    r.measurements.push_back({text(row[0]), text(row[1]), row[2], number(row[3]), text(row[4]), text(row[5]), text(row[6])});
  // The report's section order, not the database's.
  std::vector<SectionOutcome> ordered;
  // The sections are reordered by kSectionTable. If any section's key is not in the table, the
  // counts differ and the database order is kept.
  for (const report::SectionInfo& info : report::kSectionTable)
    for (const SectionOutcome& s : r.sections)
      if (s.section == info.key) ordered.push_back(s);
  if (ordered.size() == r.sections.size()) r.sections = std::move(ordered);
  out.record = std::move(r);
  return out;
}

YieldResult Store::yield(YieldBy by) {
  YieldResult out;
  // A quoted SQL literal, so every row gets the group "all".
  const char* group = "'all'";
  switch (by) {
    case YieldBy::all: break;
    case YieldBy::station: group = "station"; break;
    // The first ten characters of started_utc, which is the YYYY-MM-DD day.
    case YieldBy::day: group = "substr(started_utc, 1, 10)"; break;
    case YieldBy::limits: group = "limits_sha256"; break;
  }
  // The records in the order of the records_yield index, so the database
  // neither sorts nor reads the records' rows: each board's records come
  // together, in the order it was tested, and one pass counts them.
  // A board's first and last judged record within a group give its
  // first-pass and final verdicts; incomplete records are only counted.
  Rows rows = db_->query(std::string("SELECT serial, verdict, ") + group +
                         ", limits_file FROM records ORDER BY serial, started_utc, id");
  out.outcome = rows.outcome;
  if (!rows.ok()) return out;

  // A std::map keeps the output rows sorted by group name, and its nodes never move, so the
  // YieldRow pointers held in Board stay valid as groups are added.
  std::map<std::string, YieldRow> groups;
  // One entry for each group the current board was judged in: the verdict of its first judged
  // record and that of its latest.
  struct Board {
    YieldRow* group;
    bool first_pass;
    bool last_pass;
  };
  std::vector<Board> board;  // the groups of the board being read (few)
  // Credits the board once to each of its groups, then clears the list for the next serial.
  const auto close_board = [&] {
    for (const Board& b : board) {
      ++b.group->boards;
      if (b.first_pass) ++b.group->first_pass;
      if (b.last_pass) ++b.group->final_pass;
    }
    board.clear();
  };
  const std::string* serial = nullptr;
  for (const Row& row : rows.rows) {
    const std::string& s = *row[0];
    // Rows come sorted by serial, so a change of serial means the previous board is complete. The
    // pointer points into `rows`, which outlives the loop.
    if (serial == nullptr || *serial != s) {
      close_board();
      serial = &s;
    }
    const std::string& verdict = *row[1];
    const std::string& grp = *row[2];
    auto [it, added] = groups.try_emplace(grp);
    YieldRow& g = it->second;
    if (added) g.group = grp;
    const std::string& limits_file = *row[3];
    // A group keeps the lexicographically greatest limits file name found among its records.
    if (added || limits_file > g.limits_file) g.limits_file = limits_file;
    // Incomplete records never create a Board entry, so a board with only incomplete records is
    // not counted in `boards`.
    if (verdict == "incomplete") {
      ++g.incomplete;
      continue;
    }
    ++g.records;
    const bool pass = verdict == "pass";
    // The first judged record sets both verdicts, and later ones update only last_pass. A board
    // with fail then pass adds 1 to boards and 1 to final_pass, but nothing to first_pass.
    auto at = std::find_if(board.begin(), board.end(), [&](const Board& b) { return b.group == &g; });
    if (at == board.end())
      board.push_back({&g, pass, pass});
    else
      at->last_pass = pass;
  }
  // The last board has no serial change after it, so it is closed here.
  close_board();
  for (auto& [name, row] : groups) out.rows.push_back(std::move(row));
  return out;
}

// All three counts use COUNT(DISTINCT serial), so a board that failed a section in many runs
// counts once for it.
ParetoResult Store::pareto() {
  ParetoResult out;
  const std::string failed =
      "FROM record_sections s JOIN records r ON r.id = s.record_id WHERE s.verdict = 'fail'";
  Rows sections = db_->query("SELECT s.section, COUNT(DISTINCT r.serial) AS boards " + failed +
                             " GROUP BY s.section ORDER BY boards DESC, s.section");
  Rows reasons = db_->query("SELECT s.section, s.reason, COUNT(DISTINCT r.serial) AS boards " + failed +
                            " GROUP BY s.section, s.reason ORDER BY boards DESC, s.section, s.reason");
  Rows total = db_->query("SELECT COUNT(DISTINCT r.serial) " + failed);
  for (const Rows* part : {&sections, &reasons, &total}) {
    if (!part->ok()) {
      out.outcome = part->outcome;
      return out;
    }
  }
  // Maps each section to its index in rows, so each reason joins its section in the
  // boards-descending order the query gives.
  std::map<std::string, size_t> at;
  for (const Row& row : sections.rows) {
    at[text(row[0])] = out.rows.size();
    out.rows.push_back({text(row[0]), whole(row[1]), {}});
  }
  for (const Row& row : reasons.rows) {
    const auto it = at.find(text(row[0]));
    if (it != at.end()) out.rows[it->second].reasons.push_back({text(row[1]), whole(row[2])});
  }
  // boards_failed stays 0 when the query returned no row.
  if (!total.rows.empty()) out.boards_failed = whole(total.rows[0][0]);
  return out;
}

MeasuredValues Store::measured_values() {
  MeasuredValues out;
  Rows rows = db_->query(
      "SELECT section, name, unit, number FROM measurements"
      " WHERE number IS NOT NULL AND value <> 'true' AND value <> 'false' ORDER BY section, name");
  // The newest record by started_utc, with id as the tie-break. With no records at all, limits and
  // limits_file stay empty.
  Rows newest = db_->query("SELECT id, limits_file FROM records ORDER BY started_utc DESC, id DESC LIMIT 1");
  for (const Rows* part : {&rows, &newest}) {
    if (!part->ok()) {
      out.outcome = part->outcome;
      return out;
    }
  }
  // Rows are sorted by section and name, so each run of rows with the same pair forms one series,
  // and the series takes its unit from the first row of that run.
  for (const Row& row : rows.rows) {
    const std::optional<double> n = number(row[3]);
    // A number column that does not parse whole is skipped.
    if (!n) continue;
    if (out.series.empty() || out.series.back().section != text(row[0]) || out.series.back().name != text(row[1]))
      out.series.push_back({text(row[0]), text(row[1]), text(row[2]), {}});
    out.series.back().values.push_back(*n);
  }
  if (!newest.rows.empty()) {
    out.limits_file = text(newest.rows[0][1]);
    Rows limits = db_->query("SELECT name, value FROM record_limits WHERE record_id = $1 ORDER BY name",
                             {text(newest.rows[0][0])});
    if (!limits.ok()) {
      out.outcome = limits.outcome;
      return out;
    }
    for (const Row& row : limits.rows) out.limits.emplace_back(text(row[0]), text(row[1]));
  }
  return out;
}

// A repeat queue for the same record and server keeps the first queued_utc and replaces only
// last_error.
Outcome Store::queue(const std::string& id, const std::string& server, const std::string& why) {
  return db_->exec(
      "INSERT INTO outbox (record_id, server, queued_utc, last_error) VALUES ($1, $2, $3, $4)"
      " ON CONFLICT (record_id, server) DO UPDATE SET last_error = excluded.last_error",
      {id, server, utc_now_text(), why});
}

// Oldest queued first, with record_id as the tie-break; sync_spool sends records in this order.
QueueList Store::queued() {
  QueueList out;
  Rows rows = db_->query("SELECT record_id, server, last_error FROM outbox ORDER BY queued_utc, record_id");
  out.outcome = rows.outcome;
  for (const Row& row : rows.rows) out.queued.push_back({text(row[0]), text(row[1]), text(row[2])});
  return out;
}

// Removes only this record's row for this server.
Outcome Store::dequeue(const std::string& id, const std::string& server) {
  return db_->exec("DELETE FROM outbox WHERE record_id = $1 AND server = $2", {id, server});
}

// A pair with no outbox row matches nothing and changes nothing.
Outcome Store::note_queue_error(const std::string& id, const std::string& server, const std::string& why) {
  return db_->exec("UPDATE outbox SET last_error = $3 WHERE record_id = $1 AND server = $2", {id, server, why});
}

}  // namespace phylab::results
