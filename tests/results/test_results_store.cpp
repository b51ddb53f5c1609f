// The results store on real SQLite files: the schema's migrations, a record
// in one transaction, and the queries a line asks.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <set>
#include <string>

#include "record_fixture.h"
#include "report/report_model.h"
#include "results/database.h"
#include "results/migrations.h"
#include "results/record.h"
#include "results/sha256.h"
#include "results/store.h"
#include "temp_folder.h"

namespace phylab::results {
namespace {

using phylab::testing::make_record;
using phylab::testing::TempFolder;

// Checks the results code on local SQLite files in temporary folders: the SHA-256 digest and
// record ids, serial checks, and how a record and its verdict are built from a report. The
// migration runner is tested with a small two-version schema, then with the store's own schema,
// including a failed step and a database newer than the code. StoreOnFile opens a store on
// results.sqlite for each test and adds records through its helper; tests then read them back,
// list them, group yields and rank failures. The concurrency tests fork processes that each open
// the same file and report only through their exit status.
TEST(ResultsDigest, Sha256KnownAnswers) {
  // FIPS 180-4 examples and the padding's edges (55, 56 and 64 bytes).
  const std::map<std::string, std::string> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(1000, 'a'), "41edece42d63e8d9bf515a9ba6932e1c20cbc9f5a5d134645adb5db1b9737ea3"},
  };
  // The size, not the text, is printed on a mismatch, since one input is 1000 characters long.
  for (const auto& [text, digest] : cases) EXPECT_EQ(sha256_hex(text), digest) << text.size() << " bytes";
}

// Each new id must pass is_record_id and carry the version 4 marks of the 8-4-4-4-12 layout.
TEST(ResultsRecord, IdsAreVersion4UuidsAndDiffer) {
  std::set<std::string> seen;
  for (int i = 0; i < 50; ++i) {
    const RecordId id = new_record_id();
    ASSERT_TRUE(id.error.empty()) << id.error;
    EXPECT_TRUE(is_record_id(id.id)) << id.id;
    // Index 14 is the first digit of the third group, which holds the UUID version.
    EXPECT_EQ(id.id[14], '4') << id.id;
    // Index 19 starts the fourth group; its variant digit must be one of 8, 9, a or b.
    EXPECT_NE(std::string("89ab").find(id.id[19]), std::string::npos) << id.id;
    seen.insert(id.id);
  }
  // Fifty ids in a set give fifty entries only if none repeat.
  EXPECT_EQ(seen.size(), 50u);
  // This id's version and variant digits fit, so its refusal shows capital hex letters are not
  // accepted.
  EXPECT_FALSE(is_record_id("1b4e28ba-2fa1-4d2e-8f3a-ABCDEF012345"));
  EXPECT_FALSE(is_record_id("SN-1"));
}

TEST(ResultsRecord, SerialNumbersRefusedWithAReason) {
  // An empty string means accepted; any other text is the reason for refusing.
  EXPECT_EQ(check_serial("PX-0042/B"), "");
  // Refused: empty, 65 characters long, a newline or a tab inside, and a leading or a trailing
  // space.
  for (const std::string& bad : {std::string(), std::string(65, '1'), std::string("SN\n2"), std::string(" SN3"),
                                std::string("SN\t4"), std::string("SN5 ")})
    EXPECT_NE(check_serial(bad), "") << "'" << bad << "'";
}

// Builds a report with one section per pair; each section gets four fields, a double, a bool, an
// int64 and an empty monostate, so each kind of field value is turned into a measurement.
report::Report report_with(std::vector<std::pair<report::SectionId, report::Verdict>> sections) {
  report::Report r;
  r.started_utc = "2026-12-13T10:00:00Z";
  r.head.tool_version = "phylab 0.1";
  r.head.connection = "simulated bench (defaults) slot 0";
  r.limits = {{"link_time_max_s", "5"}};
  for (const auto& [id, verdict] : sections) {
    report::SectionResult s;
    s.id = id;
    s.verdict = verdict;
    // The reason is the verdict's name plus " here", so an error section's reason is "error here",
    // which the test below expects in the record's error.
    s.reason = std::string(report::verdict_name(verdict)) + " here";
    s.threshold = "the limit";
    s.fields.push_back({"time_s", "Time", 1.5, "s", false});
    s.fields.push_back({"up", "Up", true, "", false});
    s.fields.push_back({"count", "Count", int64_t{7}, "", false});
    s.fields.push_back({"unread", "Unread", std::monostate{}, "", false});
    r.sections.push_back(s);
  }
  return r;
}

// Pass in every section gives pass, any fail gives fail, and an error section makes the record
// incomplete with that section named in its error.
TEST(ResultsRecord, VerdictFromTheReportAndAnAccessFailureIsNeverABoardFail) {
  using report::SectionId;
  using report::Verdict;
  struct Case {
    const char* name;
    std::vector<std::pair<SectionId, Verdict>> sections;
    RecordVerdict verdict;
    std::string error;
  };
  const std::vector<Case> cases{
      {"all pass", {{SectionId::link, Verdict::pass}, {SectionId::prbs, Verdict::pass}}, RecordVerdict::pass, ""},
      {"a fail", {{SectionId::link, Verdict::fail}, {SectionId::prbs, Verdict::pass}}, RecordVerdict::fail, ""},
      {"an access failure", {{SectionId::link, Verdict::pass}, {SectionId::prbs, Verdict::error}},
       RecordVerdict::incomplete, "prbs: error here"},
  };
  for (const Case& c : cases) {
    // The second argument supplies the record's own fields; the verdict and error come from the
    // sections.
    const Record r = record_from_report(report_with(c.sections), {"id", "SN1", "st1", "ana", "digest", "", "2026-12-13T10:01:00Z"});
    EXPECT_EQ(r.verdict, c.verdict) << c.name;
    EXPECT_EQ(r.error, c.error) << c.name;
  }
  // Empty record fields are enough for the measurements: one section with four fields gives four
  // measurements, in field order.
  const Record r = record_from_report(report_with({{SectionId::link, Verdict::pass}}), {});
  ASSERT_EQ(r.measurements.size(), 4u);
  EXPECT_EQ(r.measurements[0].section, "link");
  // The double 1.5 is kept both as text and as a number.
  EXPECT_EQ(r.measurements[0].value, "1.5");
  EXPECT_EQ(r.measurements[0].number, 1.5);
  EXPECT_EQ(r.measurements[0].unit, "s");
  // The section's threshold becomes each measurement's limit.
  EXPECT_EQ(r.measurements[0].limit, "the limit");
  EXPECT_EQ(r.measurements[1].value, "true");
  // The int64 7 is read as the number 7.0.
  EXPECT_EQ(r.measurements[2].number, 7.0);
  // The unread field has no value at all, not an empty one.
  EXPECT_EQ(r.measurements[3].value, std::nullopt);
}

// Migrations for the runner's tests: version 2 adds a column and fills it.
std::vector<Migration> two_versions() {
  return {{1, {"CREATE TABLE boards (serial TEXT PRIMARY KEY)"}},
          {2, {"ALTER TABLE boards ADD COLUMN line TEXT", "UPDATE boards SET line = 'old'"}}};
}

// EXPECT, not ASSERT, since gtest's fatal assertions need a void function; callers assert on the
// returned pointer.
std::unique_ptr<Connection> sqlite_at(const std::string& path) {
  Opened opened = open_sqlite(path);
  EXPECT_TRUE(opened.connection) << opened.error;
  return std::move(opened.connection);
}

// For from = 0, 1 and 2 a fresh file is brought to that version, given a row when the table
// exists, then migrated with the full list.
TEST(ResultsMigrations, RunForwardFromEveryEarlierVersionAndKeepTheData) {
  const std::vector<Migration> all = two_versions();
  for (int from = 0; from <= 2; ++from) {
    TempFolder folder;
    auto db = sqlite_at(folder.name("r.sqlite"));
    ASSERT_TRUE(db);
    // first(from) applies only the first from migrations, so the returned version equals from.
    const SchemaVersion first = migrate(*db, std::span(all).first(static_cast<size_t>(from)));
    ASSERT_TRUE(first.outcome.ok()) << first.outcome.error;
    EXPECT_EQ(first.version, from);
    if (from >= 1) {
      ASSERT_TRUE(db->exec("INSERT INTO boards (serial) VALUES ('SN1')").ok());
    }
    // The full list is run against the current version; versions already applied are skipped,
    // which is why a row inserted at version 2 keeps an empty line.
    const SchemaVersion after = migrate(*db, all);
    ASSERT_TRUE(after.outcome.ok()) << "from " << from << ": " << after.outcome.error;
    EXPECT_EQ(after.version, 2);
    EXPECT_EQ(read_schema_version(*db).version, 2);
    Rows rows = db->query("SELECT serial, line FROM boards");
    ASSERT_TRUE(rows.ok()) << rows.outcome.error;
    if (from >= 1) {
      ASSERT_EQ(rows.rows.size(), 1u) << "from " << from;
      // Version 2 filled the rows it found; a row written at version 2 has none.
      EXPECT_EQ(rows.rows[0][1], from == 1 ? Value("old") : Value()) << "from " << from;
    } else {
      // From version 0 the table was made by the full run and no row was inserted.
      EXPECT_TRUE(rows.rows.empty());
    }
  }
}

// The store's own migrations: each partial schema must be brought up by Store::open and then take
// and return a record.
TEST(ResultsMigrations, TheStoreSchemaFromEveryEarlierVersion) {
  const auto all = schema_migrations();
  for (int from = 0; from < latest_schema_version(); ++from) {
    TempFolder folder;
    auto db = sqlite_at(folder.name("r.sqlite"));
    ASSERT_TRUE(migrate(*db, all.first(static_cast<size_t>(from))).outcome.ok());
    StoreOpen opened = Store::open(std::move(db));
    ASSERT_TRUE(opened.store) << "from " << from << ": " << opened.error;
    EXPECT_EQ(read_schema_version(opened.store->connection()).version, latest_schema_version());
    const Record r = make_record("SN1");
    ASSERT_TRUE(opened.store->add(r).ok());
    EXPECT_TRUE(opened.store->fetch(r.id).record);
  }
}

TEST(ResultsMigrations, AFailedMigrationLeavesTheVersionBeforeAndANewerDatabaseIsRefused) {
  TempFolder folder;
  auto db = sqlite_at(folder.name("r.sqlite"));
  std::vector<Migration> broken = two_versions();
  // An extra statement on a missing table makes version 2 fail after its ALTER and UPDATE have
  // run.
  broken[1].statements.push_back("INSERT INTO no_such_table VALUES (1)");
  ASSERT_TRUE(migrate(*db, std::span(broken).first(1)).outcome.ok());
  const SchemaVersion failed = migrate(*db, broken);
  EXPECT_FALSE(failed.outcome.ok());
  // The error names the version that failed.
  EXPECT_NE(failed.outcome.error.find("schema version 2"), std::string::npos) << failed.outcome.error;
  EXPECT_EQ(read_schema_version(*db).version, 1);
  // Nothing of version 2 is left: its column was rolled back with the rest.
  EXPECT_FALSE(db->query("SELECT line FROM boards").ok());

  // With the good list the same database now reaches version 2, so the failed attempt left it
  // usable.
  ASSERT_TRUE(migrate(*db, two_versions()).outcome.ok());
  const std::vector<Migration> known = two_versions();
  // Code that knows only version 1 meets a version 2 database: migrate refuses with an error
  // mentioning "newer" and leaves the version at 2.
  const SchemaVersion newer = migrate(*db, std::span(known).first(1));
  EXPECT_FALSE(newer.outcome.ok());
  EXPECT_NE(newer.outcome.error.find("newer"), std::string::npos) << newer.outcome.error;
  EXPECT_EQ(read_schema_version(*db).version, 2);
}

// Each test gets a fresh temporary folder and a store open on results.sqlite inside it.
class StoreOnFile : public ::testing::Test {
 protected:
  void SetUp() override {
    StoreOpen opened = Store::open(path());
    ASSERT_TRUE(opened.store) << opened.error;
    store = std::move(opened.store);
  }
  // Same path on every call, so a second Store::open reaches the same file.
  std::string path() const { return folder.name("results.sqlite"); }
  // Adds a record with defaults for every field but the serial and expects success; the record is
  // returned so a test can compare it.
  Record add(const std::string& serial, RecordVerdict verdict = RecordVerdict::pass,
             const std::string& started = "2026-12-01T08:00:00Z", const std::string& station = "st1",
             const std::vector<SectionOutcome>& sections = {}, const std::string& limits = std::string(64, 'a')) {
    Record r = make_record(serial, verdict, started, station, sections, limits);
    const AddResult added = store->add(r);
    EXPECT_TRUE(added.ok()) << added.outcome.error;
    return r;
  }

  TempFolder folder;
  std::unique_ptr<Store> store;
};

TEST_F(StoreOnFile, ARecordComesBackWholeAndIsStoredOnce) {
  Record r = make_record("SN-7", RecordVerdict::fail, "2026-12-02T09:30:00Z", "st2",
                          {{"link", "pass", "up in 1.2 s"}, {"prbs", "fail", "3 errors"}});
  ASSERT_TRUE(store->add(r).ok());
  // Adding it again reports already_stored instead of an error.
  const AddResult again = store->add(r);
  ASSERT_TRUE(again.ok()) << again.outcome.error;
  EXPECT_EQ(again.status, AddStatus::already_stored);

  // Read back through a second connection, as another process would.
  StoreOpen other = Store::open(path());
  ASSERT_TRUE(other.store) << other.error;
  const RecordFetch got = other.store->fetch(r.id);
  ASSERT_TRUE(got.ok()) << got.outcome.error;
  ASSERT_TRUE(got.record);
  const Record& back = *got.record;
  EXPECT_EQ(back.serial, "SN-7");
  EXPECT_EQ(back.station, "st2");
  // The operator was not passed here; it is the one make_record sets.
  EXPECT_EQ(back.operator_name, "ana");
  EXPECT_EQ(back.verdict, RecordVerdict::fail);
  EXPECT_EQ(back.started_utc, "2026-12-02T09:30:00Z");
  EXPECT_EQ(back.limits_sha256, r.limits_sha256);
  EXPECT_EQ(back.limits, r.limits);
  EXPECT_EQ(back.report_json, r.report_json);
  ASSERT_EQ(back.sections.size(), 2u);
  EXPECT_EQ(back.sections[1].section, "prbs");
  EXPECT_EQ(back.sections[1].reason, "3 errors");
  ASSERT_EQ(back.measurements.size(), 2u);
  EXPECT_EQ(back.measurements[0].name, "link_time_s");
  EXPECT_EQ(back.measurements[0].number, 1.25);
  EXPECT_EQ(back.measurements[0].unit, "s");
  EXPECT_EQ(back.measurements[1].value, std::nullopt);
  EXPECT_EQ(other.store->list({}).records.size(), 1u);
  // A freshly made id that was never stored finds no record.
  EXPECT_FALSE(other.store->fetch(new_record_id().id).record);

  // WAL, so a station's readers do not wait on its writer.
  Rows mode = other.store->connection().query("PRAGMA journal_mode");
  ASSERT_FALSE(mode.rows.empty());
  EXPECT_EQ(mode.rows[0][0], "wal");
}

TEST_F(StoreOnFile, ARecordThatFailsPartWayLeavesNothing) {
  Record r = make_record("SN-8");
  r.limits.push_back(r.limits.front());  // the second row with that name is refused
  const AddResult added = store->add(r);
  EXPECT_FALSE(added.ok());
  // The error names the serial that was not stored.
  EXPECT_NE(added.outcome.error.find("SN-8 was not stored"), std::string::npos) << added.outcome.error;
  EXPECT_TRUE(store->list({}).records.empty());
  // The record's child rows are gone too, not just the record row, so the whole add was undone
  // together.
  for (const char* table : {"record_limits", "record_sections", "measurements"}) {
    Rows rows = store->connection().query(std::string("SELECT COUNT(*) FROM ") + table);
    ASSERT_TRUE(rows.ok());
    EXPECT_EQ(rows.rows[0][0], "0") << table;
  }
  // The store goes on working after the rollback.
  add("SN-9");
  EXPECT_EQ(store->list({}).records.size(), 1u);

  // An id that is not a record id and a serial with a newline are refused by add itself.
  Record bad_id = make_record("SN-10");
  bad_id.id = "SN-10";
  EXPECT_FALSE(store->add(bad_id).ok());
  Record bad_serial = make_record("SN\n11");
  EXPECT_FALSE(store->add(bad_serial).ok());
}

TEST_F(StoreOnFile, FourStationsStoringAtOnceLoseNothingAndStoreNothingTwice) {
  // Four processes, 250 records each, into one file: every writer waits its
  // turn on the busy timeout; none sees "database is locked".
  constexpr int kStations = 4, kEach = 250;
  std::vector<pid_t> children;
  for (int station = 0; station < kStations; ++station) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // Each child opens its own store on the file; the parent's store, copied by fork, is left
      // untouched, and the child leaves through _exit so that copy is never closed in it.
      StoreOpen mine = Store::open(path());
      int failed = mine.store ? 0 : 1;
      for (int i = 0; i < kEach && !failed; ++i) {
        const Record r = make_record("S" + std::to_string(station) + "-" + std::to_string(i));
        failed = mine.store->add(r).ok() ? 0 : 1;
        // The same record sent again (a retry) is stored once.
        if (!failed && i % 50 == 0) failed = mine.store->add(r).status == AddStatus::already_stored ? 0 : 1;
      }
      ::_exit(failed);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a station could not store its records";
  }
  // The parent's store from SetUp reads the result once all children are done.
  const RecordList all = store->list({});
  ASSERT_TRUE(all.ok()) << all.outcome.error;
  // 4 × 250 = 1000 records and 1000 distinct serials.
  EXPECT_EQ(all.records.size(), static_cast<size_t>(kStations * kEach));
  std::set<std::string> serials;
  for (const Record& r : all.records) serials.insert(r.serial);
  EXPECT_EQ(serials.size(), static_cast<size_t>(kStations * kEach));
}

TEST_F(StoreOnFile, StationsOpeningAFileNoneHasMadeYetAllGetIn) {
  // Four processes open a file that does not exist yet at the same moment,
  // round after round: making the file, switching it to WAL and writing its
  // schema race; every station still gets in and stores its record.
  constexpr int kStations = 4, kRounds = 200;
  for (int round = 0; round < kRounds; ++round) {
    // A new file name each round, from .fresh0 to .fresh199, so each round starts with no file.
    const std::string fresh = path() + ".fresh" + std::to_string(round);
    std::vector<pid_t> children;
    for (int station = 0; station < kStations; ++station) {
      const pid_t pid = ::fork();
      ASSERT_GE(pid, 0);
      if (pid == 0) {
        StoreOpen mine = Store::open(fresh);
        // Exit 1 means the open failed and 2 that the add failed; the message below tells them
        // apart.
        if (!mine.store) ::_exit(1);
        ::_exit(mine.store->add(make_record("F" + std::to_string(station))).ok() ? 0 : 2);
      }
      children.push_back(pid);
    }
    for (pid_t pid : children) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      // ASSERT stops the test at the first round with a failed station.
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "round " << round << ": a station could not " << (WEXITSTATUS(status) == 1 ? "open" : "store in")
          << " a file made at the same time";
    }
    StoreOpen check = Store::open(fresh);
    ASSERT_TRUE(check.store);
    const RecordList all = check.store->list({});
    ASSERT_TRUE(all.ok()) << all.outcome.error;
    // Each of the four stations stored one record.
    EXPECT_EQ(all.records.size(), static_cast<size_t>(kStations));
  }
}

TEST_F(StoreOnFile, ListFilters) {
  add("A", RecordVerdict::pass, "2026-12-01T08:00:00Z", "st1");
  add("B", RecordVerdict::fail, "2026-12-02T08:00:00Z", "st2");
  add("B", RecordVerdict::pass, "2026-12-03T08:00:00Z", "st1");
  add("C", RecordVerdict::incomplete, "2026-12-03T09:00:00Z", "st2");
  struct Case {
    ListFilter filter;
    std::vector<std::string> serials;
  };
  // ListFilter by position: serial, station, earliest start, verdict, limit. A date alone admits
  // that day's runs; 2026-12-02T08:00:01Z, one second after B's first run, leaves that run out.
  // Without a limit the records come in start order.
  const std::vector<Case> cases{
      {{}, {"A", "B", "B", "C"}},
      {{std::string("B"), {}, {}, {}, {}}, {"B", "B"}},
      {{{}, std::string("st2"), {}, {}, {}}, {"B", "C"}},
      {{{}, {}, std::string("2026-12-03"), {}, {}}, {"B", "C"}},
      {{{}, {}, std::string("2026-12-02T08:00:01Z"), {}, {}}, {"B", "C"}},
      {{{}, {}, {}, RecordVerdict::fail, {}}, {"B"}},
      {{{}, {}, {}, RecordVerdict::incomplete, {}}, {"C"}},
      {{std::string("B"), std::string("st1"), {}, RecordVerdict::pass, {}}, {"B"}},
      {{std::string("nobody"), {}, {}, {}, {}}, {}},
      // The newest first, as many as asked.
      {{{}, {}, {}, {}, 2}, {"C", "B"}},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    const RecordList list = store->list(cases[i].filter);
    ASSERT_TRUE(list.ok()) << list.outcome.error;
    std::vector<std::string> serials;
    for (const Record& r : list.records) serials.push_back(r.serial);
    EXPECT_EQ(serials, cases[i].serials) << "case " << i;
  }
}

TEST_F(StoreOnFile, YieldCountsBoardsFirstPassAndFinal) {
  // A passes; B fails then passes; C fails twice; D's first run was cut
  // short by the bench, then passed; E was never judged.
  add("A", RecordVerdict::pass, "2026-12-01T08:00:00Z", "st1");
  add("B", RecordVerdict::fail, "2026-12-01T09:00:00Z", "st1");
  add("B", RecordVerdict::pass, "2026-12-02T09:00:00Z", "st2");
  add("C", RecordVerdict::fail, "2026-12-01T10:00:00Z", "st2");
  add("C", RecordVerdict::fail, "2026-12-02T10:00:00Z", "st2");
  add("D", RecordVerdict::incomplete, "2026-12-01T11:00:00Z", "st1");
  add("D", RecordVerdict::pass, "2026-12-01T12:00:00Z", "st1");
  add("E", RecordVerdict::incomplete, "2026-12-02T11:00:00Z", "st2");

  // E has only an incomplete run, so 4 boards are judged; 6 of the 8 records are judged runs and 2
  // are incomplete.
  const YieldResult all = store->yield(YieldBy::all);
  ASSERT_TRUE(all.ok()) << all.outcome.error;
  ASSERT_EQ(all.rows.size(), 1u);
  EXPECT_EQ(all.rows[0].boards, 4);
  EXPECT_EQ(all.rows[0].first_pass, 2);  // A, D
  EXPECT_EQ(all.rows[0].final_pass, 3);  // A, B, D
  EXPECT_EQ(all.rows[0].records, 6);
  EXPECT_EQ(all.rows[0].incomplete, 2);

  struct Row {
    std::string group;
    int64_t boards, first_pass, final_pass;
  };
  // Each group is judged on its own records: st1 holds A, B's failed run and D, so B counts as a
  // board there but passes neither first nor last; st2 holds B's passing run, C and E, giving 2
  // boards with B passing. On 2026-12-01 A and D pass first while B and C fail.
  const std::map<YieldBy, std::vector<Row>> expected{
      {YieldBy::station, {{"st1", 3, 2, 2}, {"st2", 2, 1, 1}}},
      {YieldBy::day, {{"2026-12-01", 4, 2, 2}, {"2026-12-02", 2, 1, 1}}},
  };
  for (const auto& [by, rows] : expected) {
    const YieldResult got = store->yield(by);
    ASSERT_TRUE(got.ok()) << got.outcome.error;
    ASSERT_EQ(got.rows.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(got.rows[i].group, rows[i].group);
      EXPECT_EQ(got.rows[i].boards, rows[i].boards) << rows[i].group;
      EXPECT_EQ(got.rows[i].first_pass, rows[i].first_pass) << rows[i].group;
      EXPECT_EQ(got.rows[i].final_pass, rows[i].final_pass) << rows[i].group;
    }
  }
  // The day 2026-12-02 has E's incomplete run and no judged one of E.
  EXPECT_EQ(store->yield(YieldBy::day).rows[1].incomplete, 1);
}

// Records are grouped by their limits digest; limits_file carries the name stored with that
// digest.
TEST_F(StoreOnFile, YieldByLimitsNamesTheFile) {
  add("A", RecordVerdict::pass, "2026-12-01T08:00:00Z", "st1", {}, std::string(64, 'a'));
  add("B", RecordVerdict::fail, "2026-12-01T09:00:00Z", "st1", {}, std::string(64, 'b'));
  const YieldResult got = store->yield(YieldBy::limits);
  ASSERT_TRUE(got.ok()) << got.outcome.error;
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[0].group, std::string(64, 'a'));
  EXPECT_EQ(got.rows[0].limits_file, "line.limits");
  EXPECT_EQ(got.rows[0].first_pass, 1);
  // B's only record failed, so its group has no first pass.
  EXPECT_EQ(got.rows[1].first_pass, 0);
}

// Only fail verdicts are ranked: D's error section and E's passing one are left out.
TEST_F(StoreOnFile, ParetoRanksSectionsByBoardsFailedAndLeavesBenchErrorsOut) {
  using V = RecordVerdict;
  add("A", V::fail, "2026-12-01T08:00:00Z", "st1", {{"prbs", "fail", "errors"}, {"link", "fail", "slow"}});
  add("A", V::fail, "2026-12-01T09:00:00Z", "st1", {{"prbs", "fail", "errors"}});  // the same board again
  add("B", V::fail, "2026-12-01T10:00:00Z", "st1", {{"prbs", "fail", "lock lost"}});
  add("C", V::fail, "2026-12-01T11:00:00Z", "st1", {{"prbs", "fail", "errors"}});
  add("D", V::incomplete, "2026-12-01T12:00:00Z", "st1", {{"traffic", "error", "HTReadMII failed"}});
  add("E", V::pass, "2026-12-01T13:00:00Z", "st1", {{"prbs", "pass", "clean"}});

  const ParetoResult got = store->pareto();
  ASSERT_TRUE(got.ok()) << got.outcome.error;
  // Boards with a failed record: A, B and C; A's second failure does not count again.
  EXPECT_EQ(got.boards_failed, 3);
  ASSERT_EQ(got.rows.size(), 2u);
  EXPECT_EQ(got.rows[0].section, "prbs");
  EXPECT_EQ(got.rows[0].boards, 3);
  ASSERT_EQ(got.rows[0].reasons.size(), 2u);
  // Reasons are counted per board too: "errors" from A and C, "lock lost" from B.
  EXPECT_EQ(got.rows[0].reasons[0].reason, "errors");
  EXPECT_EQ(got.rows[0].reasons[0].boards, 2);
  EXPECT_EQ(got.rows[0].reasons[1].reason, "lock lost");
  // Sections are ranked by boards failed, prbs with 3 before link with 1.
  EXPECT_EQ(got.rows[1].section, "link");
  EXPECT_EQ(got.rows[1].boards, 1);
}

TEST(ResultsOpen, AnUnusablePlaceIsAnErrorNotACrash) {
  TempFolder folder;
  // A folder where the file should be, and a file that is not a database.
  std::filesystem::create_directory(folder.path() / "folder.sqlite");
  const std::string junk = folder.write("junk.sqlite", std::string(4096, 'x'));
  // A directory, a file of 4096 'x' bytes, a path inside a folder that does not exist, and an
  // empty path: each must give no store and a non-empty error.
  for (const std::string& where : {folder.name("folder.sqlite"), junk, folder.name("missing/r.sqlite"), std::string()}) {
    StoreOpen opened = Store::open(where);
    EXPECT_FALSE(opened.store) << where;
    EXPECT_FALSE(opened.error.empty()) << where;
  }
}

}  // namespace
}  // namespace phylab::results
