// The built phylab-cli, run as a child process: against its own simulated
// bench (--sim), against a bench started here as if it were real hardware
// (--port, --chassis), and with bad command lines.
#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "case_name.h"
#include "sim/bench/bench.h"
#include "cli_process.h"
#include "session/sim_session.h"

namespace phylab::testing {
namespace {

namespace fs = std::filesystem;

// Restarts the search one past each match, so overlapping matches count too: "aa" in "aaa" gives
// 2.
size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Each test gets a fresh TempFolder, and the child's data home points inside it, so any per-user
// files the program writes land in data_folder() and vanish with the test.
class CliProgram : public ::testing::Test {
 protected:
  // input is fed to the child's standard input; the two trailing nulls leave out the watcher that
  // the interrupt test passes to see output while the child runs.
  ProcessResult cli(std::vector<std::string> args, std::string input = "") {
    return run_phylab_cli(ProcessRun{std::move(args), std::move(input), data_home(), nullptr, nullptr});
  }
  // data_home is handed to the child as its data home; the program's own folder under it is
  // data_folder(), which --help is expected to print.
  fs::path data_home() const { return temp.path() / "data"; }
  fs::path data_folder() const { return data_home() / "phylab"; }

  TempFolder temp;
};

TEST_F(CliProgram, RunPrintsTheTranscriptAndWritesTheOutputFile) {
  // CR LF line ends throughout, a trailing // comment, a two-pass loop and one unknown command.
  const std::string script = temp.write("check.txt",
                                        "rd 2\r\n"
                                        "rt 3  // the TS core\r\n"
                                        "echo checked\r\n"
                                        "loop 2\r\n"
                                        "rt 2\r\n"
                                        "endloop\r\n"
                                        "bogus 1\r\n");
  const std::string output = (temp.path() / "out.txt").string();
  const ProcessResult r = cli({"--sim", "run", script, "--output", output});

  // The unknown command alone makes the exit 1, although the other lines ran.
  EXPECT_EQ(r.exit_code, 1);  // the script error
  EXPECT_EQ(r.err, "phylab-cli: the script hit 1 script error\n");
  // Standard output opens with the RunScript line, echoes each command in angle brackets with its
  // reply, omits the comment, and shows the loop body once per pass.
  EXPECT_EQ(r.out,
            "RunScript \"" + script +
                "\"\n"
                "<rd 2> = 2000\n"
                "<rt 3> = 5D11\n"
                "checked\n"
                "<rt 2> = 2000\n"
                "<rt 2> = 2000\n"
                "Script Error: <bogus 1>\n");
  // The output file holds the same lines without the RunScript header, each ended by CR LF.
  EXPECT_EQ(read_file(output),
            "<rd 2> = 2000\r\n<rt 3> = 5D11\r\nchecked\r\n<rt 2> = 2000\r\n<rt 2> = 2000\r\nScript Error: <bogus 1>\r\n");
  // The loop body went to the per-user data folder.
  EXPECT_TRUE(fs::exists(data_folder() / "OrlinLoopScript.txt"));
}

// A run ends with 1 when its script hit a script error.  A file with LF
// line ends is one line: its error is followed by how to run it, and
// run --lf runs it line by line.
TEST_F(CliProgram, RunEndsWith1OnScriptErrorsAndRunsLfFilesWithLf) {
  const std::string crlf = temp.write("crlf.txt", "rt 2\r\nbogus\r\nrt 3\r\nnope 1 2\r\n");
  const std::string lf = temp.write("lf.txt", "rt 2\n// the TS core's ID\nrt 3\n");
  // Endloop is capitalised, so it does not close the loop.
  const std::string open_loop = temp.write("open_loop.txt", "loop 2\r\nrt 2\r\nEndloop\r\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int exit_code;
    // out excludes the RunScript header, which the loop below adds back.
    std::string out;  // after the RunScript line
    std::string err;
  };
  // The note follows the error on standard output when a file has LF line ends and --lf was not
  // given.
  const std::string note = "Note: " + lf +
                           " has LF line ends; a script line ends at CR LF or CR, so its lines ran together. "
                           "Run it with: phylab-cli run --lf " + lf + "\n";
  // --lf on a CR LF file gives the same results as without it, since its lines split as before;
  // only the LF file changes, exiting 0 once --lf is given.
  const Case cases[] = {
      {"two script errors", {"--sim", "run", crlf}, 1,
       "<rt 2> = 2000\nScript Error: <bogus>\n<rt 3> = 5D11\nScript Error: <nope 1 2>\n",
       "phylab-cli: the script hit 2 script errors\n"},
      {"an LF file", {"--sim", "run", lf}, 1, "Script Error: <rt 2\\n>\n" + note,
       "phylab-cli: the script hit 1 script error\n"},
      {"an LF file with --lf", {"--sim", "run", "--lf", lf}, 0, "<rt 2> = 2000\n<rt 3> = 5D11\n", ""},
      {"a loop without endloop", {"--sim", "run", open_loop}, 1,
       "Script Error: <loop 2 on line 1 of " + open_loop +
           " has no endloop before the end of the file; its lines did not run (line 3 does not end it: a loop ends "
           "at a line holding endloop in lower case)>\n",
       "phylab-cli: the script hit 1 script error\n"},
      {"a CR LF file with --lf", {"--sim", "run", crlf, "--lf"}, 1,
       "<rt 2> = 2000\nScript Error: <bogus>\n<rt 3> = 5D11\nScript Error: <nope 1 2>\n",
       "phylab-cli: the script hit 2 script errors\n"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = cli(c.args);
    // The script is the third argument unless --lf comes before it; an --lf after the script
    // leaves the script at the third position.
    const std::string script = c.args[2] == "--lf" ? c.args[3] : c.args[2];
    EXPECT_EQ(r.exit_code, c.exit_code) << c.name;
    EXPECT_EQ(r.out, "RunScript \"" + script + "\"\n" + c.out) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(CliProgram, ShellAnswersEachLineInOrder) {
  // The TS core is written on its own: the DUT's ANAR keeps its value.
  const ProcessResult r = cli({"--sim", "shell", "rd 1", "RD  1", "wt 4 61", "rt 4", "rd 4", "nope"});
  // A badly formed or unknown shell line is answered in the output but leaves the exit code 0,
  // unlike a script error in run.
  EXPECT_EQ(r.exit_code, 0);
  // wt 4 61 prints nothing, so only five replies come from the six lines.
  EXPECT_EQ(r.out, "7949\nWrong command format\n61\n1E1\nCommand not found\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(CliProgram, ReplTypesStandardInputUntilExit) {
  // The input mixes LF and CR LF, a blank line and an exit padded with spaces; the blank line and
  // the write give no output, and rd 3 after exit never runs.
  const ProcessResult r = cli({"--sim", "repl"}, "rd 2\nwt 4 21\r\n\nrt 4\n exit \nrd 3\n");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, "2000\n21\n");
}

TEST_F(CliProgram, UsbErrorsGoToStandardError) {
  const std::string script = temp.write("burst.txt", "rburst 10 2\r\nrt 2\r\n");
  // With --usb-devices 0 the burst cannot open USB; its message goes to standard error, and the
  // script still goes on to rt 2.
  const ProcessResult r = cli({"--sim", "--usb-devices", "0", "run", script});
  EXPECT_EQ(r.exit_code, 1);  // the burst failed
  EXPECT_EQ(r.out, "RunScript \"" + script + "\"\n<rt 2> = 2000\n");
  EXPECT_NE(r.err.find("USB: Could't open USB"), std::string::npos) << r.err;
}

TEST_F(CliProgram, HelpNamesTheFilesAndTheBenchOptions) {
  const ProcessResult r = cli({"--help"});
  EXPECT_EQ(r.exit_code, 0);
  // The help text must name both per-user files, both forms of the data folder, two bench options
  // and the exit status section.
  for (const char* part : {"OrlinLoopScript.txt", "SMBControlLog.txt", "$XDG_DATA_HOME/phylab",
                           "~/.local/share/phylab", "--cable-length", "--partner", "Exit status"}) {
    EXPECT_NE(r.out.find(part), std::string::npos) << part;
  }
  // The folder this run would use.
  EXPECT_NE(r.out.find(data_folder().string()), std::string::npos);
}

TEST_F(CliProgram, UsageErrorsExitWith2) {
  const ProcessResult unknown = cli({"--sim", "frobnicate"});
  // A usage error exits 2 and writes nothing to standard output.
  EXPECT_EQ(unknown.exit_code, 2);
  EXPECT_EQ(unknown.out, "");
  EXPECT_NE(unknown.err.find("unknown command 'frobnicate'"), std::string::npos) << unknown.err;
  // The message also points to --help.
  EXPECT_NE(unknown.err.find("--help"), std::string::npos) << unknown.err;

  // A script file that does not exist is a usage error too, exit 2, rather than a failed run.
  const ProcessResult missing = cli({"--sim", "run", (temp.path() / "missing.txt").string()});
  EXPECT_EQ(missing.exit_code, 2);
  EXPECT_NE(missing.err.find("no script file"), std::string::npos) << missing.err;
}

TEST_F(CliProgram, UnreachablePortExitsWith1) {
  const ProcessResult r = cli({"--port", "/nonexistent", "shell", "rd 1"});
  // A port that cannot be opened is a run failure, exit 1, and the message names the port and the
  // --port option.
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot open the board's serial port /nonexistent"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("--port DEVICE"), std::string::npos) << r.err;
}

TEST_F(CliProgram, InterruptStopsTheRunningScript) {
  // Without the stop request the loop would run for minutes.
  const std::string script = temp.write("long.txt",
                                        "rt 2\r\n"
                                        "loop 30000\r\n"
                                        "delay 5\r\n"
                                        "endloop\r\n"
                                        "rt 3\r\n");
  // sent makes sure only one SIGINT goes out, although the watcher is called again as more output
  // arrives.
  bool sent = false;
  const ProcessResult r = run_phylab_cli(ProcessRun{
      {"--sim", "run", script}, "", data_home(), [&sent](pid_t child, const std::string& out) {
        // The signal goes out once the first reply has appeared, so the child is inside the long
        // loop.
        if (!sent && out.find("<rt 2> = 2000\n") != std::string::npos) {
          ::kill(child, SIGINT);
          sent = true;
        }
      }, nullptr});
  // Without this the remaining checks would say nothing about an interrupt.
  ASSERT_TRUE(sent);
  // 130 is 128 plus the number of SIGINT, the usual exit status of a run stopped by that signal.
  EXPECT_EQ(r.exit_code, 130);
  // The line after the loop never ran.
  EXPECT_EQ(r.out.find("<rt 3>"), std::string::npos) << r.out;
}

// Real-hardware options, pointed at a bench started in this test.
class CliOnHardware : public CliProgram {
 protected:
  void SetUp() override {
    std::string error;
    // Each test starts its own bench and fails at once with the bench's message if it cannot.
    ASSERT_TRUE(bench.start(&error)) << error;
  }
  // The address uses the port that the started bench reports, not the value given in
  // bench_options.
  std::string chassis() { return "127.0.0.1:" + std::to_string(bench.chassis_port()); }
  std::vector<std::string> hardware_args() {
    // Options and values alternate at even and odd positions, which the replacement loop in
    // CliConnectionFailures relies on.
    return {"--port", bench.serial_path(), "--chassis", chassis(), "--smartbits-lib", sim_library_path()};
  }
  static sim::BenchOptions bench_options() {
    sim::BenchOptions o;
    o.chassis_port = 0;
    return o;
  }
  // Built from bench_options when the fixture is constructed and started in SetUp.
  sim::Bench bench{bench_options()};
};

TEST_F(CliOnHardware, ChassisCarriesRdAndWdWithoutItTheBoardDoes) {
  // The chassis refuses MII reads but takes writes: that tells the paths apart.
  bench.set_chassis_refusal("HTReadMII", -28);
  std::vector<std::string> args = hardware_args();
  args.insert(args.end(), {"shell", "wd 4 61", "rd 4"});
  const ProcessResult chassis_path = cli(args);
  // The refused read alone makes the exit 1.
  ASSERT_EQ(chassis_path.exit_code, 1) << chassis_path.err;  // the refused read
  // The failure summary on standard error counts the one refused chassis call.
  EXPECT_NE(chassis_path.err.find("failed accesses: 1 chassis call"), std::string::npos) << chassis_path.err;
  // A failed 16-bit read is printed as FFFF.
  EXPECT_EQ(chassis_path.out, "FFFF\n");  // a failed 16-bit read
  // The write went through the chassis and reached the DUT.
  EXPECT_EQ(bench.dut().read(4), 0x61);
  // The chassis log in the data folder records the refusal code that was set.
  EXPECT_NE(read_file(data_folder() / "SMBControlLog.txt").find("Number: -28"), std::string::npos);

  // Without --chassis the read goes over the serial port, and it returns the value the chassis
  // wrote.
  const ProcessResult board_path = cli({"--port", bench.serial_path(), "shell", "rd 4"});
  EXPECT_EQ(board_path.exit_code, 0) << board_path.err;
  EXPECT_EQ(board_path.out, "61\n");
}

struct ConnectionCase {
  const char* name;
  // Option and value pairs; each pair replaces the value of a hardware option of that name or, if
  // there is none, is appended.
  std::vector<std::string> extra;  // replaces the matching hardware option
  std::string error_part;
};

void PrintTo(const ConnectionCase& c, std::ostream* os) { *os << c.name; }

class CliConnectionFailures : public CliOnHardware, public ::testing::WithParamInterface<ConnectionCase> {};

TEST_P(CliConnectionFailures, ExitWith1AndSayWhy) {
  std::vector<std::string> args = hardware_args();
  const ConnectionCase& c = GetParam();
  // Walks the pairs; a trailing element without a value is ignored.
  for (size_t i = 0; i + 1 < c.extra.size(); i += 2) {
    bool replaced = false;
    // Only even positions are compared, so a value that matches an option name is never taken for
    // one.
    for (size_t j = 0; j + 1 < args.size(); j += 2) {
      if (args[j] == c.extra[i]) {
        args[j + 1] = c.extra[i + 1];
        replaced = true;
      }
    }
    if (!replaced) args.insert(args.end(), {c.extra[i], c.extra[i + 1]});
  }
  args.insert(args.end(), {"shell", "rd 1"});
  const ProcessResult r = cli(args);
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(c.error_part), std::string::npos) << r.err;
  // The reason must be printed exactly once, not repeated by each layer the failure passes
  // through.
  EXPECT_EQ(count_of(r.err, c.error_part), 1u) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliConnectionFailures,
    ::testing::Values(
        ConnectionCase{"NoChassisLibrary",
                       {"--smartbits-lib", "/nonexistent/libsmartbits.so"},
                       "Cannot load the chassis library \"/nonexistent/libsmartbits.so\""},
        ConnectionCase{"NoChassisAtTheAddress", {"--chassis", "127.0.0.1:1"}, "cannot link to the chassis at 127.0.0.1:1"},
        ConnectionCase{"NoPhyOnTheSlot", {"--slot", "2"}, "no PHY answers"}),
    phylab::testing::CaseName());

TEST_F(CliProgram, ExamplesRunWithoutScriptErrors) {
  int examples = 0;
  // Every .txt file in the examples folder is checked and run; other files are skipped.
  for (const fs::directory_entry& entry : fs::directory_iterator(PHYLAB_EXAMPLES_FOLDER)) {
    if (entry.path().extension() != ".txt") continue;
    ++examples;
    SCOPED_TRACE(entry.path().filename().string());
    // The engine ends a line at CR LF only: a lone LF would glue lines together.
    const std::string text = read_file(entry.path());
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
      // at > 0 keeps text[at - 1] inside the string when the file starts with an LF.
      ASSERT_TRUE(at > 0 && text[at - 1] == '\r') << "lone LF at byte " << at;
    }
    // Runs each example on the simulated bench; any script error, any text on standard error or a
    // nonzero exit fails that example.
    const ProcessResult r = cli({"--sim", "run", entry.path().string()});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.find("Script Error"), std::string::npos) << r.out;
  }
  // Fails the test if the folder held no .txt example, so the loop cannot pass without checking
  // anything.
  EXPECT_GT(examples, 0);
}

}  // namespace
}  // namespace phylab::testing
