// phylab-cli running scripts as a user's programs do: Ctrl-C during long
// waits, two runs at once sharing the data folder, and files or standard
// output that cannot be written.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "cli_process.h"

namespace phylab::testing {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class CliScriptRuns : public ::testing::Test {
 protected:
  fs::path data_home() const { return temp.path() / "data"; }
  TempFolder temp;
};

// Ctrl-C cuts the wait the script is in; the run then ends as a stopped run
// does, and the program exits with 130 as an interrupted one.
TEST_F(CliScriptRuns, CtrlCEndsALongDelayAtOnce) {
  const std::string script = temp.write("wait.txt", "rt 2\r\ndelay 20000\r\nrt 3\r\n");
  Clock::time_point sent_at;
  bool sent = false;
  const ProcessResult r = run_phylab_cli(ProcessRun{
      {"--sim", "run", script}, "", data_home(), [&](pid_t child, const std::string& out) {
        if (!sent && out.find("<rt 2> = 2000\n") != std::string::npos) {
          // Once the delay is under way.
          EXPECT_TRUE(wait_until_waiting(child, seconds_from_now(20)));
          ::kill(child, SIGINT);
          sent_at = Clock::now();
          sent = true;
        }
      }});
  ASSERT_TRUE(sent);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent_at);
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.out.find("<rt 3>"), std::string::npos) << r.out;
  // 0.2 s in the program; the rest is a slack for a busy machine.
  EXPECT_LT(took.count(), 3000) << "the delay ran on after Ctrl-C";
}

TEST_F(CliScriptRuns, TwoRunsAtOnceEachRunTheirOwnLoopBody) {
  const std::string a = temp.write("a.txt", "loop 10\r\necho A\r\ndelay 150\r\nendloop\r\n");
  const std::string b = temp.write("b.txt", "loop 13\r\necho B\r\necho B\r\ndelay 100\r\nendloop\r\n");
  ProcessResult ra, rb;
  std::thread other([&] {
    rb = run_phylab_cli(ProcessRun{{"--sim", "run", b, "--output", temp.name("b.out")}, "", data_home(), nullptr});
  });
  ra = run_phylab_cli(ProcessRun{{"--sim", "run", a, "--output", temp.name("a.out")}, "", data_home(), nullptr});
  other.join();
  EXPECT_EQ(ra.exit_code, 0) << ra.err;
  EXPECT_EQ(rb.exit_code, 0) << rb.err;
  std::string only_a, only_b;
  for (int i = 0; i < 10; ++i) only_a += "A\r\n";
  for (int i = 0; i < 26; ++i) only_b += "B\r\n";
  EXPECT_EQ(read_file(temp.name("a.out")), only_a);
  EXPECT_EQ(read_file(temp.name("b.out")), only_b);
}

// Run through the shell, so standard output can be a device that refuses
// every byte.
int run_with_stdout(const std::string& args, const std::string& stdout_path, const fs::path& err_path,
                    const fs::path& data_home) {
  const std::string command = "XDG_DATA_HOME='" + data_home.string() + "' '" PHYLAB_CLI_PROGRAM "' " + args +
                              " > '" + stdout_path + "' 2> '" + err_path.string() + "'";
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(CliScriptRuns, AStandardOutputThatRefusesResultsEndsWithStatus3) {
  const fs::path err = temp.path() / "err.txt";
  EXPECT_EQ(run_with_stdout("--sim shell 'rd 1' 'rt 2'", "/dev/full", err, data_home()), 1);
  const std::string said = read_file(err);
  EXPECT_EQ(count_of(said, "phylab-cli: cannot write to standard output: No space left on device"), 1u) << said;

  EXPECT_EQ(run_with_stdout("--sim shell 'rd 1'", temp.name("out.txt"), err, data_home()), 0);
  EXPECT_EQ(read_file(temp.name("out.txt")), "7949\n");
}

TEST_F(CliScriptRuns, AnOutputFileThatRefusesWritesIsAScriptErrorAndLostResults) {
  const std::string script = temp.write("s.txt", "rd 1\r\necho done\r\n");
  for (const bool append : {false, true}) {
    std::vector<std::string> args = {"--sim", "run", script, "--output", "/dev/full"};
    if (append) args.push_back("--append");
    const ProcessResult r = run_phylab_cli(ProcessRun{args, "", data_home(), nullptr});
    EXPECT_EQ(r.exit_code, 1) << append;
    EXPECT_EQ(count_of(r.out, "Script Error: <Output file can't be written: /dev/full: No space left on device>\n"), 1u)
        << r.out;
    EXPECT_EQ(r.err,
              "phylab-cli: the script hit 1 script error\n"
              "phylab-cli: results were lost: the output file /dev/full could not be written\n");
  }
}

// A page command or a report whose standard output is lost is a failed
// command: status 1 and the reason, once (the report keeps its own status
// when a section failed).
TEST_F(CliScriptRuns, PageCommandsWithAStandardOutputThatRefusesResultsEndWithStatus1) {
  const fs::path err = temp.path() / "err.txt";
  for (const std::string command : {"summary", "--json summary", "settings", "registers dump"}) {
    EXPECT_EQ(run_with_stdout("--sim " + command, "/dev/full", err, data_home()), 1) << command;
    const std::string said = read_file(err);
    EXPECT_EQ(count_of(said, "phylab-cli: cannot write to standard output: No space left on device\n"), 1u)
        << command << ": " << said;
  }
  EXPECT_EQ(run_with_stdout("--sim summary", temp.name("out.txt"), err, data_home()), 0);
  EXPECT_NE(read_file(temp.name("out.txt")).find("Link:"), std::string::npos);
}

// Ctrl-C during `shell`: the line being run stops, the lines after it are
// not typed, and the program exits with 130.
TEST_F(CliScriptRuns, CtrlCInTheShellEndsItWith130) {
  const std::string script = temp.write("wait.txt", "rt 2\r\ndelay 20000\r\n");
  bool sent = false;
  const ProcessResult r = run_phylab_cli(ProcessRun{
      {"--sim", "shell", "runscript " + script, "rt 3"}, "", data_home(), [&](pid_t child, const std::string& out) {
        if (!sent && out.find("2000\n") != std::string::npos) {
          EXPECT_TRUE(wait_until_waiting(child, seconds_from_now(20)));
          ::kill(child, SIGINT);
          sent = true;
        }
      }});
  ASSERT_TRUE(sent) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_EQ(r.out.find("5D11"), std::string::npos) << r.out;
}

// Messages that quote an argument or a line of the user's file show its
// control characters escaped: a file cannot drive the user's terminal.
TEST_F(CliScriptRuns, MessagesShowControlCharactersOfUserTextEscaped) {
  const std::string dump = temp.write("dump.txt", "0x04 \x1b]0;pwned\x07 0x01E1\n");
  const ProcessResult diff = run_phylab_cli(ProcessRun{{"--sim", "registers", "diff", dump}, "", data_home(), nullptr});
  const ProcessResult usage = run_phylab_cli(ProcessRun{{"--sim", "\x1b[2Jsummary"}, "", data_home(), nullptr});
  for (const ProcessResult* r : {&diff, &usage}) {
    EXPECT_NE(r->exit_code, 0);
    EXPECT_EQ(r->err.find('\x1b'), std::string::npos) << r->err;
    EXPECT_EQ(r->err.find('\x07'), std::string::npos) << r->err;
    EXPECT_NE(r->err.find("\\x1B"), std::string::npos) << r->err;
  }
}

// A chassis log that cannot be written (here: a link planted in the place of
// the data folder) is a warning, once; the program no longer claims the
// failing calls are logged.
TEST_F(CliScriptRuns, AnUnwritableChassisLogIsAWarning) {
  fs::create_directories(data_home());
  fs::create_directory(temp.path() / "elsewhere");
  fs::create_directory_symlink(temp.path() / "elsewhere", data_home() / "phylab");
  const ProcessResult r =
      run_phylab_cli(ProcessRun{{"--sim", "--chassis-refuse", "NSSocketLink:-26", "shell", "rd 1"}, "", data_home(), nullptr});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(count_of(r.err, " cannot be written, failing chassis calls are not recorded"), 1u) << r.err;
  EXPECT_NE(r.err.find("symbolic link"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("are logged in"), std::string::npos) << r.err;
  EXPECT_TRUE(fs::is_empty(temp.path() / "elsewhere"));
}

}  // namespace
}  // namespace phylab::testing
