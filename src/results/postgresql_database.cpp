// The PostgreSQL side of Connection, through libpq.
#include <libpq-fe.h>

#include <string>

#include "results/database.h"

namespace phylab::results {

namespace {

// The URL as it can be shown: without the password.
std::string without_password(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  const size_t at = url.find('@', scheme + 3);
  const size_t slash = url.find('/', scheme + 3);
  // No '@', or an '@' after the first '/' (inside the path or the query), means the URL has no
  // user part, and it is returned as given.
  if (at == std::string::npos || (slash != std::string::npos && slash < at)) return url;
  const size_t colon = url.find(':', scheme + 3);
  // A colon after the '@' separates the port, not a password, so the URL is returned unchanged.
  if (colon == std::string::npos || colon > at) return url;
  return url.substr(0, colon) + url.substr(at);
}

// libpq's message on one line: its line breaks and tabs become blanks.
std::string trimmed(const char* message) {
  std::string text;
  // A null message is treated as empty and gives an empty text.
  for (const char* c = message ? message : ""; *c; ++c) {
    const bool blank = *c == '\n' || *c == '\t' || *c == ' ';
    // Runs of blanks collapse into one and leading blanks are dropped, so "ERROR:\n  relation"
    // becomes "ERROR: relation".
    if (blank && (text.empty() || text.back() == ' ')) continue;
    text += blank ? ' ' : *c;
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

class PostgresConnection final : public Connection {
 public:
  PostgresConnection(PGconn* db, std::string where) : db_(db), where_(std::move(where)) {}
  // The connection owns the PGconn and closes it with PQfinish when destroyed.
  ~PostgresConnection() override { PQfinish(db_); }

  Engine engine() const override { return Engine::postgresql; }
  std::string where() const override { return where_; }

  Rows query(std::string_view sql, const std::vector<Value>& params) override {
    Rows out;
    std::vector<const char*> values;
    values.reserve(params.size());
    // An empty Value becomes a null pointer, which libpq sends as SQL NULL. The c_str pointers
    // stay valid because params outlives the call.
    for (const Value& v : params) values.push_back(v ? v->c_str() : nullptr);
    const std::string text(sql);
    // Null parameter types let the server infer them. Null lengths and formats send every
    // parameter as text, and the final 0 asks for text results.
    PGresult* result = PQexecParams(db_, text.c_str(), static_cast<int>(values.size()), nullptr,
                                    values.empty() ? nullptr : values.data(), nullptr, nullptr, 0);
    const ExecStatusType status = PQresultStatus(result);
    // Any status other than these two is a failure. A null result, meaning libpq could not
    // allocate one, takes its message from the connection instead.
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      out.outcome = Outcome::failed("a statement failed on " + where_ + ": " +
                                    trimmed(result ? PQresultErrorMessage(result) : PQerrorMessage(db_)));
      PQclear(result);
      return out;
    }
    const int rows = PQntuples(result), columns = PQnfields(result);
    out.rows.reserve(static_cast<size_t>(rows));
    for (int r = 0; r < rows; ++r) {
      Row row;
      row.reserve(static_cast<size_t>(columns));
      for (int c = 0; c < columns; ++c) {
        // SQL NULL becomes an empty Value. Other values are copied with their reported length, not
        // up to the first zero byte.
        if (PQgetisnull(result, r, c)) row.emplace_back(std::nullopt);
        else row.emplace_back(std::string(PQgetvalue(result, r, c), static_cast<size_t>(PQgetlength(result, r, c))));
      }
      out.rows.push_back(std::move(row));
    }
    PQclear(result);
    return out;
  }

  Outcome begin_write() override { return exec("BEGIN"); }
  Outcome commit() override { return exec("COMMIT"); }
  Outcome rollback() override {
    // With no transaction open, as after a failed BEGIN, ROLLBACK is skipped and the call reports
    // success.
    if (PQtransactionStatus(db_) == PQTRANS_IDLE) return {};
    return exec("ROLLBACK");
  }

 private:
  PGconn* db_;
  std::string where_;
};

}  // namespace

Opened open_postgresql(const std::string& url) {
  const std::string shown = without_password(url);
  // A station that cannot reach its server learns it within seconds and
  // keeps the record in its spool.
  const char* keys[] = {"dbname", "connect_timeout", "client_encoding", nullptr};
  // The whole URL is passed as dbname. With the final argument 1 below, libpq expands it as a
  // connection string, and the keys after it (timeout, encoding) take precedence over the same
  // settings in the URL.
  const char* values[] = {url.c_str(), "5", "UTF8", nullptr};
  PGconn* db = PQconnectdbParams(keys, values, 1);
  // PQconnectdbParams returns null only when it cannot allocate the connection object.
  if (!db) return {nullptr, "the results server " + shown + " could not be reached: out of memory"};
  if (PQstatus(db) != CONNECTION_OK) {
    std::string why = trimmed(PQerrorMessage(db));
    // The failed connection object is freed before returning, since no PostgresConnection takes
    // ownership of it.
    PQfinish(db);
    return {nullptr, "the results server " + shown + " could not be reached: " + why};
  }
  std::unique_ptr<Connection> connection = std::make_unique<PostgresConnection>(db, shown);
  // Quiet the notices of CREATE ... IF NOT EXISTS.
  if (Outcome quiet = connection->exec("SET client_min_messages TO warning"); !quiet.ok()) return {nullptr, quiet.error};
  return {std::move(connection), {}};
}

}  // namespace phylab::results
