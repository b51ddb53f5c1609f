// A station's side of the store: where its records go (the local SQLite
// file, or the line's PostgreSQL with the local file as its spool), and the
// sync that sends the spooled ones later.  A record keeps its station-made
// id all the way, so a record is never stored twice on the server.
#pragma once

#include <string>
#include <vector>

#include "report/report_model.h"
#include "results/record.h"
#include "results/store.h"

namespace phylab::results {

struct Delivery {
  bool stored = false;   // in the asked database
  bool spooled = false;  // the server was out of reach: kept in the local spool
  std::string where;     // the database it is in
  std::string note;      // why it was spooled
  std::string error;     // neither stored nor spooled: why not
  bool ok() const { return error.empty(); }
};

// Stores `record` at `location` (empty: the station's own file).  A server
// location that cannot take it puts it in the local file at `spool`,
// queued for that server.
Delivery deliver(const Record& record, const std::string& location, const std::string& spool);

struct [[nodiscard]] SyncResult {
  int sent = 0;
  int already_there = 0;  // the server had it (sent before the spool heard back)
  std::vector<std::string> left;  // "ID: why", still queued
  std::string error;  // the spool itself could not be read
  bool ok() const { return error.empty() && left.empty(); }
};

// Sends every record queued in the local file at `spool` to its server; a
// record leaves the queue only once the server has it.
SyncResult sync_spool(const std::string& spool);

// Where and under which names a report's record is stored.
struct RecordTarget {
  std::string serial;
  std::string station;        // default: the host's name
  std::string operator_name;  // default: the user's login name
  std::string location;       // an SQLite file or a postgresql:// URL; empty: the station's results.sqlite
};

// The station's and operator's names when not given.
std::string default_station_name();
std::string default_operator_name();

// Where a report's files went, as a record names them: "json: FILE; html:
// FILE" (an empty name left out).
std::string record_files_text(const std::string& json_file, const std::string& html_file);

struct StoredReport {
  std::string id;        // the record's id, once it was made
  Delivery delivery;     // where it went, or why it could not
  bool ok() const { return !id.empty() && delivery.ok(); }
};

// Makes the report's record (a new id, the limits' digest, the report's
// JSON whole) and stores it at the target, or keeps it in the station's
// spool when the target's server is out of reach.  Every front end stores
// its records through here.
StoredReport store_report(const report::Report& report, const RecordTarget& target, const std::string& files);

// A board's records at `location` (empty: the station's file), each whole,
// the newest first, at most `newest` of them.
RecordList board_history(const std::string& location, const std::string& serial, int64_t newest);

// The station's own file in the data folder, the folder made when missing.
// Empty with `why` set when the data folder cannot be used.
std::string station_results_file(std::string& why);

}  // namespace phylab::results
