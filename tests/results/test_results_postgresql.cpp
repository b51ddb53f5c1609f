// The results store on a real PostgreSQL server started for these tests:
// the same schema, migrations and queries as on SQLite, and a station's
// spool that keeps a record while the server is out of reach and sends it
// once, later.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "pg_server.h"
#include "record_fixture.h"
#include "results/database.h"
#include "results/migrations.h"
#include "results/record_export.h"
#include "results/results_page.h"
#include "results/station.h"
#include "results/store.h"
#include "temp_folder.h"

namespace phylab::results {
namespace {

using phylab::testing::make_record;
using phylab::testing::PgServer;
using phylab::testing::TempFolder;

// Runs the results store's tests against one PostgreSQL server that the suite starts once and
// shares, giving each test a database of its own created on that server. SetUp skips each test
// when the server reports itself missing, then creates the test's database and keeps its URL for
// the test to open Store objects on. One test also fills a SQLite file in the test's temporary
// folder and compares the two back ends. The station test stops the shared server and starts it
// again midway. Forked child processes open their own stores and report only through their exit
// status.
class OnPostgres : public ::testing::Test {
 protected:
  // One server for the whole suite, made before the first test and deleted after the last, so its
  // start-up cost is paid once.
  static void SetUpTestSuite() { server = new PgServer(); }
  // Deletes the shared server and clears the pointer so no later use reaches a freed object.
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    // A missing server skips the test with its reason instead of failing it; any other error text
    // fails the test on the next line.
    if (server->missing()) GTEST_SKIP() << server->error();
    ASSERT_EQ(server->error(), "");
    // Each test gets an empty database, so records added by one test are not seen by another.
    url = fresh_database();
    ASSERT_FALSE(url.empty());
  }
  // A database of this test's own: its URL, or empty.
  static std::string fresh_database() {
    // The counter is shared by every call in this process, so names run t1, t2, t3 and do not
    // repeat within a run; the migrations test calls this several times in one test.
    static int count = 0;
    const std::string name = "t" + std::to_string(++count);
    // Creating a database needs a connection to an existing one, so the server's own URL is used
    // for the CREATE DATABASE statement.
    Opened admin = open_postgresql(server->url());
    // Either failure returns the empty string, which SetUp refuses.
    if (!admin.connection || !admin.connection->exec("CREATE DATABASE " + name).ok()) return {};
    std::string url = server->url();
    // The text after the last '/' of the server URL, the database name, is replaced with the new
    // one: a URL ending in /base becomes one ending in /t2 on the second call.
    return url.replace(url.rfind('/') + 1, std::string::npos, name);
  }
  // EXPECT rather than ASSERT because gtest's fatal assertions need a function returning void; a
  // failed open records the error and returns null, which the caller then asserts on.
  std::unique_ptr<Store> open_store(const std::string& where) {
    StoreOpen opened = Store::open(where);
    EXPECT_TRUE(opened.store) << opened.error;
    return std::move(opened.store);
  }

  // Owned by the suite-level setup and teardown; defined below the class.
  static PgServer* server;
  std::string url;
  // Per-test temporary folder for the SQLite file and the station spool.
  TempFolder folder;
};
PgServer* OnPostgres::server = nullptr;

// For each version from 0 up to one below the latest, a database is brought to that version and
// then opened as a Store, which must migrate it the rest of the way.
TEST_F(OnPostgres, MigrationsRunForwardFromEveryEarlierVersion) {
  for (int from = 0; from < latest_schema_version(); ++from) {
    // Version 0 uses the test's own database; each higher version needs a new empty one because
    // the previous pass left its database at the latest version.
    Opened db = open_postgresql(from == 0 ? url : fresh_database());
    ASSERT_TRUE(db.connection) << db.error;
    // first(from) keeps the first from migrations, so from = 2 applies versions 1 and 2 only.
    ASSERT_TRUE(migrate(*db.connection, schema_migrations().first(static_cast<size_t>(from))).outcome.ok());
    StoreOpen opened = Store::open(std::move(db.connection));
    ASSERT_TRUE(opened.store) << opened.error;
    EXPECT_EQ(read_schema_version(opened.store->connection()).version, latest_schema_version());
  }
  // A second open finds the schema there and changes nothing.
  ASSERT_TRUE(Store::open(url).store);
  auto store = open_store(url);
  ASSERT_TRUE(store);
  // Exactly one row after two opens shows the reopen added no second version row.
  Rows versions = store->connection().query("SELECT COUNT(*) FROM schema_version");
  ASSERT_TRUE(versions.ok());
  EXPECT_EQ(versions.rows[0][0], "1");
}

// PostgreSQL must map the same fields back as SQLite does: measurement numbers, a missing value as
// nullopt, and section reasons.
TEST_F(OnPostgres, ARecordComesBackWholeOnceAndAFailedOneLeavesNothing) {
  auto store = open_store(url);
  ASSERT_TRUE(store);
  const Record r = make_record("SN-7", RecordVerdict::fail, "2026-12-02T09:30:00Z", "st2",
                               {{"link", "pass", "up"}, {"prbs", "fail", "3 errors"}});
  ASSERT_TRUE(store->add(r).ok());
  // Adding the same record again is not an error; it reports already_stored, which keeps retries
  // from storing twice.
  const AddResult again = store->add(r);
  ASSERT_TRUE(again.ok()) << again.outcome.error;
  EXPECT_EQ(again.status, AddStatus::already_stored);
  const RecordFetch got = store->fetch(r.id);
  ASSERT_TRUE(got.record) << got.outcome.error;
  EXPECT_EQ(got.record->report_json, r.report_json);
  EXPECT_EQ(got.record->limits, r.limits);
  ASSERT_EQ(got.record->measurements.size(), 2u);
  EXPECT_EQ(got.record->measurements[0].number, 1.25);
  EXPECT_EQ(got.record->measurements[1].value, std::nullopt);
  ASSERT_EQ(got.record->sections.size(), 2u);
  EXPECT_EQ(got.record->sections[1].reason, "3 errors");

  Record broken = make_record("SN-8");
  // Duplicating the first limit row makes the add fail part way, on the second row with that name.
  broken.limits.push_back(broken.limits.front());
  EXPECT_FALSE(store->add(broken).ok());
  // Neither the record nor its measurements remain, so the failed add was rolled back as a whole.
  EXPECT_FALSE(store->fetch(broken.id).record);
  Rows rows = store->connection().query("SELECT COUNT(*) FROM measurements WHERE record_id = $1", {broken.id});
  ASSERT_TRUE(rows.ok()) << rows.outcome.error;
  EXPECT_EQ(rows.rows[0][0], "0");
  // A further add on the same store works, so the failed transaction did not leave its connection
  // unusable.
  EXPECT_TRUE(store->add(make_record("SN-9")).ok());
}

// As the SQLite test of the same name, but four processes write to one PostgreSQL database through
// connections of their own.
TEST_F(OnPostgres, FourStationsStoringAtOnceLoseNothingAndStoreNothingTwice) {
  ASSERT_TRUE(open_store(url));  // the schema first; the stations then find it
  constexpr int kStations = 4, kEach = 250;
  std::vector<pid_t> children;
  for (int station = 0; station < kStations; ++station) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // In the child: it leaves through _exit with 0 or 1, so no gtest state, static destructors or
    // copied stdio buffers of the parent run there, and the parent reads the outcome from the exit
    // status.
    if (pid == 0) {
      StoreOpen mine = Store::open(url);
      int failed = mine.store ? 0 : 1;
      // Stops at the first failure; serials are S<station>-<i>, unique across all 4 × 250 records.
      for (int i = 0; i < kEach && !failed; ++i) {
        const Record r = make_record("S" + std::to_string(station) + "-" + std::to_string(i));
        failed = mine.store->add(r).ok() ? 0 : 1;
        // Every 50th record (i = 0, 50, ..., 200, five per station) is sent a second time and must
        // come back as already_stored.
        if (!failed && i % 50 == 0) failed = mine.store->add(r).status == AddStatus::already_stored ? 0 : 1;
      }
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    // Each child is reaped; a nonzero status means its store could not be opened or an add failed.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station could not store its records";
  }
  auto store = open_store(url);
  ASSERT_TRUE(store);
  Rows counts = store->connection().query("SELECT COUNT(*), COUNT(DISTINCT serial) FROM records");
  ASSERT_TRUE(counts.ok()) << counts.outcome.error;
  // 4 × 250 = 1000 rows and 1000 distinct serials: none lost and none stored twice.
  EXPECT_EQ(counts.rows[0][0], std::to_string(kStations * kEach));
  EXPECT_EQ(counts.rows[0][1], std::to_string(kStations * kEach));
}

// Loads the same six records into PostgreSQL and a SQLite file and compares the query results row
// by row, so both back ends must also return rows in the same order.
TEST_F(OnPostgres, TheSameQueriesGiveTheSameAnswersAsSqlite) {
  auto pg = open_store(url);
  auto lite = open_store(folder.name("r.sqlite"));
  ASSERT_TRUE(pg && lite);
  using V = RecordVerdict;
  const std::vector<Record> records{
      make_record("A", V::pass, "2026-12-01T08:00:00Z", "st1"),
      make_record("B", V::fail, "2026-12-01T09:00:00Z", "st1", {{"prbs", "fail", "errors"}}),
      make_record("B", V::pass, "2026-12-02T09:00:00Z", "st2"),
      make_record("C", V::fail, "2026-12-01T10:00:00Z", "st2", {{"prbs", "fail", "lock lost"}, {"link", "fail", "slow"}},
                  std::string(64, 'b')),
      make_record("D", V::incomplete, "2026-12-01T11:00:00Z", "st1", {{"traffic", "error", "HTReadMII"}}),
      make_record("D", V::pass, "2026-12-02T12:00:00Z", "st1"),
  };
  for (const Record& r : records) {
    ASSERT_TRUE(pg->add(r).ok());
    ASSERT_TRUE(lite->add(r).ok());
  }
  // Each grouping is compared field by field; the group name is printed with a mismatch to show
  // which row differs.
  for (YieldBy by : {YieldBy::all, YieldBy::station, YieldBy::day, YieldBy::limits}) {
    const YieldResult a = pg->yield(by), b = lite->yield(by);
    ASSERT_TRUE(a.ok()) << a.outcome.error;
    ASSERT_EQ(a.rows.size(), b.rows.size());
    for (size_t i = 0; i < a.rows.size(); ++i) {
      EXPECT_EQ(a.rows[i].group, b.rows[i].group);
      EXPECT_EQ(a.rows[i].limits_file, b.rows[i].limits_file);
      EXPECT_EQ(a.rows[i].boards, b.rows[i].boards) << a.rows[i].group;
      EXPECT_EQ(a.rows[i].first_pass, b.rows[i].first_pass) << a.rows[i].group;
      EXPECT_EQ(a.rows[i].final_pass, b.rows[i].final_pass) << a.rows[i].group;
      EXPECT_EQ(a.rows[i].incomplete, b.rows[i].incomplete) << a.rows[i].group;
    }
  }
  EXPECT_EQ(pg->yield(YieldBy::all).rows[0].first_pass, 2);  // A, D (its incomplete run not judged)
  EXPECT_EQ(pg->yield(YieldBy::all).rows[0].final_pass, 3);  // A, B, D
  const ParetoResult a = pg->pareto(), b = lite->pareto();
  ASSERT_TRUE(a.ok()) << a.outcome.error;
  // B and C each have a failed run; D's incomplete run is not a fail, so 2.
  EXPECT_EQ(a.boards_failed, 2);
  EXPECT_EQ(a.boards_failed, b.boards_failed);
  ASSERT_EQ(a.rows.size(), b.rows.size());
  for (size_t i = 0; i < a.rows.size(); ++i) {
    EXPECT_EQ(a.rows[i].section, b.rows[i].section);
    EXPECT_EQ(a.rows[i].boards, b.rows[i].boards);
    EXPECT_EQ(a.rows[i].reasons.size(), b.rows[i].reasons.size());
  }
  // The filters by position: serial B; station st1 with runs started from 2026-12-02; verdict
  // fail.
  for (const ListFilter& f : {ListFilter{std::string("B"), {}, {}, {}, {}}, ListFilter{{}, std::string("st1"), std::string("2026-12-02"), {}, {}},
                              ListFilter{{}, {}, {}, RecordVerdict::fail, {}}}) {
    const RecordList x = pg->list(f), y = lite->list(f);
    ASSERT_TRUE(x.ok()) << x.outcome.error;
    ASSERT_EQ(x.records.size(), y.records.size());
    for (size_t i = 0; i < x.records.size(); ++i) EXPECT_EQ(x.records[i].id, y.records[i].id);
  }
  // The newest records whole, their exports and the results page: the same from either.
  ListFilter newest;
  // Six records and a limit of 4 leave two out, so more is set; newest first puts D, started
  // 2026-12-02T12:00:00Z, at the front.
  newest.limit = 4;
  const RecordList x = pg->whole_records(newest), y = lite->whole_records(newest);
  ASSERT_TRUE(x.ok()) << x.outcome.error;
  ASSERT_EQ(x.records.size(), 4u);
  EXPECT_TRUE(x.more);
  EXPECT_EQ(x.records[0].serial, "D");
  // The CSV and JUnit exports are built from the whole records, so equal text shows both stores
  // returned the same measurements and sections.
  EXPECT_EQ(measurements_csv(x.records), measurements_csv(y.records));
  EXPECT_EQ(junit_xml(x.records), junit_xml(y.records));
  ResultsPageRead p = read_results_page(*pg), q = read_results_page(*lite);
  ASSERT_TRUE(p.ok()) << p.outcome.error;
  ASSERT_EQ(p.page.measured.series.size(), 1u);  // the fixture's one number, link_time_s
  // One value of that series per record, six in all.
  EXPECT_EQ(p.page.measured.series[0].values.size(), records.size());
  // The place read and the generation time differ between the two stores, so they are cleared
  // before the HTML is compared.
  p.page.where = q.page.where = "";
  p.page.generated_utc = q.page.generated_utc = "";
  EXPECT_EQ(results_page_html(p.page), results_page_html(q.page));
}

// With the server down, deliver keeps the record in the station's spool file; sync_spool later
// moves queued records to the server, and a record the server already holds counts as
// already_there instead of being stored again.
TEST_F(OnPostgres, AStationOutOfReachSpoolsAndSyncSendsEachRecordOnce) {
  const std::string spool = folder.name("station.sqlite");
  {
    // The scope ends the store, closing its connection before the server stops.
    auto store = open_store(url);  // the schema, made while the server is up
    ASSERT_TRUE(store);
  }
  // Stopping the shared server makes the URL unreachable for deliver.
  ASSERT_TRUE(server->stop()) << server->error();
  const Record first = make_record("SN-1"), second = make_record("SN-2");
  for (const Record& r : {first, second}) {
    // deliver still succeeds: the record is spooled locally, not stored on the server, and the
    // note says why.
    const Delivery d = deliver(r, url, spool);
    ASSERT_TRUE(d.ok()) << d.error;
    EXPECT_TRUE(d.spooled);
    EXPECT_FALSE(d.stored);
    EXPECT_NE(d.note.find("could not be reached"), std::string::npos) << d.note;
  }
  // Still out of reach: nothing leaves the queue.
  SyncResult early = sync_spool(spool);
  EXPECT_EQ(early.sent, 0);
  EXPECT_EQ(early.left.size(), 2u);

  ASSERT_TRUE(server->start()) << server->error();
  // The first record reached the server once already (a sync that ended
  // before it heard back): it is not stored twice.
  {
    auto server_store = open_store(url);
    ASSERT_TRUE(server_store);
    ASSERT_TRUE(server_store->add(first).ok());
  }
  const SyncResult done = sync_spool(spool);
  EXPECT_TRUE(done.ok()) << done.error << (done.left.empty() ? "" : done.left.front());
  // Of the two queued records, SN-2 is sent and SN-1 is found already there.
  EXPECT_EQ(done.sent, 1);
  EXPECT_EQ(done.already_there, 1);
  const SyncResult again = sync_spool(spool);
  // The queue is empty after a full sync, so a second run moves nothing.
  EXPECT_EQ(again.sent + again.already_there, 0);

  auto server_store = open_store(url);
  ASSERT_TRUE(server_store);
  const RecordList all = server_store->list({});
  // Two records on the server, not three, though SN-1 reached it twice.
  ASSERT_EQ(all.records.size(), 2u);
  const RecordFetch whole = server_store->fetch(second.id);
  ASSERT_TRUE(whole.record);
  EXPECT_EQ(whole.record->report_json, second.report_json);
  EXPECT_EQ(whole.record->measurements.size(), second.measurements.size());
  // The station keeps its own copy.
  auto local = open_store(spool);
  EXPECT_EQ(local->list({}).records.size(), 2u);
  // Both records have left the queue while staying in the station's own store.
  EXPECT_TRUE(local->queued().queued.empty());
}

}  // namespace
}  // namespace phylab::results
