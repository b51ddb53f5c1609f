/*
 * Holds the schema's ordered migration list and applies it to a database. read_schema_version
 * makes sure schema_version exists and takes its highest value, which is 0 when the table is
 * empty. migrate compares that version with the last migration and refuses a database that is
 * newer. It then runs each later migration in its own write transaction. Inside that transaction
 * it reads the version again under the write lock, so two stations migrating at once apply each
 * step only once. After each step the single version row is replaced, not added to.
 */
#include "results/migrations.h"

#include <charconv>

namespace phylab::results {

namespace {

// Types both engines read the same: TEXT, BIGINT, DOUBLE PRECISION.  Times
// are ISO 8601 UTC texts ("2026-12-13T17:42:32Z"), which sort as times.
const std::vector<Migration> kMigrations{
    {1,
     {
         "CREATE TABLE records ("
         " id TEXT PRIMARY KEY,"
         " serial TEXT NOT NULL,"
         " station TEXT NOT NULL,"
         " operator TEXT NOT NULL,"
         " tool_version TEXT NOT NULL,"
         " bench TEXT NOT NULL,"
         " limits_file TEXT NOT NULL,"
         " limits_sha256 TEXT NOT NULL,"
         " started_utc TEXT NOT NULL,"
         " ended_utc TEXT NOT NULL,"
         " verdict TEXT NOT NULL CHECK (verdict IN ('pass', 'fail', 'incomplete')),"
         " error TEXT NOT NULL,"
         " files TEXT NOT NULL,"
         " report_json TEXT NOT NULL,"
         " stored_utc TEXT NOT NULL)",
         "CREATE INDEX records_serial ON records (serial, started_utc)",
         "CREATE INDEX records_started ON records (started_utc)",
         "CREATE TABLE record_limits ("
         " record_id TEXT NOT NULL REFERENCES records (id) ON DELETE CASCADE,"
         " name TEXT NOT NULL,"
         " value TEXT NOT NULL,"
         " PRIMARY KEY (record_id, name))",
         "CREATE TABLE record_sections ("
         " record_id TEXT NOT NULL REFERENCES records (id) ON DELETE CASCADE,"
         " section TEXT NOT NULL,"
         " verdict TEXT NOT NULL,"
         " reason TEXT NOT NULL,"
         " PRIMARY KEY (record_id, section))",
         "CREATE INDEX record_sections_verdict ON record_sections (verdict, section)",
         "CREATE TABLE measurements ("
         " record_id TEXT NOT NULL REFERENCES records (id) ON DELETE CASCADE,"
         " position BIGINT NOT NULL,"
         " section TEXT NOT NULL,"
         " name TEXT NOT NULL,"
         " value TEXT,"
         " number DOUBLE PRECISION,"
         " unit TEXT NOT NULL,"
         " limit_text TEXT NOT NULL,"
         " verdict TEXT NOT NULL,"
         " PRIMARY KEY (record_id, position))",
         // Records a station could not send to its line's server yet.
         "CREATE TABLE outbox ("
         " record_id TEXT NOT NULL REFERENCES records (id) ON DELETE CASCADE,"
         " server TEXT NOT NULL,"
         " queued_utc TEXT NOT NULL,"
         " last_error TEXT NOT NULL,"
         " PRIMARY KEY (record_id, server))",
     }},
    // Yield and Pareto read these indexes alone, never the records' rows
    // with their JSON.
    {2,
     {
         "CREATE INDEX records_yield ON records (serial, started_utc, id, verdict, station, limits_sha256, limits_file)",
         "CREATE INDEX records_id_serial ON records (id, serial)",
         "CREATE INDEX record_sections_failed ON record_sections (verdict, section, reason, record_id)",
     }},
};

// Parses the whole text as a decimal int. Null text, empty text, trailing characters (as in "2x")
// or a number out of int's range all give nullopt.
std::optional<int> to_int(const Value& v) {
  if (!v) return std::nullopt;
  int n = 0;
  const auto [end, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
  // The end check rejects a number followed by anything, such as "12 ", which from_chars alone
  // would accept as 12.
  if (ec != std::errc() || end != v->data() + v->size()) return std::nullopt;
  return n;
}

}  // namespace

std::span<const Migration> schema_migrations() { return kMigrations; }
// The version of the list's last entry, which is 2 with the list above.
int latest_schema_version() { return kMigrations.back().version; }

SchemaVersion read_schema_version(Connection& db) {
  SchemaVersion out;
  // CREATE ... IF NOT EXISTS lets this run on a brand new database, which then reads as version 0.
  if (Outcome made = db.exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)"); !made.ok()) {
    out.outcome = made;
    return out;
  }
  Rows rows = db.query("SELECT MAX(version) FROM schema_version");
  if (!rows.ok()) {
    out.outcome = rows.outcome;
    return out;
  }
  // MAX over an empty table gives one row holding NULL, and that leaves the version at 0.
  if (!rows.rows.empty() && rows.rows[0][0]) {
    const auto v = to_int(rows.rows[0][0]);
    if (!v) {
      out.outcome = Outcome::failed("the schema version in " + db.where() + " is not a number: " + *rows.rows[0][0]);
      return out;
    }
    out.version = *v;
  }
  return out;
}

SchemaVersion migrate(Connection& db, std::span<const Migration> migrations) {
  SchemaVersion current = read_schema_version(db);
  if (!current.outcome.ok()) return current;
  // With an empty list the latest version is 0, so any database that has a schema is refused as
  // newer.
  const int latest = migrations.empty() ? 0 : migrations.back().version;
  // For example, a database at version 3 read against a list that ends at 2 is refused before
  // anything is written.
  if (current.version > latest) {
    current.outcome = Outcome::failed("the results database " + db.where() + " has schema version " +
                                      std::to_string(current.version) + ", newer than this phylab knows (" +
                                      std::to_string(latest) + "); use a newer phylab");
    return current;
  }
  for (const Migration& m : migrations) {
    // Migrations at or below the version read at the start have already been applied and are
    // skipped.
    if (m.version <= current.version) continue;
    // Another station may have migrated meanwhile: the version is read
    // again inside the transaction that holds the write lock.
    Outcome done = in_transaction(db, [&]() -> Outcome {
      // SHARE ROW EXCLUSIVE conflicts with itself, so a second station migrating waits here until
      // the first commits, then reads the new version.
      if (db.engine() == Engine::postgresql) {
        // SQLite's write transaction already keeps other writers out.
        if (Outcome locked = db.exec("LOCK TABLE schema_version IN SHARE ROW EXCLUSIVE MODE"); !locked.ok())
          return locked;
      }
      SchemaVersion now = read_schema_version(db);
      if (!now.outcome.ok()) return now.outcome;
      // Another station already applied this step. Returning ok commits an empty transaction, and
      // the loop moves on to the next migration.
      if (now.version >= m.version) return {};
      for (const std::string& statement : m.statements) {
        // A failing statement returns a failure, and in_transaction then rolls back the whole
        // migration, including the statements of it that already ran.
        if (Outcome step = db.exec(statement); !step.ok())
          return Outcome::failed("migrating the results database to schema version " + std::to_string(m.version) +
                                 ": " + step.error);
      }
      // Deleting before inserting keeps exactly one row, so the MAX read sees the version just
      // written.
      if (Outcome cleared = db.exec("DELETE FROM schema_version"); !cleared.ok()) return cleared;
      return db.exec("INSERT INTO schema_version (version) VALUES ($1)", {std::to_string(m.version)});
    });
    if (!done.ok()) {
      current.outcome = done;
      return current;
    }
    // The version only advances after a commit, so on a failure the returned version is the last
    // one committed.
    current.version = m.version;
  }
  return current;
}

}  // namespace phylab::results
