// phylab-cli stores a report's record (report --serial) and reads the store
// (results ...), run as the program on the simulated bench with its own
// data folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "results/sha256.h"
#include "temp_folder.h"

namespace {

using nlohmann::json;
using phylab::testing::read_file;
using phylab::testing::TempFolder;

struct CliRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string quoted(const std::string& arg) {
  std::string q = "'";
  for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class ResultsCommand : public ::testing::Test {
 protected:
  // phylab-cli with `args`, the data folder in this test's folder.
  CliRun cli(const std::vector<std::string>& args) {
    std::string command = "XDG_DATA_HOME=" + quoted(folder.name("data")) + " " + quoted(PHYLAB_CLI_PROGRAM);
    for (const std::string& a : args) command += " " + quoted(a);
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
    return json::parse(run.out, nullptr, false);
  }
  std::vector<std::string> bench(std::vector<std::string> more = {}) {
    std::vector<std::string> args{"--sim", "--autoneg-time", "100"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
  std::vector<std::string> report(std::vector<std::string> bench_options, std::vector<std::string> report_options) {
    std::vector<std::string> args = bench(std::move(bench_options));
    args.push_back("report");
    args.insert(args.end(), report_options.begin(), report_options.end());
    return args;
  }

  TempFolder folder;
};

TEST_F(ResultsCommand, AReportWithASerialIsStoredWhole) {
  const std::string limits = folder.write("line.limits", "# line 3\ncable_length_max_m = 90\n");
  const CliRun run = cli(report({}, {"--only", "identity,settings", "--serial", "PX-0042", "--station", "st7",
                                  "--operator", "ana", "--limits", limits, "--json-file", folder.name("r.json")}));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("of PX-0042 stored in"), std::string::npos) << run.err;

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

TEST_F(ResultsCommand, AnAccessFailureIsStoredIncompleteNeverAsABoardFail) {
  const CliRun run = cli(report({"--chassis-refuse", "HTReadMII:-28"}, {"--only", "settings", "--serial", "SN-1"}));
  EXPECT_EQ(run.status, 4) << run.err;
  const json all = cli_json({"--json", "results", "list"});
  ASSERT_EQ(all["records"].size(), 1u);
  EXPECT_EQ(all["records"][0]["verdict"], "incomplete");
  EXPECT_NE(all["records"][0]["error"].get<std::string>().find("HTReadMII"), std::string::npos);
  EXPECT_TRUE(cli_json({"--json", "results", "list", "--verdict", "fail"})["records"].empty());
  // Not in the yield, not in the Pareto.
  const json yield = cli_json({"--json", "results", "yield"});
  ASSERT_EQ(yield["groups"].size(), 1u);
  EXPECT_EQ(yield["groups"][0]["boards"], 0);
  EXPECT_EQ(yield["groups"][0]["incomplete"], 1);
  EXPECT_TRUE(yield["groups"][0]["first_pass_yield"].is_null());
  EXPECT_TRUE(cli_json({"--json", "results", "pareto"})["sections"].empty());
}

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
  EXPECT_EQ(by_station["groups"][0]["group"], "st1");
  EXPECT_EQ(by_station["groups"][0]["first_pass"], 1);

  const json pareto = cli_json({"--json", "results", "pareto"});
  EXPECT_EQ(pareto["boards_failed"], 1);
  ASSERT_EQ(pareto["sections"].size(), 1u);
  EXPECT_EQ(pareto["sections"][0]["section"], "reflectometry");
  EXPECT_EQ(pareto["sections"][0]["boards"], 1);

  const json history = cli_json({"--json", "results", "show", "B1"});
  ASSERT_EQ(history["records"].size(), 2u);
  EXPECT_EQ(history["records"][0]["verdict"], "fail");
  EXPECT_EQ(history["records"][1]["verdict"], "pass");
}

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
  };
  for (const auto& args : refused) {
    const CliRun run = cli(args);
    std::string line;
    for (const std::string& a : args) line += a + " ";
    EXPECT_EQ(run.status, 2) << line << run.err;
    EXPECT_FALSE(run.err.empty()) << line;
  }
  EXPECT_TRUE(cli_json({"--json", "results", "list"})["records"].empty());
}

TEST_F(ResultsCommand, AStoreThatCannotBeWrittenFailsTheRunButKeepsTheReport) {
  const CliRun run = cli(report({}, {"--only", "identity", "--serial", "SN-1", "--results",
                                  folder.name("no-such-folder/r.sqlite"), "--json-file", folder.name("r.json")}));
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_NE(run.err.find("could not be opened"), std::string::npos) << run.err;
  EXPECT_FALSE(read_file(folder.name("r.json")).empty());
  EXPECT_NE(run.out.find("identity       pass"), std::string::npos) << run.out;
}

}  // namespace
