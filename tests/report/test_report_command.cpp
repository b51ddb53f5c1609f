// phylab-cli report as a program: usage errors before anything connects,
// the summary, progress and files of a failing report, and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "child_process.h"
#include "cli_process.h"
#include <nlohmann/json.hpp>
#include "temp_folder.h"
#include "wait_until.h"

using namespace phylab::testing;

namespace {

TEST(ReportCommand, UsageErrorsEndWithStatus2AndSayWhy) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    // Only a substring of standard error is matched, so the rest of the message may change without
    // breaking the test.
    const char* error_part;
  } cases[] = {
      {{"--sim", "report", "--only", "link,nosuch"}, "--only: no section 'nosuch'"},
      {{"--sim", "report", "--prbs-seconds", "0"}, "--prbs-seconds: expected whole seconds from 1 to 3600, got '0'"},
      {{"--sim", "report", "--frames"}, "--frames needs a value (N)"},
      {{"--sim", "report", "--limits", folder.name("missing.txt")}, "cannot read the limits file"},
      {{"--sim", "report", "--limits", folder.write("bad.txt", "prbs_errors_max = lots\n")},
       "bad.txt: line 1: prbs_errors_max: expected a whole number"},
      {{"--sim", "report", "--json-file", folder.name("no/such/folder/r.json")}, "cannot write '"},
      {{"--sim", "report", "extra"}, "report takes no arguments besides its options, got 'extra'"},
      // --json is a flag: a file after it is not taken for its value.
      {{"--sim", "report", "--json", "r.json"}, "got 'r.json' (--json prints the JSON; --json-file FILE writes it"},
      {{"--sim", "report", "--html", "--json"}, "--html needs a value (FILE), got the option '--json'"},
      {{"--sim", "report", "--json", "--html", "-"}, "only one of --json, --json-file - and --html - can take"},
      {{"--sim", "--json", "report", "--json-file", "-"}, "only one of --json, --json-file - and --html - can take"},
      {{"--sim", "report", "--only", "link", "--skip", "prbs"}, "--only and --skip cannot be used together"},
      {{"--sim", "report", "--traffic-path", "sideways"}, "--traffic-path: expected auto, echo or loopback"},
      {{"--sim", "report", "--limits", folder.write("ber.txt", "prbs_ber_bound_max = 1e-9\n"), "--prbs-seconds", "10"},
       "cannot be shown in 10 s of PRBS per loopback mode (at best 3.11e-09"},
      {{"--sim", "report", "--limits", folder.write("tiny.txt", "prbs_ber_bound_max = 1e-30\n")},
       "cannot be shown within the longest PRBS run: 3600 s per loopback mode reaches 8.56e-12 at best"},
      {{"--sim", "report", "--limits", folder.write("huge.txt", "link_time_max_s = 5e6\n")},
       "link_time_max_s: expected a number from 0 to 600"},
      {{"--sim", "report", "--limits", "/dev/zero"}, "is not a regular file"},
  };
  for (const Case& c : cases) {
    // The last argument names the case in a failure; it is not unique, as two cases end in "-".
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = run_phylab_cli({c.args, "", folder.path(), {}, {}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.error_part), std::string::npos) << r.err;
    // A usage error writes nothing to standard output; the message goes to standard error only.
    EXPECT_EQ(r.out, "");
  }
}

// The partner advertises only 10 Mb/s modes, so the link section fails and the run ends with
// status 3.
TEST(ReportCommand, FailedSectionGivesStatus3WithSummaryProgressAndFiles) {
  TempFolder folder;
  const std::string json = folder.name("r.json"), html = folder.name("r.html");
  const ProcessResult r = run_phylab_cli({{"--sim", "--partner", "10full,10half", "report", "--only", "identity,link",
                                           "--json-file", json, "--html", html},
                                          "",
                                          folder.path(),
                                          {},
                                          {}});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  // The summary pads each key to 15 columns and each verdict to 9: "identity" plus 7 spaces,
  // "pass" plus 5.
  EXPECT_NE(r.out.find("identity       pass     PHY 0x2000 0x5D11"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("link           fail     the link runs at 10 Mb/s, below 100 Mb/s"), std::string::npos);
  // Sections left out by --only still appear in the summary, as skipped with a reason.
  EXPECT_NE(r.out.find("prbs           skipped  not chosen (--only / --skip)"), std::string::npos);
  // The count is 1: only link failed; skipped sections are not counted.
  EXPECT_NE(r.out.find("FAIL (1 section failed or could not be measured)"), std::string::npos);
  // Not a terminal: one progress line per step.
  EXPECT_NE(r.err.find("report: [1/4] saving the PHY's registers\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("report: [4/4] putting the PHY's registers back\n"), std::string::npos) << r.err;

  // With no callback and exceptions off, bad JSON yields a discarded value instead of throwing, so
  // the assertion below reports it.
  const nlohmann::json doc = nlohmann::json::parse(read_file(json), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc.at("verdict").get<std::string>(), "fail");
  // Index 1 is link, as identity comes first in the sections array.
  EXPECT_EQ(doc.at("sections").at(1).at("values").at("speed_mbps").get<double>(), 10);
  EXPECT_TRUE(doc.at("restore").at("ok").get<bool>());
  EXPECT_NE(read_file(html).find("<!DOCTYPE html>"), std::string::npos);
}

TEST(ReportCommand, JsonFlagPrintsTheDocumentOnStandardOutput) {
  TempFolder folder;
  // Three spellings that each print the document on standard output: --json after report, --json
  // before it, and --json-file with "-".
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--sim", "report", "--only", "identity", "--json"},
        std::vector<std::string>{"--sim", "--json", "report", "--only", "identity"},
        std::vector<std::string>{"--sim", "report", "--only", "identity", "--json-file", "-"}}) {
    const ProcessResult r = run_phylab_cli({args, "", folder.path(), {}, {}});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc.at("verdict").get<std::string>(), "pass");
    // The connection text of the default simulated bench, matched exactly.
    EXPECT_EQ(doc.at("bench").at("connection").get<std::string>(), "simulated bench (defaults; seed 1) slot 4");
  }
}

// A DUT strapped to MII address 21: the chassis' address search finds it,
// and the summary and the report both say 21 (PHYCR's five address bits).
TEST(ReportCommand, PhyAddress21InTheSummaryAndTheReport) {
  // The address 21 must show up the same in the summary's JSON, its text and the report's identity
  // section.
  TempFolder folder;
  const ProcessResult summary =
      run_phylab_cli({{"--sim", "--phy-address", "21", "summary", "--json"}, "", folder.path(), {}, {}});
  ASSERT_EQ(summary.exit_code, 0) << summary.err;
  const nlohmann::json facts = nlohmann::json::parse(summary.out, nullptr, false);
  ASSERT_FALSE(facts.is_discarded()) << summary.out;
  EXPECT_EQ(facts.at("phy_address"), 21);
  const ProcessResult text = run_phylab_cli({{"--sim", "--phy-address", "21", "summary"}, "", folder.path(), {}, {}});
  EXPECT_NE(text.out.find("PHY address"), std::string::npos) << text.out;
  // This only finds "21" somewhere in the text, a looser check than the JSON ones.
  EXPECT_NE(text.out.find("21"), std::string::npos) << text.out;

  const ProcessResult report = run_phylab_cli(
      {{"--sim", "--phy-address", "21", "report", "--only", "identity", "--json"}, "", folder.path(), {}, {}});
  ASSERT_EQ(report.exit_code, 0) << report.err;
  const nlohmann::json doc = nlohmann::json::parse(report.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << report.out;
  bool found = false;
  // The identity section is found by its key, not by its position in the array.
  for (const nlohmann::json& section : doc.at("sections")) {
    if (section.at("section") != "identity") continue;
    found = true;
    EXPECT_EQ(section.at("values").at("phy_address"), 21) << section.dump();
  }
  EXPECT_TRUE(found) << report.out;
}

TEST(ReportCommand, NothingJudgedIsIncompleteWithStatus4) {
  TempFolder folder;
  // A 10 Mb/s link: the cable length estimate cannot run, and nothing else was chosen.
  const ProcessResult r = run_phylab_cli(
      {{"--sim", "--partner", "10full", "--autoneg-time", "200", "report", "--only", "cable_length"}, "", folder.path(), {}, {}});
  // Status 4, not 3: the one chosen section could not run, so nothing was judged pass or fail.
  EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
  EXPECT_NE(r.out.find("INCOMPLETE"), std::string::npos) << r.out;
}

// A chassis that refuses every read: the sections are errors naming the call,
// the PHY was not written, and the report is incomplete, not failed.
TEST(ReportCommand, RefusedReadsAreIncompleteWithStatus4NotAFailedPhy) {
  TempFolder folder;
  const ProcessResult r = run_phylab_cli({{"--sim", "--chassis-refuse", "HTReadMII:-1", "report", "--only",
                                           "identity,registers"},
                                          "", folder.path(), {}, {}});
  // Refused reads give errors, which make the report incomplete (4) rather than failed (3).
  EXPECT_EQ(r.exit_code, 4) << r.out << r.err;
  // The identity section's first read is PHYIDR1 at 0x02, and the error names both it and the
  // refused call.
  EXPECT_NE(r.out.find("identity       error    could not be measured: reading register 0x02 (PHYIDR1) failed (HTReadMII"),
            std::string::npos)
      << r.out;
  // No register was written, so the restore must not report the PHY as changed.
  EXPECT_EQ(r.out.find("NOT as found"), std::string::npos) << r.out;
}

// Standard output is a pipe whose read end is already closed, so any write to it fails.
TEST(ReportCommand, FilesAreWrittenBeforeAStandardOutputThatIsGone) {
  TempFolder folder;
  const std::string json = folder.name("r.json");
  // Standard output is a pipe whose reader has gone (as in `| true`).
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);
  const std::vector<std::string> args{PHYLAB_CLI_PROGRAM, "--sim", "report", "--only", "identity", "--json-file", json};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_adddup2(&files, pipe_fds[1], 1);
  // Standard error goes to /dev/null; only the exit status and the JSON file are checked.
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv.at(0), &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  ::close(pipe_fds[1]);
  const ChildEnd end = await_child(child, {}, seconds_from_now(60));
  ASSERT_TRUE(end.ended) << "still running after a minute";
  const int status = end.status;
  // The child must exit rather than die of the broken pipe's signal.
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  // Status 1 reports the failed write to standard output, yet the JSON file below was written
  // first and holds a passing report.
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const nlohmann::json doc = nlohmann::json::parse(read_file(json), nullptr, false);
  ASSERT_FALSE(doc.is_discarded());
  EXPECT_EQ(doc.at("verdict").get<std::string>(), "pass");
}

// Ctrl-C, a kill and a closed terminal all stop the report the same way:
// the registers go back, the files are written, the verdict is incomplete.
TEST(ReportCommand, StopSignalsPutTheRegistersBackWriteTheFilesAndEndWith130) {
  // Each signal gets its own folder and child, so the files of one run cannot satisfy the checks
  // of the next.
  for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempFolder folder;
    const std::string json = folder.name("r.json"), out = folder.name("out.txt"), err = folder.name("err.txt");
    const std::vector<std::string> args{PHYLAB_CLI_PROGRAM, "--sim", "report", "--only", "prbs",
                                        "--prbs-seconds", "60", "--json-file", json};
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    // Both streams go to files so the test can poll standard error for the "PRBS in" progress
    // line.
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(posix_spawn(&child, argv.at(0), &files, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&files);
    // Signal once the first 60-second PRBS run is under way.
    const bool in_prbs = wait_until([&] { return read_file(err).find("PRBS in") != std::string::npos; }, 15'000, 50);
    ::kill(child, signal_number);
    // The child is reaped before in_prbs is asserted, so a failed wait for the PRBS line never
    // leaves it running.
    const ChildEnd end = await_child(child, {}, seconds_from_now(60));
    ASSERT_TRUE(end.ended) << "still running a minute after the signal";
    const int status = end.status;
    ASSERT_TRUE(in_prbs) << read_file(err);
    ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
    // 130 is 128 plus SIGINT's number 2, expected for all three signals alike.
    EXPECT_EQ(WEXITSTATUS(status), 130) << read_file(out) << read_file(err);
    const std::string text = read_file(out);
    // A PRBS section cut off by the stop is shown as skipped with that reason, not as failed.
    EXPECT_NE(text.find("prbs           skipped  stopped while it ran"), std::string::npos) << text;
    EXPECT_NE(text.find("saved before the report and put back after it"), std::string::npos);
    EXPECT_NE(text.find("INCOMPLETE"), std::string::npos);
    const nlohmann::json doc = nlohmann::json::parse(read_file(json), nullptr, false);
    ASSERT_FALSE(doc.is_discarded());
    EXPECT_TRUE(doc.at("stopped").get<bool>());
    EXPECT_EQ(doc.at("verdict").get<std::string>(), "incomplete");
    // The registers were still put back, though the run was stopped.
    EXPECT_TRUE(doc.at("restore").at("ok").get<bool>());
    // Well under the 60 s the PRBS run was asked for, so the signal ended it early.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
}

}  // namespace
