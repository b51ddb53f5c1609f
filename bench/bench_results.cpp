// The results store: storing one record (a report's worth of measurements),
// yield / Pareto over 100,000 records, the results page over them and the
// CSV export of the newest 1000, on SQLite and, when
// PHYLAB_BENCH_RESULTS_PG names a server (postgresql://...), on PostgreSQL.
//
//   ninja -C build bench_results && build/bin/bench_results
//
// The 100,000 records are stored once per database (through the store's
// own add(), each in its transaction; SQLite without fsync for the fill) and
// reused by the query cases.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "results/record.h"
#include "results/record_export.h"
#include "results/results_page.h"
#include "results/store.h"

namespace {

using namespace phylab::results;

// Size of the shared fill: filled() tops each database up to this many records, and the yield,
// Pareto, page and export cases all read that same set.
constexpr int kRecords = 100000;

// A record shaped as a full report leaves it: eight sections, 60 measurements.
Record board_record(int n, int boards) {
  // Measurement m is filed under section m % 8, so of the 60 measurements the first four sections
  // get 8 each and the other four get 7.
  static const char* kSections[] = {"identity", "link", "settings", "prbs", "cable_length", "reflectometry", "traffic",
                                    "registers"};
  Record r;
  r.id = new_record_id().id;
  // Serials repeat every `boards` records: filled() passes kRecords / 2, so each serial appears
  // twice in the fill, while store_one() cycles over 1000.
  r.serial = "SN" + std::to_string(n % boards);
  r.station = "st" + std::to_string(n % 4);
  r.operator_name = "ana";
  r.tool_version = "phylab 0.1";
  r.bench = "chassis 10.0.0.5 slot 1";
  // Every tenth record names the other limits file and hash, so yield by limits has two groups.
  r.limits_file = n % 10 == 0 ? "old.limits" : "line.limits";
  r.limits_sha256 = std::string(64, n % 10 == 0 ? 'a' : 'b');
  r.limits = {{"cable_length_max_m", "100"}, {"link_time_max_s", "5"}};
  // The day goes up by one every 4000 records and wraps after 28, zero-padded to two digits; over
  // 100,000 records it runs from day 1 (n = 0) to day 25 (n = 99,999).
  const int day = 1 + (n / 4000) % 28;
  r.started_utc = "2026-12-" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "T08:00:00Z";
  r.ended_utc = r.started_utc;
  // Incomplete (every 31st) wins over fail (every 7th); n = 0 and n = 217 are both and are stored
  // as incomplete.
  const bool fails = n % 7 == 0, incomplete = n % 31 == 0;
  r.verdict = incomplete ? RecordVerdict::incomplete : fails ? RecordVerdict::fail : RecordVerdict::pass;
  r.report_json = "{\"report\": \"" + std::string(2000, 'x') + "\"}";
  for (const char* s : kSections) {
    // A failing record has exactly one failed section: prbs when n % 3 is not 0, otherwise link.
    // For example, n = 7 fails prbs with "lock lost" (odd n), and n = 21 fails link.
    const bool failed = fails && std::string(s) == (n % 3 ? "prbs" : "link");
    r.sections.push_back({s, failed ? "fail" : "pass", failed ? (n % 2 ? "lock lost" : "errors") : "ok"});
  }
  for (int m = 0; m < 60; ++m)
    r.measurements.push_back({kSections[m % 8], "value_" + std::to_string(m), "1.5", 1.5, "s", "at most 5 s", "pass"});
  return r;
}

std::string sqlite_file(const char* name) {
  return (std::filesystem::temp_directory_path() / (std::string("phylab-bench-") + name + ".sqlite")).string();
}

// The database of kRecords records, filled on first use.
Store* filled(const std::string& location) {
  // Keyed by location and kept for the whole process, so each database is filled once and reused
  // by every later case; operator[] adds an empty pointer on first use.
  static std::map<std::string, std::unique_ptr<Store>> stores;
  auto& store = stores[location];
  if (store) return store.get();
  StoreOpen opened = Store::open(location);
  // A failed open leaves the empty entry in place, so the next call tries to open it again.
  if (!opened.store) return nullptr;
  store = std::move(opened.store);
  const bool sqlite = store->connection().engine() == Engine::sqlite;
  // Durable commits are off only while filling and are switched back on after the loop.
  store->connection().exec(sqlite ? "PRAGMA synchronous=OFF" : "SET synchronous_commit TO off");
  Rows count = store->connection().query("SELECT COUNT(*) FROM records");
  // Existing records are counted so a database left in place is only topped up; a failed query, no
  // row or a NULL count starts the fill from zero.
  int have = count.ok() && !count.rows.empty() && count.rows[0][0] ? std::atoi(count.rows[0][0]->c_str()) : 0;
  for (int n = have; n < kRecords; ++n) {
    // Numbering resumes at `have`, so records added on a later fill follow the same pattern.
    Record r = board_record(n, kRecords / 2);
    r.measurements.resize(4);  // the queries read records and sections; a smaller fill
    if (!store->add(r).ok()) return nullptr;
  }
  store->connection().exec(sqlite ? "PRAGMA synchronous=FULL" : "SET synchronous_commit TO on");
  return store.get();
}

// Opens a store of its own for each run; the record is built with timing paused, so only add() is
// timed.
void store_one(benchmark::State& state, const std::string& location) {
  StoreOpen opened = Store::open(location);
  if (!opened.store) {
    state.SkipWithError(opened.error.c_str());
    return;
  }
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const Record r = board_record(n++, 1000);
    state.ResumeTiming();
    const AddResult added = opened.store->add(r);
    if (!added.ok()) state.SkipWithError(added.outcome.error.c_str());
  }
}

void query(benchmark::State& state, const std::string& location, bool pareto) {
  Store* store = filled(location);
  if (!store) {
    state.SkipWithError("the database could not be filled");
    return;
  }
  // The range value is cast to YieldBy; per the registration note, 0 to 3 are all, station, day
  // and limits. The Pareto case ignores it and is registered with 0 only.
  const YieldBy by = static_cast<YieldBy>(state.range(0));
  for (auto _ : state) {
    if (pareto) {
      const ParetoResult got = store->pareto();
      if (!got.ok()) state.SkipWithError(got.outcome.error.c_str());
      // Handing the rows to DoNotOptimize keeps the query's result from being optimised away.
      benchmark::DoNotOptimize(got.rows.data());
    } else {
      const YieldResult got = store->yield(by);
      if (!got.ok()) state.SkipWithError(got.outcome.error.c_str());
      benchmark::DoNotOptimize(got.rows.data());
    }
  }
}

// The page over every record (yield by day, Pareto, 400,000 measurements),
// or the CSV of the newest 1000 records whole.
void page_or_export(benchmark::State& state, const std::string& location, bool page) {
  Store* store = filled(location);
  if (!store) {
    state.SkipWithError("the database could not be filled");
    return;
  }
  for (auto _ : state) {
    std::string text;
    if (page) {
      const ResultsPageRead read = read_results_page(*store);
      if (!read.ok()) state.SkipWithError(read.outcome.error.c_str());
      text = results_page_html(read.page);
    } else {
      ListFilter newest;
      // The CSV covers only the 1000 newest records, each read whole with its measurements.
      newest.limit = 1000;
      const RecordList got = store->whole_records(newest);
      if (!got.ok()) state.SkipWithError(got.outcome.error.c_str());
      text = measurements_csv(got.records);
    }
    benchmark::DoNotOptimize(text.data());
  }
}

// Returns an empty string when the variable is unset; each Postgres case checks for that and
// skips.
std::string pg_url() {
  const char* url = std::getenv("PHYLAB_BENCH_RESULTS_PG");
  return url ? url : "";
}

void BM_StoreRecord_Sqlite(benchmark::State& state) { store_one(state, sqlite_file("store")); }
void BM_Yield100k_Sqlite(benchmark::State& state) { query(state, sqlite_file("100k"), false); }
void BM_Pareto100k_Sqlite(benchmark::State& state) { query(state, sqlite_file("100k"), true); }
void BM_Page100k_Sqlite(benchmark::State& state) { page_or_export(state, sqlite_file("100k"), true); }
void BM_ExportCsv1000_Sqlite(benchmark::State& state) { page_or_export(state, sqlite_file("100k"), false); }
void BM_StoreRecord_Postgres(benchmark::State& state) {
  // Returns the void result of SkipWithError, so the case ends without touching a store.
  if (pg_url().empty()) return state.SkipWithError("PHYLAB_BENCH_RESULTS_PG names no server");
  store_one(state, pg_url());
}
void BM_Yield100k_Postgres(benchmark::State& state) {
  if (pg_url().empty()) return state.SkipWithError("PHYLAB_BENCH_RESULTS_PG names no server");
  query(state, pg_url(), false);
}
void BM_Pareto100k_Postgres(benchmark::State& state) {
  if (pg_url().empty()) return state.SkipWithError("PHYLAB_BENCH_RESULTS_PG names no server");
  query(state, pg_url(), true);
}

// range(0): YieldBy all, station, day, limits.
BENCHMARK(BM_StoreRecord_Sqlite)->Unit(benchmark::kMillisecond);
// DenseRange(0, 3) registers arguments 0, 1, 2 and 3, one case per yield grouping.
BENCHMARK(BM_Yield100k_Sqlite)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pareto100k_Sqlite)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Page100k_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExportCsv1000_Sqlite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreRecord_Postgres)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Yield100k_Postgres)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pareto100k_Postgres)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

// Registered cases run in order, so the first 100k case pays for the SQLite fill and the cases
// after it reuse it.
BENCHMARK_MAIN();
