// Faults end to end: phylab-cli runs a script as a process while the bench,
// the chassis, the chassis library or the disk fails, and each case states
// what the user then sees (standard output, the messages on standard error,
// the exit status), what reached the output file and the chassis log, and
// so that nothing produced before the fault is lost.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "sim/bench/bench.h"
#include "bench_process.h"
#include "chassis_proxy.h"
#include "cli_process.h"
#include "session/sim_session.h"
#include "small_tmpfs.h"
#include "temp_folder.h"
#include "wait_until.h"

namespace phylab::testing {
namespace {

namespace fs = std::filesystem;

// Where the bench the program talks to runs.
enum class BenchAt {
  program,  // phylab-cli --sim: in the program itself
  test,     // in this test, reached as real hardware (--port, --chassis, --smartbits-lib)
  process,  // phylab-sim, a process of its own, reached the same way
};

// What happens once the script has echoed "midway" (the line after it waits,
// so the fault strikes before the next result).
// garbage_from_start is the one fault that is there before the first line.
enum class Midway { nothing, drop_chassis, garbage_chassis, garbage_from_start, kill_bench, freeze_bench };

enum class Disk { fine, data_read_only, data_full, output_read_only, output_full };

struct FaultCase {
  const char* name;
  BenchAt bench;
  // Options before the command.  {lib} is the simulated chassis library,
  // {partial} a library lacking most calls, {port} and {chassis} the bench's
  // serial device and chassis address (a garbage-answering chassis for
  // Midway::garbage_chassis).
  std::vector<std::string> options;
  Midway midway;
  Disk disk;
  std::vector<std::string> script;  // lines; CR LF is added
  // What the user sees.  In `out` and `file`, {script} is the script's path,
  // {output} the output file's, {...} any text within one line (the reason
  // the system gave) and {lines} any whole lines; in `err_parts`, {port} and {chassis} as above, {data}
  // the data folder (XDG_DATA_HOME).
  int exit_code;
  std::string out;
  std::vector<std::string> err_parts;  // each appears on standard error; none: it stays empty
  std::optional<std::string> file;     // the output file byte for byte; nullopt: it does not exist
  std::vector<std::string> log_parts;  // each appears in SMBControlLog.txt; none: no log written
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// True when `text` is `pattern` with each {...} standing for any text
// without a line break and each {lines} for any whole lines.
bool matches(const std::string& text, const std::string& pattern) {
  std::string expression;
  for (size_t at = 0; at < pattern.size();) {
    if (pattern.compare(at, 5, "{...}") == 0) {
      expression += "[^\\n]*";
      at += 5;
      continue;
    }
    if (pattern.compare(at, 7, "{lines}") == 0) {
      expression += "(?:[^\\n]*\\n)*";
      at += 7;
      continue;
    }
    const char c = pattern[at++];
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) expression += '\\';
    expression += c;
  }
  return std::regex_match(text, std::regex(expression));
}

// The script error that follows a read that failed, then the line end
// (standard output's or the file's).
std::string lost(const std::string& line, const std::string& what, const std::string& end) {
  return "Script Error: <" + line + ": the read of " + what + " failed, the value is not the register's>" + end;
}

std::string repeated(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

std::string crlf_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

class FaultMatrix : public ::testing::TestWithParam<FaultCase> {
 protected:
  static void SetUpTestSuite() {
    // A chassis that stops answering costs half a second per call, not five.
    ::setenv("PHYLAB_SMB_TIMEOUT_MS", "500", 1);
  }

  void SetUp() override {
    const FaultCase& c = GetParam();
    data_home_ = temp_.path() / "data";
    output_ = temp_.path() / "out.txt";
    if (c.disk != Disk::fine) {
      mount_ = std::make_unique<SmallTmpfs>(64 * 1024);
      PHYLAB_REQUIRE_TMPFS(*mount_);
      if (c.disk == Disk::data_read_only || c.disk == Disk::data_full) {
        fs::create_directories(mount_->path() / "phylab");
        data_home_ = mount_->path();
      } else {
        output_ = mount_->path() / "out.txt";
      }
      if (c.disk == Disk::data_read_only || c.disk == Disk::output_read_only) {
        ASSERT_TRUE(mount_->make_read_only());
      } else {
        mount_->fill();
      }
    }

    if (c.bench == BenchAt::test) {
      sim::BenchOptions options;
      options.chassis_port = 0;
      bench_ = std::make_unique<sim::Bench>(options);
      std::string error;
      ASSERT_TRUE(bench_->start(&error)) << error;
      port_ = bench_->serial_path();
      chassis_ = "127.0.0.1:" + std::to_string(bench_->chassis_port());
      if (c.midway == Midway::garbage_chassis || c.midway == Midway::garbage_from_start) {
        garbage_ = std::make_unique<GarbageChassis>(bench_->chassis_port(), c.midway == Midway::garbage_from_start);
        chassis_ = garbage_->address();
      }
    } else if (c.bench == BenchAt::process) {
      process_ = std::make_unique<BenchProcess>();
      ASSERT_TRUE(process_->ok()) << process_->error();
      port_ = process_->serial_path();
      chassis_ = process_->chassis();
    }
  }

  std::string expand(const std::string& text) const {
    std::string s = replace_all(text, "{lib}", sim_library_path());
    s = replace_all(s, "{partial}", PARTIAL_SMARTBITS_LIB);
    s = replace_all(s, "{port}", port_);
    s = replace_all(s, "{chassis}", chassis_);
    s = replace_all(s, "{script}", script_);
    s = replace_all(s, "{data}", data_home_.string());
    return replace_all(s, "{output}", output_.string());
  }

  // The fault of the case, struck once the output shows "midway".
  void strike(Midway midway) {
    switch (midway) {
      case Midway::drop_chassis: bench_->drop_chassis_connections(); break;
      case Midway::garbage_chassis: garbage_->start_garbage(); break;
      case Midway::kill_bench: process_->kill(); break;
      case Midway::freeze_bench: process_->freeze(); break;
      case Midway::nothing:
      case Midway::garbage_from_start: break;
    }
  }

  ProcessResult run() {
    const FaultCase& c = GetParam();
    script_ = temp_.write("script.txt", crlf_lines(c.script));
    std::vector<std::string> args;
    for (const std::string& option : c.options) args.push_back(expand(option));
    args.insert(args.end(), {"run", script_, "--output", output_.string()});
    bool struck = false;
    return run_phylab_cli(ProcessRun{args, "", data_home_, [&](pid_t, const std::string& out) {
                                       if (!struck && out.find("midway\n") != std::string::npos) {
                                         strike(c.midway);
                                         struck = true;
                                       }
                                     }, nullptr});
  }

  fs::path log_file() const { return data_home_ / "phylab" / "SMBControlLog.txt"; }

  TempFolder temp_;
  fs::path data_home_;
  fs::path output_;
  std::string script_;
  std::string port_;
  std::string chassis_;
  std::unique_ptr<SmallTmpfs> mount_;
  std::unique_ptr<sim::Bench> bench_;
  std::unique_ptr<GarbageChassis> garbage_;
  std::unique_ptr<BenchProcess> process_;
};

TEST_P(FaultMatrix, TheUserIsToldAndNothingIsLost) {
  const FaultCase& c = GetParam();
  const auto started = std::chrono::steady_clock::now();
  const ProcessResult r = run();
  const auto took = std::chrono::steady_clock::now() - started;
  if (process_) process_->thaw();
  // A dead board costs one reconnect, not one per access (which would be
  // minutes for the silent board's loop).
  EXPECT_LT(took, std::chrono::seconds(30));

  EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
  EXPECT_PRED2(matches, r.out, expand(c.out)) << r.err;
  if (c.err_parts.empty()) {
    EXPECT_EQ(r.err, "");
  }
  for (const std::string& part : c.err_parts)
    EXPECT_NE(r.err.find(expand(part)), std::string::npos) << part << "\nin: " << r.err;
  // A silent board is said once, however many accesses fail.
  const std::string silent = "the board does not answer";
  const size_t first = r.err.find(silent);
  if (first != std::string::npos) {
    EXPECT_EQ(r.err.find(silent, first + 1), std::string::npos) << r.err;
  }

  if (c.file) {
    EXPECT_TRUE(fs::exists(output_));
    EXPECT_PRED2(matches, read_file(output_), expand(*c.file));
  } else {
    EXPECT_FALSE(fs::exists(output_));
  }

  const std::string log = read_file(log_file());
  if (c.log_parts.empty()) {
    EXPECT_EQ(log, "");
  }
  for (const std::string& part : c.log_parts)
    EXPECT_NE(log.find(part), std::string::npos) << part << "\nin: " << log;
}

const std::vector<std::string> kBoardScript = {"rt 2", "echo midway", "rt 3", "rt 2"};
const std::vector<std::string> kChassisScript = {"rd 2", "rt 2", "echo midway", "delay 300", "rd 3", "rt 3"};

INSTANTIATE_TEST_SUITE_P(
    Cases, FaultMatrix,
    ::testing::Values(
        // --- Board serial line -------------------------------------------
        // One silent reply: the read is repeated after a reconnect; the user
        // sees nothing of it.
        FaultCase{"SerialOneReplyLost", BenchAt::program, {"--sim", "--serial-fault", "no-reply:1"}, Midway::nothing,
                  Disk::fine, kBoardScript, 0,
                  "RunScript \"{script}\"\n<rt 2> = 2000\nmidway\n<rt 3> = 5D11\n<rt 2> = 2000\n", {},
                  "<rt 2> = 2000\r\nmidway\r\n<rt 3> = 5D11\r\n<rt 2> = 2000\r\n", {}},
        // A reply a byte short or a byte too long: taken as no reply, asked
        // again after a reconnect; the user sees nothing of it.
        FaultCase{"SerialReplyShort", BenchAt::program, {"--sim", "--serial-fault", "short-reply:1"}, Midway::nothing,
                  Disk::fine, kBoardScript, 0,
                  "RunScript \"{script}\"\n<rt 2> = 2000\nmidway\n<rt 3> = 5D11\n<rt 2> = 2000\n", {},
                  "<rt 2> = 2000\r\nmidway\r\n<rt 3> = 5D11\r\n<rt 2> = 2000\r\n", {}},
        FaultCase{"SerialReplyTooLong", BenchAt::program, {"--sim", "--serial-fault", "extra:A55A:1"},
                  Midway::nothing, Disk::fine, kBoardScript, 0,
                  "RunScript \"{script}\"\n<rt 2> = 2000\nmidway\n<rt 3> = 5D11\n<rt 2> = 2000\n", {},
                  "<rt 2> = 2000\r\nmidway\r\n<rt 3> = 5D11\r\n<rt 2> = 2000\r\n", {}},
        // A reply a byte short every time: after the reconnect the read fails
        // as a lost one does (0, never the bytes that came, and a script error
        // naming it after the line, on standard output and in the file), and
        // the run ends with status 1 and the count of failed reads.
        FaultCase{"SerialReplyAlwaysShort", BenchAt::program, {"--sim", "--serial-fault", "short-reply"},
                  Midway::nothing, Disk::fine, kBoardScript, 1,
                  "RunScript \"{script}\"\n<rt 2> = 0\n" + lost("rt 2", "TS register 2", "\n") + "midway\n<rt 3> = 0\n" +
                      lost("rt 3", "TS register 3", "\n") + "<rt 2> = 0\n" + lost("rt 2", "TS register 2", "\n"),
                  {"the board does not answer on /dev/", "phylab-cli: failed accesses: 3 board reads\n"},
                  "<rt 2> = 0\r\n" + lost("rt 2", "TS register 2", "\r\n") + "midway\r\n<rt 3> = 0\r\n" +
                      lost("rt 3", "TS register 3", "\r\n") + "<rt 2> = 0\r\n" + lost("rt 2", "TS register 2", "\r\n"),
                  {}},
        // A board that never answers: said once on standard error, every read
        // shows the old 0 at once after the first (no reconnect each time),
        // the script goes on to its end, and the run ends with status 1.
        FaultCase{"SerialBoardSilent", BenchAt::program, {"--sim", "--serial-fault", "no-reply"}, Midway::nothing,
                  Disk::fine, {"rt 2", "echo midway", "loop 20", "rt 3", "endloop"}, 1,
                  "RunScript \"{script}\"\n<rt 2> = 0\n" + lost("rt 2", "TS register 2", "\n") + "midway\n" +
                      repeated("<rt 3> = 0\n" + lost("rt 3", "TS register 3", "\n"), 20),
                  {"the board does not answer on /dev/", "phylab-cli: failed accesses: 21 board reads\n"},
                  "<rt 2> = 0\r\n" + lost("rt 2", "TS register 2", "\r\n") + "midway\r\n" +
                      repeated("<rt 3> = 0\r\n" + lost("rt 3", "TS register 3", "\r\n"), 20),
                  {}},
        // --- Board USB (bursts) ------------------------------------------
        FaultCase{"UsbSilent", BenchAt::program, {"--sim", "--usb-fault", "no-reply"}, Midway::nothing, Disk::fine,
                  {"rt 2", "rburst 10 2", "rt 3"}, 1, "RunScript \"{script}\"\n<rt 2> = 2000\n<rt 3> = 5D11\n",
                  {"USB: USB Read Timeout: Addr - 00000010", "phylab-cli: failed accesses: 1 USB error\n"},
                  "<rt 2> = 2000\r\nBurst from 10: \r\n0,0\r\n<rt 3> = 5D11\r\n", {}},
        FaultCase{"UsbReplyShort", BenchAt::program, {"--sim", "--usb-fault", "short-reply:1"}, Midway::nothing,
                  Disk::fine, {"rburst 10 2", "rburst 10 2"}, 1, "RunScript \"{script}\"\n",
                  {"USB: Error: Burst Length is 7 instead of 8", "phylab-cli: failed accesses: 2 USB errors\n"},
                  "Burst from 10: \r\nA5000010,A5000000\r\nBurst from 10: \r\nA5000010,A5000011\r\n", {}},
        FaultCase{"UsbExtraBytesIgnored", BenchAt::program, {"--sim", "--usb-fault", "extra:A55A:1"},
                  Midway::nothing, Disk::fine, {"rburst 10 2"}, 0, "RunScript \"{script}\"\n", {},
                  "Burst from 10: \r\nA5000010,A5000011\r\n", {}},
        FaultCase{"NoUsbDevice", BenchAt::program, {"--sim", "--usb-devices", "0"}, Midway::nothing, Disk::fine,
                  {"rburst 10 2", "rt 2"}, 1, "RunScript \"{script}\"\n<rt 2> = 2000\n",
                  {"USB: Could't open USB", "phylab-cli: failed accesses: 2 USB errors\n"},
                  "Burst from 10: \r\n0,0\r\n<rt 2> = 2000\r\n", {}},
        // --- Chassis calls refused ---------------------------------------
        FaultCase{"ChassisRefusesReads", BenchAt::program, {"--sim", "--chassis-refuse", "HTReadMII:-28"},
                  Midway::nothing, Disk::fine, {"rd 2", "rt 2"}, 1,
                  "RunScript \"{script}\"\n<rd 2> = FFFF\n" + lost("rd 2", "register 2 through the chassis", "\n") +
                      "<rt 2> = 2000\n",
                  {"phylab-cli: failed accesses: 1 chassis call (see {data}/phylab/SMBControlLog.txt)\n"},
                  "<rd 2> = FFFF\r\n" + lost("rd 2", "register 2 through the chassis", "\r\n") + "<rt 2> = 2000\r\n", {"Number: -28, Name: COMMAND_RESPONSE_ERROR"}},
        FaultCase{"ChassisRefusesLink", BenchAt::program, {"--sim", "--chassis-refuse", "NSSocketLink:-26"},
                  Midway::nothing, Disk::fine, {"rd 2"}, 1, "",
                  {"cannot link to the chassis at 127.0.0.1", "SOCKET_FAILED", "SMBControlLog.txt"}, std::nullopt,
                  {"Number: -26, Name: SOCKET_FAILED"}},
        FaultCase{"ChassisSlotTaken", BenchAt::program, {"--sim", "--chassis-refuse", "HTSlotReserve:-17"},
                  Midway::nothing, Disk::fine, {"rd 2"}, 1, "", {"cannot take slot 4 of the chassis at 127.0.0.1"},
                  std::nullopt, {"Number: -17, Name: HUB_SLOT_PORT_UNAVAILABLE"}},
        // --- Chassis library -----------------------------------------------
        FaultCase{"ChassisLibraryMissing", BenchAt::test,
                  {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "/nonexistent/libsmartbits.so"},
                  Midway::nothing, Disk::fine, {"rd 2"}, 1, "",
                  {"Cannot load the chassis library \"/nonexistent/libsmartbits.so\""}, std::nullopt, {}},
        FaultCase{"ChassisLibraryIncomplete", BenchAt::test,
                  {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{partial}"}, Midway::nothing,
                  Disk::fine, {"rd 2"}, 1, "", {"The file \"{partial}\" is not a chassis library this program can use: it lacks HTSlotOwnership"},
                  std::nullopt, {}},
        // --- Chassis connection ------------------------------------------
        // Gone in the middle: the next chassis read shows FFFF and is logged;
        // the board path still works.
        FaultCase{"ChassisDropsConnection", BenchAt::test,
                  {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{lib}"}, Midway::drop_chassis,
                  Disk::fine, kChassisScript, 1,
                  "RunScript \"{script}\"\n<rd 2> = 2000\n<rt 2> = 2000\nmidway\n<rd 3> = FFFF\n" +
                      lost("rd 3", "register 3 through the chassis", "\n") + "<rt 3> = 5D11\n",
                  {"phylab-cli: failed accesses: 1 chassis call"},
                  "<rd 2> = 2000\r\n<rt 2> = 2000\r\nmidway\r\n<rd 3> = FFFF\r\n" +
                      lost("rd 3", "register 3 through the chassis", "\r\n") + "<rt 3> = 5D11\r\n",
                  {"Number: -26, Name: SOCKET_FAILED"}},
        FaultCase{"ChassisAnswersGarbage", BenchAt::test,
                  {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{lib}"}, Midway::garbage_chassis,
                  Disk::fine, kChassisScript, 1,
                  "RunScript \"{script}\"\n<rd 2> = 2000\n<rt 2> = 2000\nmidway\n<rd 3> = FFFF\n" +
                      lost("rd 3", "register 3 through the chassis", "\n") + "<rt 3> = 5D11\n",
                  {"phylab-cli: failed accesses: 1 chassis call"},
                  "<rd 2> = 2000\r\n<rt 2> = 2000\r\nmidway\r\n<rd 3> = FFFF\r\n" +
                      lost("rd 3", "register 3 through the chassis", "\r\n") + "<rt 3> = 5D11\r\n",
                  {"Number: -28, Name: COMMAND_RESPONSE_ERROR"}},
        // Garbage from the first answer: the link is refused and the program ends.
        FaultCase{"ChassisGarbageFromTheStart", BenchAt::test,
                  {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{lib}"}, Midway::garbage_from_start,
                  Disk::fine, {"rd 2"}, 1, "", {"cannot link to the chassis at {chassis}", "COMMAND_RESPONSE_ERROR"},
                  std::nullopt, {"Number: -28, Name: COMMAND_RESPONSE_ERROR"}},
        // --- The bench itself ----------------------------------------------
        // Killed: board reads fail with a message each (after a reconnect that
        // cannot find the device), chassis reads show FFFF, the script ends.
        FaultCase{"BenchKilled", BenchAt::process, {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{lib}"},
                  Midway::kill_bench, Disk::fine, {"rd 2", "rt 2", "echo midway", "delay 300", "rd 3", "rt 3"}, 1,
                  "RunScript \"{script}\"\n<rd 2> = 2000\n<rt 2> = 2000\nmidway\n<rd 3> = FFFF\n" +
                      lost("rd 3", "register 3 through the chassis", "\n") + "<rt 3> = 0\n" +
                      lost("rt 3", "TS register 3", "\n"),
                  {"{port} Not available!", "the board does not answer on {port}", "phylab-cli: failed accesses: 1 board read, "},
                  "<rd 2> = 2000\r\n<rt 2> = 2000\r\nmidway\r\n<rd 3> = FFFF\r\n" +
                      lost("rd 3", "register 3 through the chassis", "\r\n") + "<rt 3> = 0\r\n" +
                      lost("rt 3", "TS register 3", "\r\n"),
                  {"Number: -26, Name: SOCKET_FAILED"}},
        // Frozen: the chassis call times out, the board read goes unanswered.
        FaultCase{"BenchFrozen", BenchAt::process, {"--port", "{port}", "--chassis", "{chassis}", "--smartbits-lib", "{lib}"},
                  Midway::freeze_bench, Disk::fine, {"rd 2", "rt 2", "echo midway", "delay 300", "rd 3", "rt 3"}, 1,
                  "RunScript \"{script}\"\n<rd 2> = 2000\n<rt 2> = 2000\nmidway\n<rd 3> = FFFF\n" +
                      lost("rd 3", "register 3 through the chassis", "\n") + "<rt 3> = 0\n" +
                      lost("rt 3", "TS register 3", "\n"),
                  {"the board does not answer on {port}", "phylab-cli: failed accesses: 1 board read, 1 chassis call"},
                  "<rd 2> = 2000\r\n<rt 2> = 2000\r\nmidway\r\n<rd 3> = FFFF\r\n" +
                      lost("rd 3", "register 3 through the chassis", "\r\n") + "<rt 3> = 0\r\n" +
                      lost("rt 3", "TS register 3", "\r\n"),
                  {"Number: -27, Name: SOCKET_TIMEOUT"}},
        // --- Disks ---------------------------------------------------------
        // An output file that cannot be created: said at once; every result
        // still reaches standard output, and the run ends with status 1.
        FaultCase{"OutputFolderReadOnly", BenchAt::program, {"--sim"}, Midway::nothing, Disk::output_read_only,
                  {"rt 2", "echo midway"}, 1,
                  "RunScript \"{script}\"\nScript Error: <Output file can't be written: {output}{...}>\n<rt 2> = 2000\nmidway\n",
                  {"phylab-cli: results were lost: the output file {output} could not be written\n"}, std::nullopt, {}},
        // The output file's disk fills up: said once, when the batch is
        // written (here at the end of the run), and every result still
        // reaches standard output; status 1.
        FaultCase{"OutputFolderFull", BenchAt::program, {"--sim"}, Midway::nothing, Disk::output_full,
                  {"rt 2", "echo midway"}, 1,
                  "RunScript \"{script}\"\n<rt 2> = 2000\nmidway\nScript Error: <Output file can't be written: {output}{...}>\n",
                  {"phylab-cli: results were lost: the output file {output} could not be written\n"}, "", {}},
        // A loop body that cannot be recorded (the data folder read-only or
        // full): said once, a script error (status 1); the loop runs what it
        // kept in memory, and the lines after it run.
        FaultCase{"DataFolderReadOnlyLoop", BenchAt::program, {"--sim"}, Midway::nothing, Disk::data_read_only,
                  {"loop 2", "rt 3", "endloop", "rt 2"}, 1,
                  "RunScript \"{script}\"\nScript Error: <Loop file can't be written: {...}>\n<rt 3> = 5D11\n"
                  "<rt 3> = 5D11\n<rt 2> = 2000\n",
                  {"phylab-cli: the script hit 1 script error\n"},
                  "Script Error: <Loop file can't be written: {...}>\r\n<rt 3> = 5D11\r\n<rt 3> = 5D11\r\n"
                  "<rt 2> = 2000\r\n",
                  {}},
        FaultCase{"DataFolderFullLoop", BenchAt::program, {"--sim"}, Midway::nothing, Disk::data_full,
                  {"loop 2", "rt 3", "endloop", "rt 2"}, 1,
                  "RunScript \"{script}\"\nScript Error: <Loop file can't be written: {...}No space left on device>\n"
                  "<rt 3> = 5D11\n<rt 3> = 5D11\n<rt 2> = 2000\n",
                  {"phylab-cli: the script hit 1 script error\n"},
                  "Script Error: <Loop file can't be written: {...}No space left on device>\r\n<rt 3> = 5D11\r\n"
                  "<rt 3> = 5D11\r\n<rt 2> = 2000\r\n",
                  {}},
        // A chassis log that cannot be written: said once on standard error,
        // naming the log; the results are all there.
        FaultCase{"ChassisLogCannotBeWritten", BenchAt::program, {"--sim", "--chassis-refuse", "HTReadMII:-28"},
                  Midway::nothing, Disk::data_read_only, {"rd 2", "rt 2"}, 1,
                  "RunScript \"{script}\"\n<rd 2> = FFFF\n" + lost("rd 2", "register 2 through the chassis", "\n") +
                      "<rt 2> = 2000\n",
                  {"SMBControlLog.txt", "phylab-cli: failed accesses: 1 chassis call\n"},
                  "<rd 2> = FFFF\r\n" + lost("rd 2", "register 2 through the chassis", "\r\n") + "<rt 2> = 2000\r\n", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Ctrl-C during `tdr --average` on a chassis that answers every call late:
// the call on its way ends, the test's remaining calls are not made, and the
// program is gone within a second, with the test reported as stopped.
TEST(FaultCtrlC, EndsACableTestOnASlowChassisWithinASecond) {
  sim::BenchOptions options;
  options.chassis_port = 0;
  sim::Bench bench(options);
  std::string error;
  ASSERT_TRUE(bench.start(&error)) << error;
  GarbageChassis slow(bench.chassis_port(), false);
  slow.delay_answers(250);
  TempFolder temp;
  std::chrono::steady_clock::time_point sent_at;
  std::thread interrupter;
  ProcessRun run{{"--port", bench.serial_path(), "--chassis", slow.address(), "--smartbits-lib", sim_library_path(),
                  "tdr", "--average"},
                 "", temp.path() / "data", nullptr, nullptr};
  bool under_way = false;
  std::atomic<bool> ended{false};
  run.on_start = [&](pid_t child) {
    // The set-up takes a few slow calls; the test is under way at its first
    // write to the PHY (or never, when the program ended first).
    interrupter = std::thread([child, &sent_at, &slow, &under_way, &ended] {
      wait_until([&] { return slow.asked_for("HTWriteMII") || ended; }, 60'000, 5);
      under_way = slow.asked_for("HTWriteMII");
      sent_at = std::chrono::steady_clock::now();
      ::kill(child, SIGINT);
    });
  };
  const ProcessResult r = run_phylab_cli(run);
  const auto ended_at = std::chrono::steady_clock::now();
  ended = true;
  interrupter.join();
  ASSERT_TRUE(under_way) << "exit status " << r.exit_code << "\n" << r.err;
  EXPECT_NE(r.err.find("Ctrl-C"), std::string::npos) << r.err;
  EXPECT_NE(r.exit_code, 0);
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - sent_at).count(), 1000) << r.err;
}

// Ctrl-C in the middle of a long run whose results go to a pipe and a file
// in batches: the program is gone within a second with status 130, and both
// hold every result it printed, whole lines, the same in each.
TEST(FaultCtrlC, EndsAScriptRunWithinASecondKeepingEveryResult) {
  TempFolder temp;
  const std::string script = temp.write("loop.txt", "loop 1000000\r\nrt 1\r\nendloop\r\n");
  const fs::path output = temp.path() / "out.txt";
  std::chrono::steady_clock::time_point sent_at;
  bool sent = false;
  ProcessRun run{{"--sim", "run", script, "--output", output.string()}, "", temp.path() / "data",
                 [&](pid_t child, const std::string& out) {
                   if (sent || std::count(out.begin(), out.end(), '\n') < 50) return;
                   sent = true;
                   sent_at = std::chrono::steady_clock::now();
                   ::kill(child, SIGINT);
                 }, nullptr};
  const ProcessResult r = run_phylab_cli(run);
  const auto ended_at = std::chrono::steady_clock::now();
  ASSERT_TRUE(sent) << r.out << r.err;
  EXPECT_EQ(r.exit_code, 130) << r.err;
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(ended_at - sent_at).count(), 1000);

  const std::string heading = "RunScript \"" + script + "\"\n";
  ASSERT_EQ(r.out.rfind(heading, 0), 0u) << r.out.substr(0, 200);
  const std::string results = r.out.substr(heading.size());
  ASSERT_FALSE(results.empty());
  EXPECT_EQ(results.back(), '\n') << "the last line was cut: " << results.substr(results.size() - 40);
  // Every read answered (the TS PHY's status register), never the 0 of a lost reply.
  EXPECT_EQ(results.find("= 0\n"), std::string::npos);
  EXPECT_EQ(replace_all(results, "\n", "\r\n"), read_file(output));
}

}  // namespace
}  // namespace phylab::testing
