// The SQLite side of Connection, through libsqlite3.
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "results/database.h"

namespace phylab::results {

namespace {

// Long enough for four stations writing at once to take turns; a writer
// holds the lock for one record (milliseconds).
constexpr int kBusyTimeoutMs = 30000;

class SqliteConnection final : public Connection {
 public:
  SqliteConnection(sqlite3* db, std::string path) : db_(db), path_(std::move(path)) {}
  ~SqliteConnection() override { sqlite3_close_v2(db_); }

  Engine engine() const override { return Engine::sqlite; }
  std::string where() const override { return path_; }

  Rows query(std::string_view sql, const std::vector<Value>& params) override {
    Rows out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
      out.outcome = failure("could not prepare a statement");
      return out;
    }
    for (size_t i = 0; i < params.size(); ++i) {
      const std::string name = "$" + std::to_string(i + 1);
      const int index = sqlite3_bind_parameter_index(stmt, name.c_str());
      if (index == 0) continue;  // a parameter the statement does not use
      const int rc = params[i] ? sqlite3_bind_text(stmt, index, params[i]->data(),
                                                   static_cast<int>(params[i]->size()), SQLITE_TRANSIENT)
                               : sqlite3_bind_null(stmt, index);
      if (rc != SQLITE_OK) {
        out.outcome = failure("could not bind a value");
        sqlite3_finalize(stmt);
        return out;
      }
    }
    // A statement outside a transaction that meets another station's lock
    // without the busy handler being asked (a file being made and switched to
    // WAL at the same moment, a snapshot gone stale before its write) is run
    // again until the busy timeout, as a wait on the lock would have been.
    const auto retry_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBusyTimeoutMs);
    for (;;) {
      const int rc = sqlite3_step(stmt);
      if (rc == SQLITE_DONE) break;
      if ((rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && out.rows.empty() && sqlite3_get_autocommit(db_) != 0 &&
          std::chrono::steady_clock::now() < retry_until) {
        sqlite3_reset(stmt);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        continue;
      }
      if (rc != SQLITE_ROW) {
        out.outcome = failure("a statement failed");
        out.rows.clear();
        break;
      }
      const int columns = sqlite3_column_count(stmt);
      Row row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        if (sqlite3_column_type(stmt, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
          row.emplace_back(std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(stmt, c))));
        }
      }
      out.rows.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    return out;
  }

  Outcome begin_write() override { return exec("BEGIN IMMEDIATE"); }
  Outcome commit() override { return exec("COMMIT"); }
  Outcome rollback() override {
    if (sqlite3_get_autocommit(db_)) return {};
    return exec("ROLLBACK");
  }

 private:
  Outcome failure(const char* what) const {
    return Outcome::failed(std::string(what) + " on " + path_ + ": " + sqlite3_errmsg(db_));
  }

  sqlite3* db_;
  std::string path_;
};

}  // namespace

Opened open_sqlite(const std::string& path) {
  sqlite3* db = nullptr;
  const int rc = sqlite3_open_v2(path.c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, nullptr);
  if (rc != SQLITE_OK) {
    std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    sqlite3_close_v2(db);
    return {nullptr, "the results database " + path + " could not be opened: " + why};
  }
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  std::unique_ptr<Connection> connection = std::make_unique<SqliteConnection>(db, path);
  // WAL lets readers go on while a station writes; "wal" comes back when it took.
  Rows mode = connection->query("PRAGMA journal_mode=WAL");
  if (!mode.ok()) return {nullptr, mode.outcome.error};
  if (mode.rows.empty() || !mode.rows[0][0] || *mode.rows[0][0] != "wal")
    return {nullptr, "the results database " + path + " could not be switched to WAL journaling"};
  if (Outcome fk = connection->exec("PRAGMA foreign_keys=ON"); !fk.ok()) return {nullptr, fk.error};
  return {std::move(connection), {}};
}

bool is_postgresql_url(std::string_view location) {
  return location.starts_with("postgresql://") || location.starts_with("postgres://");
}

Opened open_database(const std::string& location) {
  if (is_postgresql_url(location)) return open_postgresql(location);
  std::string path = location;
  if (path.starts_with("sqlite:")) path.erase(0, 7);
  if (path.empty()) return {nullptr, "no results database given"};
  return open_sqlite(path);
}

}  // namespace phylab::results
