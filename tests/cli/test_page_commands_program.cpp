// The page commands as the built program runs them: what they need
// connected, exit statuses, --help, and a --watch loop ended by Ctrl-C.
#include <gtest/gtest.h>

#include <signal.h>

#include <sstream>

#include "sim/bench/bench.h"
#include "cli/command_table.h"
#include "cli_process.h"
#include <nlohmann/json.hpp>
#include "session/sim_session.h"

namespace phylab::testing {
namespace {

// Runs the built program as a child process with its data folder under the test's temporary
// folder.
class PageCommandProgram : public ::testing::Test {
 protected:
  ProcessResult cli(std::vector<std::string> args) {
    return run_phylab_cli(ProcessRun{std::move(args), "", temp.path() / "data", nullptr, nullptr});
  }
  TempFolder temp;
};

TEST_F(PageCommandProgram, WithoutTheChassisAPageCommandSaysSoAndExits1) {
  // Neither --sim nor --chassis is given. Even with --port set, a page command exits 1 with
  // nothing on stdout.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"summary"}, {"--port", "/dev/null", "tdr", "--json"}, {"registers", "dump"}}) {
    SCOPED_TRACE(args.front());
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("needs the chassis: give --chassis IP"), std::string::npos) << r.err;
  }
}

TEST_F(PageCommandProgram, UsageErrorsExit2BeforeConnecting) {
  // Each of these is rejected with exit 2 and a pointer to --help, even though --sim would have
  // allowed a connection.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--sim", "loopback", "remote"},
           {"--sim", "registers", "restore", (temp.path() / "missing.txt").string()},
           {"--sim", "traffic", "start", "--length", "100"}}) {
    SCOPED_TRACE(args.at(1));
    const ProcessResult r = cli(args);
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Try 'phylab-cli --help'"), std::string::npos) << r.err;
  }
}

TEST_F(PageCommandProgram, DecodeNeedsNoConnection) {
  // Decoding works on a value given on the command line, so no connection option is needed.
  const ProcessResult r = cli({"registers", "decode", "PHYSCR", "0x6108", "--json"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json parsed = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  const nlohmann::json& reg = parsed.at("register");
  EXPECT_EQ(reg.at("name").get<std::string>(), "PHYSCR");
  bool modes = false;
  for (const nlohmann::json& f : reg.at("fields")) {
    if (f.at("name").get<std::string>() == "PS Modes") {
      modes = true;
      EXPECT_EQ(f.at("bits").get<std::string>(), "13:12");
      // 0x6108 shifted right 12 is 6, and its low two bits give 2 for bits 13:12.
      EXPECT_EQ(f.at("value").get<double>(), 2);
    }
  }
  EXPECT_TRUE(modes);
}

TEST_F(PageCommandProgram, HelpListsEveryCommand) {
  const ProcessResult r = cli({"--help"});
  ASSERT_EQ(r.exit_code, 0);
  // Every command's usage string must appear in the help text.
  for (const cli::CommandSpec& command : cli::command_table()) {
    EXPECT_NE(r.out.find(std::string(command.usage)), std::string::npos) << command.name;
  }
  EXPECT_NE(r.out.find("--json"), std::string::npos);
  EXPECT_NE(r.out.find("docs/cli-json.md"), std::string::npos);
}

TEST_F(PageCommandProgram, WatchPrintsOneDocumentALineUntilCtrlC) {
  bool sent = false;
  const ProcessResult r = run_phylab_cli(ProcessRun{
      {"--sim", "--json", "prbs", "status", "--watch", "0.2"}, "", temp.path() / "data",
      [&sent](pid_t child, const std::string& out) {
        size_t lines = 0;
        for (char c : out) lines += c == '\n';
        if (!sent && lines >= 3) {
          ::kill(child, SIGINT);
          sent = true;
        }
      },
      nullptr});
  ASSERT_TRUE(sent);
  // Ending the watch with Ctrl-C is a normal exit with status 0.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  std::istringstream lines(r.out);
  int documents = 0;
  // Each line must be a complete JSON document with a time stamp.
  for (std::string line; std::getline(lines, line); ++documents) {
    const nlohmann::json parsed = nlohmann::json::parse(line, nullptr, false);
    ASSERT_FALSE(parsed.is_discarded()) << "\n" << line;
    EXPECT_EQ(parsed.at("command").get<std::string>(), "prbs status");
    EXPECT_TRUE(parsed.at("time").is_string());
  }
  EXPECT_GE(documents, 3);
}

// A chassis given by address (no --sim, no --port): the board is not needed.
TEST_F(PageCommandProgram, RealChassisPathWithoutTheBoard) {
  sim::BenchOptions options;
  // Port 0 lets the bench pick a port. The address passed below uses the port the bench reports
  // after it starts.
  options.chassis_port = 0;
  sim::Bench bench(options);
  std::string error;
  ASSERT_TRUE(bench.start(&error)) << error;
  const ProcessResult r = cli({"--chassis", "127.0.0.1:" + std::to_string(bench.chassis_port()), "--smartbits-lib",
                               sim_library_path(), "registers", "read", "PHYIDR2"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // The first line of output is the address, name and value of the register.
  EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "0x03 PHYIDR2 0x5D11");
  EXPECT_EQ(r.err, "");
}

}  // namespace
}  // namespace phylab::testing
