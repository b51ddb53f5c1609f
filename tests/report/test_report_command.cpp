// phylab-cli report as a program: usage errors before anything connects,
// the summary, progress and files of a failing report, and Ctrl-C.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "cli_process.h"
#include "json_reader.h"
#include "temp_folder.h"

using namespace phylab::testing;

namespace {

TEST(ReportCommand, UsageErrorsEndWithStatus2AndSayWhy) {
  TempFolder folder;
  struct Case {
    std::vector<std::string> args;
    const char* error_part;
  } cases[] = {
      {{"--sim", "report", "--only", "link,nosuch"}, "--only: no section 'nosuch'"},
      {{"--sim", "report", "--prbs-seconds", "0"}, "--prbs-seconds: expected whole seconds from 1 to 3600, got '0'"},
      {{"--sim", "report", "--frames"}, "--frames needs a value (N)"},
      {{"--sim", "report", "--limits", folder.name("missing.txt")}, "cannot read the limits file"},
      {{"--sim", "report", "--limits", folder.write("bad.txt", "prbs_errors_max = lots\n")},
       "bad.txt: line 1: prbs_errors_max: expected a whole number"},
      {{"--sim", "report", "--json", folder.name("no/such/folder/r.json")}, "cannot write '"},
      {{"--sim", "report", "extra"}, "report takes no arguments besides its options, got 'extra'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const ProcessResult r = run_phylab_cli({c.args, "", folder.path(), {}});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find(c.error_part), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

TEST(ReportCommand, FailedSectionGivesStatus3WithSummaryProgressAndFiles) {
  TempFolder folder;
  const std::string json = folder.name("r.json"), html = folder.name("r.html");
  const ProcessResult r = run_phylab_cli({{"--sim", "--partner", "10full,10half", "report", "--only", "identity,link",
                                           "--json", json, "--html", html},
                                          "",
                                          folder.path(),
                                          {}});
  EXPECT_EQ(r.exit_code, 3) << r.out << r.err;
  EXPECT_NE(r.out.find("identity       pass     PHY 0x2000 0x5D11"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("link           fail     the link runs at 10 Mb/s, below 100 Mb/s"), std::string::npos);
  EXPECT_NE(r.out.find("prbs           skipped  not chosen (--only / --skip)"), std::string::npos);
  EXPECT_NE(r.out.find("FAIL (1 section failed)"), std::string::npos);
  // Not a terminal: one progress line per step.
  EXPECT_NE(r.err.find("report: [1/4] saving the PHY's registers\n"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("report: [4/4] putting the PHY's registers back\n"), std::string::npos) << r.err;

  const JsonParse doc = parse_json(read_file(json));
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_EQ(doc.value["verdict"].string, "fail");
  EXPECT_EQ(doc.value["sections"][1]["values"]["speed_mbps"].number, 10);
  EXPECT_TRUE(doc.value["restore"]["ok"].boolean);
  EXPECT_NE(read_file(html).find("<!DOCTYPE html>"), std::string::npos);
}

TEST(ReportCommand, CtrlCStopsPutsTheRegistersBackAndEndsWith130) {
  TempFolder folder;
  const std::string json = folder.name("r.json"), out = folder.name("out.txt"), err = folder.name("err.txt");
  const std::vector<std::string> args{PHYLAB_CLI_PROGRAM, "--sim", "report", "--only", "prbs",
                                      "--prbs-seconds", "60", "--json", json};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t child = 0;
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(posix_spawn(&child, argv[0], &files, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&files);
  // Press Ctrl-C once the first 60-second PRBS run is under way.
  bool in_prbs = false;
  for (int i = 0; i < 300 && !in_prbs; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    in_prbs = read_file(err).find("PRBS in") != std::string::npos;
  }
  ::kill(child, SIGINT);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(in_prbs) << read_file(err);
  ASSERT_TRUE(WIFEXITED(status)) << read_file(err);
  EXPECT_EQ(WEXITSTATUS(status), 130) << read_file(out) << read_file(err);
  const std::string text = read_file(out);
  EXPECT_NE(text.find("prbs           skipped  stopped while it ran"), std::string::npos) << text;
  EXPECT_NE(text.find("saved before the report and put back after it"), std::string::npos);
  EXPECT_NE(text.find("stopped before the end"), std::string::npos);
  const JsonParse doc = parse_json(read_file(json));
  ASSERT_TRUE(doc.ok) << doc.error;
  EXPECT_TRUE(doc.value["stopped"].boolean);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
}

}  // namespace
