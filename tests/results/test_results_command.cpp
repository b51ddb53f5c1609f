// phylab-cli stores a report's record (report --serial) and reads the store
// (results ...), run as the program on the simulated bench with its own
// data folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "record_fixture.h"
#include "results/sha256.h"
#include "results/store.h"
#include "temp_folder.h"

namespace {

using nlohmann::json;
using phylab::testing::read_file;
using phylab::testing::TempFolder;

// The exit status is -1 when the process did not exit normally; out and err hold everything
// written to each stream.
struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Wraps an argument in single quotes for sh and turns each inner quote into '\''. For example,
// it's becomes 'it'\''s', so spaces, commas and empty arguments reach the program unchanged.
std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Each test has its own TempFolder. cli points XDG_DATA_HOME into it, so one test's default store
// never sees another test's records.
class ResultsCommand : public ::testing::Test {
 protected:
  // phylab-cli with `args`, the data folder in this test's folder.
  CliRun cli(const std::vector<std::string>& args) {
    std::string command = "XDG_DATA_HOME=" + quoted(folder.name("data")) + " " + quoted(PHYLAB_CLI_PROGRAM);
    for (const std::string& a : args) command += " " + quoted(a);
    // Output goes to files, and stdin is /dev/null so the program cannot wait for input. Every
    // call overwrites the same files, so read one run's output before the next call.
    command += " >" + quoted(folder.name("out")) + " 2>" + quoted(folder.name("err")) + " </dev/null";
    const int raw = std::system(command.c_str());
    CliRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = read_file(folder.name("out"));
    run.err = read_file(folder.name("err"));
    return run;
  }
  json cli_json(const std::vector<std::string>& args, int status = 0) {
    const CliRun run = cli(args);
    EXPECT_EQ(run.status, status) << run.err;
    // Parsing without exceptions returns a discarded value on bad output, so a broken run fails on
    // its fields instead of aborting the whole test binary.
    return json::parse(run.out, nullptr, false);
  }
  // Every run uses the simulated bench with an autonegotiation time of 100, followed by any extra
  // bench options; all of them come before the command.
  std::vector<std::string> bench(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--sim", "--autoneg-time", "100"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  // For example, report({}, {"--serial", "B2"}) gives --sim --autoneg-time 100 report --serial B2.
  std::vector<std::string> report(std::vector<std::string> bench_options, std::vector<std::string> report_options) {
    std::vector<std::string> args = bench(std::move(bench_options));
    args.push_back("report");
    args.insert(args.end(), report_options.begin(), report_options.end());
    return args;
  }

  // An SQLite file in the test's folder holding `records`; its name.
  std::string store_with(const std::vector<phylab::results::Record>& records) {
    // Fills the store through the library, not the CLI, so lists and exports can be checked
    // against exact records; tests pass the file with --results.
    const std::string file = folder.name("line.sqlite");
    auto opened = phylab::results::Store::open(file);
    EXPECT_TRUE(opened.store) << opened.error;
    // The name is returned even when the open failed, so the test goes on and fails on the CLI's
    // output.
    if (!opened.store) return file;
    for (const auto& r : records) EXPECT_TRUE(opened.store->add(r).ok());
    return file;
  }
  // What a CI server's XML parser and a CSV reader make of the files.
  json read_back(const std::string& junit, const std::string& csv = {}) {
    // The JUnit argument is - when none is given, and the CSV is added only when given. The
    // script's JSON on stdout is what the assertions read.
    std::string command = "/usr/bin/python3 " + quoted(PHYLAB_READ_EXPORT) + " " + quoted(junit.empty() ? "-" : junit);
    if (!csv.empty()) command += " " + quoted(csv);
    command += " >" + quoted(folder.name("parsed")) + " 2>" + quoted(folder.name("parse-err"));
    const int raw = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << read_file(folder.name("parse-err"));
    return json::parse(read_file(folder.name("parsed")), nullptr, false);
  }

  TempFolder folder;
};

// Runs a report of two sections, then reads the store twice: by serial, which gives the history
// with no whole record, and by the id, which gives the whole record.
TEST_F(ResultsCommand, AReportWithASerialIsStoredWhole) {
  const std::string limits = folder.write("line.limits", "# line 3\ncable_length_max_m = 90\n");
  const CliRun run = cli(report({}, {"--only", "identity,settings", "--serial", "PX-0042", "--station", "st7",
                                  "--operator", "ana", "--limits", limits, "--json-file", folder.name("r.json")}));
  ASSERT_EQ(run.status, 0) << run.err;
  // The message that the record was stored goes to stderr.
  EXPECT_NE(run.err.find("of PX-0042 stored in"), std::string::npos) << run.err;

  // --json is accepted before the command here and after its arguments at the second show.
  const json history = cli_json({"--json", "results", "show", "PX-0042"});
  ASSERT_EQ(history["records"].size(), 1u) << history.dump();
  EXPECT_TRUE(history["record"].is_null());
  const json& row = history["records"][0];
  EXPECT_EQ(row["serial"], "PX-0042");
  EXPECT_EQ(row["station"], "st7");
  EXPECT_EQ(row["operator"], "ana");
  EXPECT_EQ(row["verdict"], "pass");
  EXPECT_EQ(row["error"], "");
  EXPECT_EQ(row["limits_file"], limits);
  // The store keeps the hash of the limits file's contents; it is computed here the same way to
  // compare.
  EXPECT_EQ(row["limits_sha256"], phylab::results::sha256_hex(read_file(limits)));
  EXPECT_EQ(row["files"], "json: " + folder.name("r.json"));

  const json whole = cli_json({"results", "show", row["id"].get<std::string>(), "--json"});
  const json& record = whole["record"];
  ASSERT_TRUE(record.is_object()) << whole.dump();
  // The report's JSON kept whole: the same document the report wrote.
  EXPECT_EQ(record["report"], json::parse(read_file(folder.name("r.json"))));
  // Every section with its verdict, the ones not chosen as skipped.
  ASSERT_EQ(record["sections"].size(), 8u);
  EXPECT_EQ(record["sections"][0]["section"], "identity");
  EXPECT_EQ(record["sections"][0]["verdict"], "pass");
  EXPECT_EQ(record["sections"][1]["verdict"], "skipped");
  EXPECT_FALSE(record["measurements"].empty());
  bool limit_kept = false;
  for (const json& l : record["limits"]) limit_kept = limit_kept || (l["name"] == "cable_length_max_m" && l["value"] == "90");
  EXPECT_TRUE(limit_kept) << record["limits"].dump();
}

// A refused register read on the chassis ends the run with status 4. The record is stored as
// incomplete, with the failing call in its error.
TEST_F(ResultsCommand, AnAccessFailureIsStoredIncompleteNeverAsABoardFail) {
  const CliRun run = cli(report({"--chassis-refuse", "HTReadMII:-28"}, {"--only", "settings", "--serial", "SN-1"}));
  EXPECT_EQ(run.status, 4) << run.err;
  const json all = cli_json({"--json", "results", "list"});
  ASSERT_EQ(all["records"].size(), 1u);
  EXPECT_EQ(all["records"][0]["verdict"], "incomplete");
  EXPECT_NE(all["records"][0]["error"].get<std::string>().find("HTReadMII"), std::string::npos);
  // An incomplete record never matches the fail filter.
  EXPECT_TRUE(cli_json({"--json", "results", "list", "--verdict", "fail"})["records"].empty());
  // Not in the yield, not in the Pareto.
  const json yield = cli_json({"--json", "results", "yield"});
  ASSERT_EQ(yield["groups"].size(), 1u);
  // No board was judged, so the yield is null, not 0.
  EXPECT_EQ(yield["groups"][0]["boards"], 0);
  EXPECT_EQ(yield["groups"][0]["incomplete"], 1);
  EXPECT_TRUE(yield["groups"][0]["first_pass_yield"].is_null());
  EXPECT_TRUE(cli_json({"--json", "results", "pareto"})["sections"].empty());
}

// B1 fails reflectometry on an open cable at 20 m (status 3) and later passes on st2, while B2
// passes at once on st1. That gives 2 boards, first pass 1, final pass 2 and a yield of 1/2 = 0.5.
TEST_F(ResultsCommand, YieldAndParetoOverAFailedAndARepairedBoard) {
  const std::vector<std::string> open_cable{"--partner", "none", "--fault", "open", "--fault-distance", "20"};
  ASSERT_EQ(cli(report(open_cable, {"--only", "reflectometry", "--serial", "B1", "--station", "st1"})).status, 3);
  ASSERT_EQ(cli(report({}, {"--only", "identity", "--serial", "B1", "--station", "st2"})).status, 0);
  ASSERT_EQ(cli(report({}, {"--only", "identity", "--serial", "B2", "--station", "st1"})).status, 0);

  const json yield = cli_json({"--json", "results", "yield"});
  ASSERT_EQ(yield["groups"].size(), 1u);
  EXPECT_EQ(yield["groups"][0]["boards"], 2);
  EXPECT_EQ(yield["groups"][0]["first_pass"], 1);
  EXPECT_EQ(yield["groups"][0]["final_pass"], 2);
  EXPECT_DOUBLE_EQ(yield["groups"][0]["first_pass_yield"].get<double>(), 0.5);
  const json by_station = cli_json({"--json", "results", "yield", "--by", "station"});
  ASSERT_EQ(by_station["groups"].size(), 2u);
  // On st1, B1's failure and B2's pass give a first pass of 1; st2 holds only B1's second run.
  EXPECT_EQ(by_station["groups"][0]["group"], "st1");
  EXPECT_EQ(by_station["groups"][0]["first_pass"], 1);

  // Only B1 ever failed a section, so the Pareto has one section counting one board, even though
  // B1 passed later.
  const json pareto = cli_json({"--json", "results", "pareto"});
  EXPECT_EQ(pareto["boards_failed"], 1);
  ASSERT_EQ(pareto["sections"].size(), 1u);
  EXPECT_EQ(pareto["sections"][0]["section"], "reflectometry");
  EXPECT_EQ(pareto["sections"][0]["boards"], 1);

  // B1's history is in the order the runs were made, with the failure first.
  const json history = cli_json({"--json", "results", "show", "B1"});
  ASSERT_EQ(history["records"].size(), 2u);
  EXPECT_EQ(history["records"][0]["verdict"], "fail");
  EXPECT_EQ(history["records"][1]["verdict"], "pass");
}

// A reason as a line's boards give them: commas, quotes, a line break, a
// control character and bytes that are not UTF-8.
const std::string kAwkwardReason = "pair A: open at 12,5 m; \"short\" on B\nsecond line\x01 \xff end";

// The records are stored directly, so the export is checked against a serial and a reason with
// commas, quotes, a line break and bytes that JUnit XML and CSV must carry or replace.
TEST_F(ResultsCommand, ExportWritesJUnitAndCsvThatReadBack) {
  using phylab::results::RecordVerdict;
  using phylab::testing::make_record;
  phylab::results::Record failed =
      make_record("B,1 \"x\"", RecordVerdict::fail, "2026-12-01T08:00:00Z", "st1",
                  {{"link", "pass", ""}, {"reflectometry", "fail", kAwkwardReason}, {"traffic", "error", "HTGetCounter -2"},
                   {"registers", "skipped", ""}});
  // The end is 65 seconds after the start, which becomes the suite's time attribute "65".
  failed.ended_utc = "2026-12-01T08:01:05Z";
  failed.measurements.push_back({"reflectometry", "pair_A_distance_m", "12.5", 12.5, "m", "no fault, echo <= 1", "fail"});
  // B2 is the fixture's passing record with a single link section.
  const std::string db = store_with({failed, make_record("B2", RecordVerdict::pass, "2026-12-02T08:00:00Z")});

  const CliRun run = cli({"results", "export", "--results", db, "--junit", folder.name("j.xml"), "--csv",
                          folder.name("m.csv")});
  ASSERT_EQ(run.status, 0) << run.err;
  const json back = read_back(folder.name("j.xml"), folder.name("m.csv"));
  ASSERT_TRUE(back.is_object()) << read_file(folder.name("j.xml"));

  const json& suites = back["junit"]["suites"];
  ASSERT_EQ(suites.size(), 2u);
  // Tests count sections: four for the failed record plus B2's one makes 5. Only reflectometry
  // failed, so failures is 1.
  EXPECT_EQ(back["junit"]["attributes"]["tests"], "5");
  EXPECT_EQ(back["junit"]["attributes"]["failures"], "1");
  const json& suite = suites[0];
  EXPECT_EQ(suite["attributes"]["name"], "B,1 \"x\"");
  EXPECT_EQ(suite["attributes"]["hostname"], "st1");
  EXPECT_EQ(suite["attributes"]["time"], "65");
  // The traffic section's error verdict counts as an error, not a failure, and registers counts as
  // skipped.
  EXPECT_EQ(suite["attributes"]["errors"], "1");
  EXPECT_EQ(suite["attributes"]["skipped"], "1");
  EXPECT_EQ(suite["properties"]["record_id"], failed.id);
  EXPECT_EQ(suite["properties"]["verdict"], "fail");
  EXPECT_EQ(suite["properties"]["limit.cable_length_max_m"], "100");
  ASSERT_EQ(suite["cases"].size(), 4u);
  // What XML cannot carry becomes U+FFFD; the rest, line break included, is kept.
  const std::string carried = "pair A: open at 12,5 m; \"short\" on B\nsecond line\xEF\xBF\xBD \xEF\xBF\xBD end";
  const json& link = suite["cases"][0];
  EXPECT_EQ(link["name"], "link");
  // A passed case has no outcome, and its section's measurements become its properties.
  EXPECT_TRUE(link["outcome"].empty());
  ASSERT_EQ(link["properties"].size(), 2u);
  EXPECT_EQ(link["properties"][0], (json{{"name", "link_time_s"}, {"value", "1.25"}, {"unit", "s"}, {"limit", "at most 5 s"}}));
  EXPECT_EQ(link["properties"][1]["value"], "");  // could not be read
  const json& reflectometry = suite["cases"][1];
  EXPECT_EQ(reflectometry["outcome"]["kind"], "failure");
  EXPECT_EQ(reflectometry["outcome"]["message"], carried);
  EXPECT_EQ(reflectometry["outcome"]["text"], carried);
  EXPECT_EQ(reflectometry["properties"][0]["value"], "12.5");
  EXPECT_EQ(suite["cases"][2]["outcome"]["kind"], "error");
  EXPECT_EQ(suite["cases"][2]["outcome"]["message"], "HTGetCounter -2");
  EXPECT_EQ(suite["cases"][3]["outcome"]["kind"], "skipped");
  EXPECT_EQ(suites[1]["attributes"]["failures"], "0");

  // CSV: one row per measurement, a section without any has a row of its own,
  // and every text comes back exactly as stored.
  const json& rows = back["csv"];
  // There are seven rows. The failed record gives three measurement rows (two link, one
  // reflectometry) plus one each for traffic and registers, which have no measurements. B2 gives
  // its two link rows.
  ASSERT_EQ(rows.size(), 7u) << rows.dump();
  EXPECT_EQ(rows[0]["serial"], "B,1 \"x\"");
  EXPECT_EQ(rows[0]["measurement"], "link_time_s");
  EXPECT_EQ(rows[0]["number"], "1.25");
  EXPECT_EQ(rows[1]["value"], "");
  EXPECT_EQ(rows[2]["section"], "reflectometry");
  // Unlike the XML, the CSV keeps the control character; only the byte that is not UTF-8 is
  // replaced.
  EXPECT_EQ(rows[2]["reason"], "pair A: open at 12,5 m; \"short\" on B\nsecond line\x01 \xEF\xBF\xBD end");
  EXPECT_EQ(rows[2]["number"], "12.5");
  EXPECT_EQ(rows[3]["section"], "traffic");
  EXPECT_EQ(rows[3]["measurement"], "");
  EXPECT_EQ(rows[3]["section_verdict"], "error");
  EXPECT_EQ(rows[5]["serial"], "B2");

  // The filters of list choose the records, and "-" is standard output.
  const CliRun one = cli({"results", "export", "--results", db, "--serial", "B2", "--csv", "-"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out.find("B,1"), std::string::npos);
  // CSV on standard output uses CRLF line ends and holds B2's row but not B,1's.
  EXPECT_NE(one.out.find("\r\n"), std::string::npos);
  EXPECT_NE(one.out.find(",B2,"), std::string::npos);
}

// The records are stored out of time order and list shows the newest first. A limit of 2 gives N3
// then N2, with more true because N1 is left out; a limit of 3 shows all three, so more is false.
TEST_F(ResultsCommand, ListWithALimitShowsTheNewestAndSaysMoreExist) {
  using phylab::results::RecordVerdict;
  using phylab::testing::make_record;
  const std::string db = store_with({make_record("N1", RecordVerdict::pass, "2026-12-01T08:00:00Z"),
                                     make_record("N3", RecordVerdict::pass, "2026-12-03T08:00:00Z"),
                                     make_record("N2", RecordVerdict::fail, "2026-12-02T08:00:00Z")});
  const json two = cli_json({"--json", "results", "list", "--results", db, "--limit", "2"});
  ASSERT_EQ(two["records"].size(), 2u);
  EXPECT_EQ(two["records"][0]["serial"], "N3");
  EXPECT_EQ(two["records"][1]["serial"], "N2");
  EXPECT_EQ(two["more"], true);
  EXPECT_EQ(cli_json({"--json", "results", "list", "--results", db, "--limit", "3"})["more"], false);
  // With a filter the limit counts the matching records only.
  EXPECT_EQ(cli_json({"--json", "results", "list", "--results", db, "--limit", "1", "--verdict", "fail"})["more"], false);
  const CliRun text = cli({"results", "list", "--results", db, "--limit", "1"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("N3"), std::string::npos);
  // In text mode the note that more records match goes to standard output.
  EXPECT_NE(text.out.find("more records match"), std::string::npos) << text.out;
}

// The page goes to the named file, or to standard output when the name is -.
TEST_F(ResultsCommand, HtmlWritesThePageToAFileOrStandardOutput) {
  using phylab::results::RecordVerdict;
  const std::string db = store_with({phylab::testing::make_record("H1", RecordVerdict::fail, "2026-12-01T08:00:00Z",
                                                                  "st1", {{"link", "fail", "no link"}})});
  const CliRun run = cli({"results", "html", folder.name("page.html"), "--results", db});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::string page = read_file(folder.name("page.html"));
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>")) << page.substr(0, 80);
  // The count of boards that failed link (1) is followed by the reason.
  EXPECT_NE(page.find("1 &#8212; no link"), std::string::npos);
  const CliRun out = cli({"results", "html", "-", "--results", db});
  ASSERT_EQ(out.status, 0) << out.err;
  EXPECT_NE(out.out.find("<h1>Production results</h1>"), std::string::npos);
}

// Each list must end with status 2 and a message on stderr. The lists cover a missing, empty or
// space-holding serial, a URL as the store, an unknown subcommand or option value, extra
// arguments, a zero or non-numeric limit, options the command does not take, two outputs on one
// file or on stdout, an unwritable target, and output onto the store file itself.
TEST_F(ResultsCommand, UsageErrorsStoreNothing) {
  const std::vector<std::vector<std::string>> refused{
      report({}, {"--station", "st1"}),
      report({}, {"--serial", ""}),
      report({}, {"--serial", "SN 1 "}),
      report({}, {"--serial", "SN1", "--results", "http://server/db"}),
      {"results"},
      {"results", "frobnicate"},
      {"results", "list", "--verdict", "maybe"},
      {"results", "list", "--since", "yesterday"},
      {"results", "list", "extra"},
      {"results", "yield", "--by", "week"},
      {"results", "show"},
      {"results", "pareto", "--serial", "SN1"},
      {"results", "list", "--limit", "0"},
      {"results", "list", "--limit", "2x"},
      {"results", "export"},
      {"results", "export", "--by", "day", "--csv", folder.name("m.csv")},
      {"results", "export", "--junit", folder.name("same"), "--csv", folder.name("same")},
      {"results", "export", "--junit", "-", "--csv", "-"},
      {"results", "export", "--csv", folder.name("no-such-folder/m.csv")},
      {"results", "export", "--results", folder.name("r.sqlite"), "--csv", folder.name("r.sqlite")},
      {"results", "html"},
      {"results", "html", "a.html", "b.html"},
      {"results", "html", folder.name("no-such-folder/p.html")},
      {"results", "html", folder.name("p.html"), "--serial", "SN1"},
      {"results", "html", folder.name("r.sqlite"), "--results", folder.name("r.sqlite")},
  };
  for (const auto& args : refused) {
    const CliRun run = cli(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(run.status, 2) << line << run.err;
    EXPECT_FALSE(run.err.empty()) << line;
  }
  // None of the refused runs stored a record in the default store.
  EXPECT_TRUE(cli_json({"--json", "results", "list"})["records"].empty());
}

// A store in a missing folder cannot be opened. The run ends with status 1, yet the JSON file and
// the text report are still written.
TEST_F(ResultsCommand, AStoreThatCannotBeWrittenFailsTheRunButKeepsTheReport) {
  const CliRun run = cli(report({}, {"--only", "identity", "--serial", "SN-1", "--results",
                                  folder.name("no-such-folder/r.sqlite"), "--json-file", folder.name("r.json")}));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("could not be opened"), std::string::npos) << run.err;
  EXPECT_FALSE(read_file(folder.name("r.json")).empty());
  EXPECT_NE(run.out.find("identity       pass"), std::string::npos) << run.out;
}

}  // namespace
