// Every way a command can end early, as the built phylab-cli meets it: a
// reader that goes away, an output stream that refuses writes, stop signals
// pressed more than once.  Whatever happens, the PHY is put back and the
// files are written, and the exit status says what was lost.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "cli_process.h"
#include "phy/register_addresses.h"
#include "registers/register_dump.h"
#include "temp_folder.h"

using namespace phylab::testing;

namespace {

size_t lines_in(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

nlohmann::json json_file(const std::string& path) { return nlohmann::json::parse(read_file(path), nullptr, false); }

// `report 2>&1 | head -n 1`, and `report 2>&1 | tee log` with a Ctrl-C that
// ends tee and the report together: the progress and the summary go nowhere,
// yet the registers go back and the JSON file is whole.
TEST(LostStreams, AReaderThatGoesAwayCostsNeitherTheRestoreNorTheFiles) {
  struct Case {
    const char* name;
    bool interrupt;  // Ctrl-C as the reader goes
    std::function<bool(const std::string&)> reader_gone_when;
  } cases[] = {
      {"head -n 1", false, [](const std::string& out) { return lines_in(out) >= 1; }},
      {"tee ended by Ctrl-C", true, [](const std::string& out) { return out.find("PRBS in") != std::string::npos; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string json = folder.name("r.json");
    ProcessRun run{{"--sim", "report", "--only", "link,prbs", "--prbs-seconds", c.interrupt ? "60" : "1",
                    "--json-file", json},
                   "", folder.path(), nullptr, nullptr};
    run.error_into_output = true;
    bool gone = false;
    run.on_output = [&](pid_t child, const std::string& out) {
      if (gone || !c.reader_gone_when(out)) return;
      gone = true;
      if (c.interrupt) ::kill(child, SIGINT);
    };
    run.reader_gone_when = c.reader_gone_when;
    const ProcessResult r = run_phylab_cli(run);
    ASSERT_TRUE(gone) << r.out;
    EXPECT_EQ(r.end_signal, 0) << r.out;
    EXPECT_EQ(r.exit_code, 1) << r.out;
    const nlohmann::json doc = json_file(json);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_EQ(doc.at("stopped").get<bool>(), c.interrupt);
    EXPECT_TRUE(doc.at("restore").at("ok").get<bool>()) << doc.at("restore").dump();
  }
}

// Output that is refused outright: a report that passed, with its progress
// refused, ends with 1 (nothing else could say it); --help and --version
// into a full disk too.
TEST(LostStreams, RefusedOutputEndsWithStatus1) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    bool error_refused;  // else standard output
    std::string program = {};  // empty: phylab-cli
  } cases[] = {
      {"report, standard error full", {"--sim", "report", "--only", "identity"}, true},
      {"--help, standard output full", {"--help"}, false},
      {"--version, standard output full", {"--version"}, false},
      {"command --help, standard output full", {"report", "--help"}, false},
      {"phylab-sim --help", {"--help"}, false, PHYLAB_SIM_PROGRAM},
      {"phylab-sim --version", {"--version"}, false, PHYLAB_SIM_PROGRAM},
#ifdef PHYLAB_WINDOW_PROGRAM
      {"phylab --help", {"--help"}, false, PHYLAB_WINDOW_PROGRAM},
      {"phylab --version", {"--version"}, false, PHYLAB_WINDOW_PROGRAM},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    ProcessRun run{c.args, "", folder.path(), nullptr, nullptr};
    (c.error_refused ? run.error_file : run.output_file) = "/dev/full";
    run.program = c.program;
    const ProcessResult r = run_phylab_cli(run);
    EXPECT_EQ(r.end_signal, 0);
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    if (!c.error_refused) {
      EXPECT_NE(r.err.find(": cannot write to standard output"), std::string::npos) << r.err;
    }
  }
}

// Output paths that would destroy data or fail after the run are refused
// before anything connects (exit 2), naming the option, and every file is
// left as it was.
TEST(OutputPaths, CollisionsReadOnlyFilesAndNamesThatCannotBeCreatedAreRefusedUpFront) {
  namespace fs = std::filesystem;
  TempFolder folder;
  const std::string limits = folder.write("lim.txt", "prbs_errors_max = 0\n");
  const std::string existing = folder.write("r.json", "{\"kept\": true}\n");
  const std::string read_only = folder.write("ro.json", "{\"kept\": true}\n");
  ::chmod(read_only.c_str(), 0444);
  fs::create_symlink(limits, folder.name("to-lim.txt"));
  fs::create_symlink("r.json", folder.name("to-r.json"));
  fs::create_symlink("new.json", folder.name("to-new.json"));
  fs::create_hard_link(existing, folder.name("hard.json"));
  fs::create_symlink(folder.name("no/such/folder/x.json"), folder.name("dangling.json"));
  fs::create_directory(folder.name("sub"));
  const std::string cd = folder.path().string() + "/";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error_part;
  } cases[] = {
      {"html over the limits file", {"report", "--limits", limits, "--html", limits}, "is the file --limits reads"},
      {"json through a link to the limits file",
       {"report", "--limits", limits, "--json-file", cd + "to-lim.txt"},
       "is the file --limits reads"},
      {"json and html by two spellings", {"report", "--json-file", cd + "./new.json", "--html", cd + "new.json"},
       "are the same file"},
      {"json through a link to the html file", {"report", "--json-file", cd + "to-r.json", "--html", existing},
       "are the same file"},
      {"a link to a file not made yet", {"report", "--json-file", cd + "to-new.json", "--html", cd + "new.json"},
       "are the same file"},
      {"a hard link", {"report", "--json-file", existing, "--html", cd + "hard.json"}, "are the same file"},
      {"read-only json", {"report", "--json-file", read_only}, "the file is read-only"},
      {"read-only dump file", {"registers", "save", read_only}, "the file is read-only"},
      {"dangling link", {"report", "--json-file", cd + "dangling.json"}, "there is no folder"},
      {"a folder", {"report", "--html", cd + "sub"}, "that is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args{"--sim"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const ProcessResult r = run_phylab_cli({args, "", folder.path(), nullptr, nullptr});
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_NE(r.err.find(c.error_part), std::string::npos) << r.err;
    EXPECT_EQ(read_file(limits), "prbs_errors_max = 0\n");
    EXPECT_EQ(read_file(existing), "{\"kept\": true}\n");
    EXPECT_EQ(read_file(read_only), "{\"kept\": true}\n");
    EXPECT_FALSE(fs::exists(folder.name("new.json")));
  }
}

// phylab-sim as a process of its own whose chassis answers each call late,
// reached as real hardware is.
class SlowBench {
 public:
  SlowBench() : process_({"--chassis-latency", "40", "--autoneg-time", "500"}) {}
  bool ok() const { return process_.ok(); }
  // True once PHYSTS says the link is up, within 15 s.
  bool wait_for_link(const TempFolder& folder) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      const ProcessResult r =
          run_phylab_cli({args({"registers", "read", "PHYSTS", "--json"}), "", folder.path(), nullptr, nullptr});
      const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
      if (!doc.is_discarded() && (doc.at("register").at("value").get<int>() & phylab::regs::kPhystsLink)) return true;
    }
    return false;
  }
  const std::string& error() const { return process_.error(); }
  // phylab-cli's arguments for this bench, then `args`.
  std::vector<std::string> args(std::vector<std::string> command) const {
    std::vector<std::string> all{"--port", process_.serial_path(), "--chassis", process_.chassis(), "--smartbits-lib",
                                 SMARTBITS_SIM_LIBRARY};
    all.insert(all.end(), command.begin(), command.end());
    return all;
  }
  // The PHY's direct registers, through a `registers save` of their own.
  phylab::RegisterDump registers(const TempFolder& folder, const std::string& name) const {
    const std::string file = folder.name(name);
    const ProcessResult r = run_phylab_cli({args({"registers", "save", file}), "", folder.path(), nullptr, nullptr});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    return phylab::parse_dump_file(read_file(file)).dump;
  }

 private:
  BenchProcess process_;
};

// The registers a restore writes whose saved bits differ between two dumps
// (their addresses).
std::string saved_bits_changed(const phylab::RegisterDump& before, const phylab::RegisterDump& after) {
  const std::vector<uint16_t>& restored = phylab::restore_order();
  std::string changed;
  for (const phylab::DumpEntry& b : before) {
    if (std::find(restored.begin(), restored.end(), b.address) == restored.end()) continue;
    for (const phylab::DumpEntry& a : after) {
      if (a.address != b.address) continue;
      const uint16_t mask = phylab::saved_bits(b.address);
      if (!a.value || !b.value || (*a.value & mask) != (*b.value & mask))
        changed += std::to_string(b.address) + " ";
    }
  }
  return changed;
}

// A second stop while the report puts the PHY back (on a chassis that
// answers late, so the restore takes a while): the restore still finishes,
// the files are written and the status is a stop's, with the PRBS registers
// the report changed read back as they were.  A third one ends the program
// at once with a status of its own that says the PHY was not put back.
TEST(StopSignals, ASecondStopDuringTheRestoreFinishesItAndAThirdEndsAtOnce) {
  struct Case {
    const char* name;
    std::vector<int> during_restore;  // after a first SIGINT in PRBS, once the restore began
    int exit_code;
  } cases[] = {
      {"Ctrl-C twice", {SIGINT}, 130},
      {"Ctrl-C, then SIGTERM", {SIGTERM}, 130},
      {"three times", {SIGHUP, SIGINT}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SlowBench bench;
    ASSERT_TRUE(bench.ok()) << bench.error();
    TempFolder folder;
    ASSERT_TRUE(bench.wait_for_link(folder));
    const phylab::RegisterDump before = bench.registers(folder, "before.txt");
    const std::string json = folder.name("r.json");
    ProcessRun run{bench.args({"report", "--only", "prbs", "--prbs-seconds", "60", "--json-file", json}), "",
                   folder.path(), nullptr, nullptr};
    run.error_into_output = true;
    bool stopped = false, stopped_again = false;
    run.on_output = [&](pid_t child, const std::string& out) {
      if (!stopped && out.find("PRBS in") != std::string::npos) {
        stopped = true;
        ::kill(child, SIGINT);
      }
      if (stopped && !stopped_again && out.find("putting the PHY's registers back") != std::string::npos) {
        stopped_again = true;
        for (int signal_number : c.during_restore) ::kill(child, signal_number);
      }
    };
    const ProcessResult r = run_phylab_cli(run);
    ASSERT_TRUE(stopped_again) << r.out;
    EXPECT_EQ(r.end_signal, 0) << r.out;
    EXPECT_EQ(r.exit_code, c.exit_code) << r.out;
    if (c.exit_code == 5) {
      EXPECT_NE(r.out.find("the PHY is NOT as found"), std::string::npos) << r.out;
      continue;
    }
    EXPECT_EQ(saved_bits_changed(before, bench.registers(folder, "after.txt")), "");
    const nlohmann::json doc = json_file(json);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_TRUE(doc.at("stopped").get<bool>());
    EXPECT_TRUE(doc.at("restore").at("ok").get<bool>()) << doc.at("restore").dump();
  }
}

// Text from the user reaches a terminal with its control characters escaped,
// whichever program writes it: a script's echo line on standard output (its
// output file keeps the text as it is), and phylab-sim's and the window
// program's messages that quote an option.
TEST(TerminalOutput, ControlCharactersOfUserTextAreEscapedInEveryProgram) {
  TempFolder folder;
  const std::string script = folder.write("echo.txt", "echo \x1b]0;pwned\x07hi \xC2\x9B" "2J\r\n");
  const std::string output = folder.name("out.txt");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string program = {};  // empty: phylab-cli
  } cases[] = {
      {"an echo line", {"--sim", "run", script, "--output", output}},
      {"phylab-sim quoting an option", {"--cable-length", "\x1b]0;pwned\x07"}, PHYLAB_SIM_PROGRAM},
#ifdef PHYLAB_WINDOW_PROGRAM
      {"phylab quoting an option", {"--\x1b]0;pwned\x07"}, PHYLAB_WINDOW_PROGRAM},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProcessRun run{c.args, "", folder.path(), nullptr, nullptr};
    run.program = c.program;
    const ProcessResult r = run_phylab_cli(run);
    const std::string shown = r.out + r.err;
    EXPECT_EQ(shown.find('\x1b'), std::string::npos) << shown;
    EXPECT_EQ(shown.find('\x07'), std::string::npos) << shown;
    EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos) << shown;
    EXPECT_NE(shown.find("\\x1B]0;pwned\\x07"), std::string::npos) << shown;
  }
  EXPECT_EQ(read_file(output), "\x1b]0;pwned\x07hi \xC2\x9B" "2J\r\n");
}

// Ctrl-C in the middle of a summary refresh on a chassis that answers each
// call 100 ms late: the reads the stop cut short are said to be stopped,
// never "the PHY did not answer", and a watch the user ended ends with 0.
TEST(StopSignals, ReadsAStopCutShortAreStoppedAndAnEndedWatchIsNoFailure) {
  TempFolder folder;
  std::thread interrupter;
  ProcessRun run{{"--sim", "--chassis-latency", "100", "summary", "--watch", "0.1"}, "", folder.path(), nullptr,
                 nullptr};
  run.on_output = [&interrupter](pid_t child, const std::string&) {
    if (interrupter.joinable()) return;
    // A refresh takes about a second: this lands inside the next one.
    interrupter = std::thread([child] {
      std::this_thread::sleep_for(std::chrono::milliseconds(400));
      ::kill(child, SIGINT);
    });
  };
  const ProcessResult r = run_phylab_cli(run);
  ASSERT_TRUE(interrupter.joinable()) << r.err;
  interrupter.join();
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.err.find("did not answer"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("phylab-cli: stopped; "), std::string::npos) << r.err;
}

// Nothing waits without a limit: a FIFO nobody reads as run's output file
// and the master side of a pseudo-terminal as the board's port are refused
// at once, not waited on past the first Ctrl-C.
TEST(StopSignals, OpensThatCouldWaitForeverAreRefusedAtOnce) {
  TempFolder folder;
  const std::string script = folder.write("s.txt", "rt 2\r\n");
  const std::string fifo = folder.name("fifo");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* error_part;
  } cases[] = {
      {"FIFO as run --output", {"--sim", "run", script, "--output", fifo}, "a FIFO (named pipe) that no program reads"},
      {"pseudo-terminal master as --port", {"--port", "/dev/ptmx", "shell", "rd 2"},
       "cannot open the board's serial port /dev/ptmx"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const ProcessResult r = run_phylab_cli({c.args, "", folder.path(), nullptr, nullptr});
    EXPECT_EQ(r.exit_code, 1) << r.out << r.err;
    EXPECT_NE((r.out + r.err).find(c.error_part), std::string::npos) << r.out << r.err;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  }
}

}  // namespace
