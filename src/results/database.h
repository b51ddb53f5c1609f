// One connection to the results database, SQLite or PostgreSQL, behind the
// few calls the store needs: statements with $1, $2... parameters (both
// engines read them), every value passed and read as text or null, and
// transactions.  The schema and the queries are the same text for both.
//
// Nothing here throws: every call returns an Outcome whose error says what
// the database refused, in its own words with the statement's purpose.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace phylab::results {

struct Outcome {
  std::string error;  // empty: it worked
  bool ok() const { return error.empty(); }
  static Outcome failed(std::string why) { return Outcome{std::move(why)}; }
};

using Value = std::optional<std::string>;
using Row = std::vector<Value>;

struct Rows {
  std::vector<Row> rows;
  Outcome outcome;
  bool ok() const { return outcome.ok(); }
};

enum class Engine { sqlite, postgresql };

class Connection {
 public:
  virtual ~Connection() = default;
  virtual Engine engine() const = 0;
  // Runs one statement; its rows, if it has any.
  virtual Rows query(std::string_view sql, const std::vector<Value>& params = {}) = 0;
  // Starts a transaction that will write (SQLite takes the write lock at
  // once, so two writers wait on the busy timeout instead of deadlocking).
  virtual Outcome begin_write() = 0;
  virtual Outcome commit() = 0;
  virtual Outcome rollback() = 0;
  // Where the database is, for messages ("results.sqlite in ...", the
  // server's host and database without the password).
  virtual std::string where() const = 0;

  Outcome exec(std::string_view sql, const std::vector<Value>& params = {}) { return query(sql, params).outcome; }
};

struct Opened {
  std::unique_ptr<Connection> connection;
  std::string error;  // when there is no connection
};

// An SQLite file, created when missing: WAL journal, a busy timeout, foreign
// keys on.
Opened open_sqlite(const std::string& path);

// A PostgreSQL server by its URL (postgresql://user@host:port/db or
// postgres://...).
Opened open_postgresql(const std::string& url);

// "postgresql://..." or "postgres://..." is a server; anything else is an
// SQLite file ("sqlite:" before the path is allowed).
bool is_postgresql_url(std::string_view location);
Opened open_database(const std::string& location);

// Runs `body` inside one write transaction: committed when it returns an
// Outcome that is ok, rolled back otherwise (and when the commit fails).
template <typename Body>
Outcome in_transaction(Connection& db, Body&& body) {
  if (Outcome begun = db.begin_write(); !begun.ok()) return begun;
  Outcome done = body();
  if (!done.ok()) {
    db.rollback();
    return done;
  }
  if (Outcome committed = db.commit(); !committed.ok()) {
    db.rollback();
    return committed;
  }
  return done;
}

}  // namespace phylab::results
