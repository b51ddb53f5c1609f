// A station's side of the store: where its records go (the local SQLite
// file, or the line's PostgreSQL with the local file as its spool), and the
// sync that sends the spooled ones later.  A record keeps its station-made
// id all the way, so a record is never stored twice on the server.
#pragma once

#include <string>
#include <vector>

#include "results/record.h"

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

struct SyncResult {
  int sent = 0;
  int already_there = 0;  // the server had it (sent before the spool heard back)
  std::vector<std::string> left;  // "ID: why", still queued
  std::string error;  // the spool itself could not be read
  bool ok() const { return error.empty() && left.empty(); }
};

// Sends every record queued in the local file at `spool` to its server; a
// record leaves the queue only once the server has it.
SyncResult sync_spool(const std::string& spool);

// The station's own file in the data folder, the folder made when missing.
// Empty with `why` set when the data folder cannot be used.
std::string station_results_file(std::string& why);

}  // namespace phylab::results
