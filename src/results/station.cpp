/*
 * Records a station's test results either in a local SQLite file or on a PostgreSQL server, with
 * the local file as a spool when the server cannot take them. deliver hands each record to
 * store_in, which opens and migrates a Store at the location. When a server refuses, deliver
 * stores the record in the spool and adds an outbox row naming that server. sync_spool later walks
 * the outbox, opens each server once, sends each record and removes the row only after the server
 * has accepted it. store_report builds the record (new id, limits digest, report JSON) and passes
 * it to deliver, using station_results_file as the spool.
 */
#include "results/station.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <memory>

#include "report/report_writers.h"
#include "results/database.h"
#include "results/store.h"
#include "util/data_folder.h"

namespace phylab::results {

namespace {

// Opens a fresh store for each call. `where` is taken from the connection before the add, so it is
// filled even when the add fails; an open failure leaves it empty.
Delivery store_in(const Record& record, const std::string& location) {
  Delivery d;
  StoreOpen opened = Store::open(location);
  if (!opened.store) {
    d.error = opened.error;
    return d;
  }
  d.where = opened.store->connection().where();
  const AddResult added = opened.store->add(record);
  if (!added.ok()) d.error = added.outcome.error;
  else d.stored = true;
  return d;
}

}  // namespace

Delivery deliver(const Record& record, const std::string& location, const std::string& spool) {
  // An empty location or an SQLite path is stored directly, with no fallback: "" goes to the spool
  // file and "/x/a.sqlite" goes to that file. Only a PostgreSQL URL gets the spool path below.
  if (location.empty() || !is_postgresql_url(location)) return store_in(record, location.empty() ? spool : location);
  Delivery sent = store_in(record, location);
  if (sent.ok()) return sent;
  // The server could not take it: the record waits in the station's file.
  Delivery kept = store_in(record, spool);
  // Both stores failed: the server's reason comes first, then the spool's.
  if (!kept.ok()) {
    kept.error = sent.error + "; and the station's spool failed too: " + kept.error;
    return kept;
  }
  // The spool is opened a second time because store_in's store has already gone; the outbox row
  // pairs the record id with the server URL and the server's error.
  StoreOpen local = Store::open(spool);
  const Outcome queued = local.store ? local.store->queue(record.id, location, sent.error)
                                     : Outcome::failed(local.error);
  // The record sits in the spool file, but with no outbox row sync_spool will never send it, so
  // this is reported as an error.
  if (!queued.ok()) {
    kept.error = sent.error + "; the record is in " + kept.where + " but could not be queued: " + queued.error;
    return kept;
  }
  // `stored` means stored in the asked database, so the true value store_in set for the spool is
  // cleared.
  kept.stored = false;
  kept.spooled = true;
  kept.note = sent.error;
  return kept;
}

// Errors from opening or reading the spool end the sync at once; errors for one record only fill
// `left`, and the loop goes on to the next record.
SyncResult sync_spool(const std::string& spool) {
  SyncResult result;
  StoreOpen local = Store::open(spool);
  if (!local.store) {
    result.error = local.error;
    return result;
  }
  const QueueList queue = local.store->queued();
  if (!queue.ok()) {
    result.error = queue.outcome.error;
    return result;
  }
  // One connection per server; a server that cannot be reached keeps its
  // records queued with the reason.
  std::map<std::string, StoreOpen> servers;
  for (const QueuedRecord& q : queue.queued) {
    // Each distinct server is opened once. A failed open is kept in the map too, so later records
    // for that server get the same error without another attempt.
    auto [it, fresh] = servers.try_emplace(q.server);
    if (fresh) it->second = Store::open(q.server);
    std::string why;
    if (!it->second.store) {
      why = it->second.error;
    } else {
      const RecordFetch record = local.store->fetch(q.id);
      if (!record.ok() || !record.record) {
        why = record.ok() ? "the record is no longer in " + spool : record.outcome.error;
      } else {
        const AddResult added = it->second.store->add(*record.record);
        if (!added.ok()) {
          why = added.outcome.error;
        } else {
          // already_stored means the server already held this id, for example when an earlier sync
          // sent it but could not dequeue it.
          if (added.status == AddStatus::already_stored) ++result.already_there;
          else ++result.sent;
          // The row is dequeued only after the server has the record. If the dequeue fails, the
          // next sync sends the record again and gets already_stored.
          if (Outcome gone = local.store->dequeue(q.id, q.server); !gone.ok())
            why = "sent, but still queued: " + gone.error;
        }
      }
    }
    // Every failure writes its reason to the outbox row and adds "id: why" to `left`, which makes
    // ok() false.
    if (!why.empty()) {
      local.store->note_queue_error(q.id, q.server, why);
      result.left.push_back(q.id + ": " + why);
    }
  }
  return result;
}

// An empty `why` from ensure_private_folder means the folder can be used.
std::string station_results_file(std::string& why) {
  const auto folder = phylab_data_folder();
  why = ensure_private_folder(folder);
  if (!why.empty()) return {};
  return (folder / "results.sqlite").string();
}

std::string default_station_name() {
  char host[256] = {};
  // Passing sizeof - 1 into a zeroed buffer keeps a terminating zero even if the name is cut
  // short.
  if (::gethostname(host, sizeof host - 1) == 0 && host[0] != '\0') return host;
  return "station";
}

std::string default_operator_name() {
  // Tries the passwd login name, then $USER, then "uid N" with the numeric id.
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name && pw->pw_name[0] != '\0') return pw->pw_name;
  if (const char* user = std::getenv("USER"); user && *user) return user;
  return "uid " + std::to_string(::getuid());
}

// An empty location falls back to the station file. The limit of `newest` makes list return the
// newest first, and each record is then fetched whole.
RecordList board_history(const std::string& location, const std::string& serial, int64_t newest) {
  RecordList out;
  std::string where = location;
  if (where.empty()) {
    std::string why;
    where = station_results_file(why);
    if (where.empty()) {
      out.outcome = Outcome::failed(why);
      return out;
    }
  }
  StoreOpen opened = Store::open(where);
  if (!opened.store) {
    out.outcome = Outcome::failed(opened.error);
    return out;
  }
  ListFilter filter;
  filter.serial = serial;
  filter.limit = newest;
  return opened.store->whole_records(filter);
}

std::string record_files_text(const std::string& json_file, const std::string& html_file) {
  std::string files;
  // A name of "-" counts as no file: ("a.json", "-") gives "json: a.json", and ("", "b.html")
  // gives "html: b.html".
  if (!json_file.empty() && json_file != "-") files += "json: " + json_file;
  if (!html_file.empty() && html_file != "-") files += (files.empty() ? "" : "; ") + std::string("html: ") + html_file;
  return files;
}

StoredReport store_report(const report::Report& report, const RecordTarget& target, const std::string& files) {
  StoredReport out;
  // Returns a copy of `out` with the error set and `id` still empty, so StoredReport::ok() is
  // false.
  const auto lost = [&](const std::string& why) {
    out.delivery.error = "the record of " + target.serial + " was not stored: " + why;
    return out;
  };
  const RecordId id = new_record_id();
  if (!id.error.empty()) return lost(id.error);
  const LimitsDigest digest = limits_digest(report.head.limits_file, report.limits);
  if (!digest.error.empty()) return lost(digest.error);
  Record record = record_from_report(
      report, {id.id, target.serial, target.station, target.operator_name, digest.sha256, files, {}});
  record.report_json = report::report_json(report);
  std::string why;
  const std::string spool = station_results_file(why);
  // A missing station file matters only when the target needs it: an empty location (stored there)
  // or a PostgreSQL URL (spooled there). An SQLite target goes ahead with an empty spool path.
  if (spool.empty() && (target.location.empty() || is_postgresql_url(target.location))) return lost(why);
  // The id is set before delivery, so a failed delivery still reports which id the record had.
  out.id = id.id;
  out.delivery = deliver(record, target.location, spool);
  return out;
}

}  // namespace phylab::results
