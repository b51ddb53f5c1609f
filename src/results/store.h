// The results store over one database connection: records in, and the
// queries a line asks (a list, a board's history, yield, Pareto).  The
// schema is brought to the latest version when the store opens.  Every call
// returns its result with an error text beside it; nothing throws.
//
// Results in src/results: every call returns a [[nodiscard]] struct with an
// error text beside the data (empty when it worked).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "results/database.h"
#include "results/record.h"

namespace phylab::results {

enum class AddStatus { stored, already_stored };

struct [[nodiscard]] AddResult {
  AddStatus status = AddStatus::stored;
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

struct ListFilter {
  std::optional<std::string> serial;
  std::optional<std::string> station;
  std::optional<std::string> since;  // ISO 8601 date or time, UTC; records started at or after it
  std::optional<RecordVerdict> verdict;
  // At most this many, the newest first; none: every record, the oldest first.
  std::optional<int64_t> limit;
};

// Records without their JSON and measurements (a list's rows).
struct RecordList {
  std::vector<Record> records;
  bool more = false;  // with a limit: more records match than were returned
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

struct RecordFetch {
  std::optional<Record> record;  // none: no record has that id
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

enum class YieldBy { all, station, day, limits };
std::optional<YieldBy> yield_by_name(std::string_view name);  // "station", "day", "limits"

// Yield counts boards, not runs, and only judged records (pass or fail): a
// record left incomplete by the bench or the operator says nothing about
// the board.  First-pass: the board's first judged record passed; final:
// its last one did.  With a grouping, a board counts in each group it was
// judged in, by its records there.
struct YieldRow {
  std::string group;  // the station, the day (YYYY-MM-DD), the limits' digest; "all"
  std::string limits_file;  // by limits: the group's file name (the greatest, when records name several)
  int64_t boards = 0;
  int64_t first_pass = 0;
  int64_t final_pass = 0;
  int64_t records = 0;  // judged records
  int64_t incomplete = 0;  // records left incomplete (not in the yield)
};

struct [[nodiscard]] YieldResult {
  std::vector<YieldRow> rows;
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

// Sections ranked by the boards they failed (fails only; an error is the
// bench's, not the board's), each with its reasons ranked the same way.
struct ParetoReason {
  std::string reason;
  int64_t boards = 0;
};
struct ParetoRow {
  std::string section;
  int64_t boards = 0;
  std::vector<ParetoReason> reasons;
};
struct [[nodiscard]] ParetoResult {
  std::vector<ParetoRow> rows;
  int64_t boards_failed = 0;  // boards with at least one failed section
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

// Every numeric measurement (flags left out), by section and name, and the
// limits of the newest record to draw them against.
struct MeasuredSeries {
  std::string section;
  std::string name;
  std::string unit;
  std::vector<double> values;
};
struct MeasuredValues {
  std::vector<MeasuredSeries> series;  // ordered by section and name
  std::vector<std::pair<std::string, std::string>> limits;  // the newest record's
  std::string limits_file;  // its file; empty: the defaults
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

// A record waiting in a station's spool for its server.
struct QueuedRecord {
  std::string id;
  std::string server;
  std::string last_error;
};
struct QueueList {
  std::vector<QueuedRecord> queued;
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

class Store;
struct StoreOpen {
  std::unique_ptr<Store> store;
  std::string error;
};

class Store {
 public:
  explicit Store(std::unique_ptr<Connection> db) : db_(std::move(db)) {}

  // Opens the database at `location` (an SQLite file or a postgresql:// URL)
  // and migrates it.
  static StoreOpen open(const std::string& location);
  static StoreOpen open(std::unique_ptr<Connection> db);

  // Stores the record, its limits, sections and measurements in one
  // transaction, or nothing.  A record whose id is already there is left
  // as it is (already_stored): sending one twice stores it once.
  AddResult add(const Record& record);

  RecordList list(const ListFilter& filter);
  // The records `filter` lists, each whole (as fetch gives it).
  RecordList whole_records(const ListFilter& filter);
  // The whole record: its JSON, limits, sections and measurements.
  RecordFetch fetch(const std::string& id);
  YieldResult yield(YieldBy by);
  ParetoResult pareto();
  MeasuredValues measured_values();

  // The station's spool: a record stored here that must still go to `server`.
  Outcome queue(const std::string& id, const std::string& server, const std::string& why);
  QueueList queued();
  Outcome dequeue(const std::string& id, const std::string& server);
  Outcome note_queue_error(const std::string& id, const std::string& server, const std::string& why);

  Connection& connection() { return *db_; }

 private:
  std::unique_ptr<Connection> db_;
};

}  // namespace phylab::results
