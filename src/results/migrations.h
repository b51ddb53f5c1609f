// The schema's versions.  The database keeps its version in schema_version;
// opening a store runs, in order and each in its own transaction, every
// migration above it.  A database from a newer phylab is refused, never
// written.  A new version is a new row at the end of schema_migrations():
// never edit one that shipped.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "results/database.h"

namespace phylab::results {

struct Migration {
  int version;  // the version the database has after it
  // Statements, run in order; the same SQL for SQLite and PostgreSQL.
  std::vector<std::string> statements;
};

// The schema's migrations, version 1 first.
std::span<const Migration> schema_migrations();
int latest_schema_version();

struct SchemaVersion {
  int version = 0;  // 0: no schema yet
  Outcome outcome;
};
SchemaVersion read_schema_version(Connection& db);

// Brings `db` from its version to the last of `migrations` (versions 1, 2, ...
// in order).  The version it has after, or why not: a migration the
// database refused (that version and the ones after are not applied; the
// earlier ones stay), or a database newer than the last migration.
SchemaVersion migrate(Connection& db, std::span<const Migration> migrations = schema_migrations());

}  // namespace phylab::results
