// phylab-cli's command line: what each form sets, and the usage errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "cli/cli_options.h"
#include "session/bench_file.h"
#include "temp_folder.h"

namespace phylab::cli {
namespace {

// One accepted command line: name labels the case in test output, args is the argument list as it
// follows the program name, and check asserts on the CliOptions that parse_cli_args produced from
// it.
struct GoodCase {
  const char* name;
  std::vector<std::string> args;
  std::function<void(const CliOptions&)> check;
};

// gtest calls this PrintTo to show a parameter, so a failing case is reported by its name instead
// of a byte dump of the vector and the std::function.
void PrintTo(const GoodCase& c, std::ostream* os) { *os << c.name; }

// Each GoodCase below runs once through the Parse test.
class CliArgs : public ::testing::TestWithParam<GoodCase> {};

TEST_P(CliArgs, Parse) {
  // The vector starts at the first real argument, so options, the command and its words can come
  // in any of the orders the cases use.
  const CliParse r = parse_cli_args(GetParam().args);
  // ASSERT stops the case before check runs, so check never reads the options of a failed parse,
  // and the parser's own message is shown.
  ASSERT_TRUE(r.ok) << r.error;
  GetParam().check(r.options);
}

// Together the cases show that options may stand before or after the command's words, in both the
// "--opt value" and "--opt=value" forms, and that the words after "--" or after shell are not read
// as options.
INSTANTIATE_TEST_SUITE_P(
    Forms, CliArgs,
    ::testing::Values(
        GoodCase{"RunWithOutputAfterTheScript",
                 {"--sim", "run", "s.txt", "--output", "o.txt", "--append"},
                 [](const CliOptions& o) {
                   EXPECT_TRUE(o.sim);
                   // --sim on its own makes uses_chassis() true with no --chassis given; with only
                   // --port, as in the equals-form case, it is false.
                   EXPECT_TRUE(o.uses_chassis());
                   EXPECT_EQ(o.command, CliCommand::run);
                   EXPECT_EQ(o.script, "s.txt");
                   EXPECT_EQ(o.output, "o.txt");
                   EXPECT_TRUE(o.append);
                   // lf stays false unless --lf is on the command line.
                   EXPECT_FALSE(o.lf);
                 }},
        GoodCase{"RunLfBeforeOrAfterTheScript", {"--sim", "run", "--lf", "s.txt"},
                 [](const CliOptions& o) {
                   // --lf placed before the script still leaves the script as the command's single
                   // word.
                   EXPECT_EQ(o.script, "s.txt");
                   EXPECT_TRUE(o.lf);
                 }},
        GoodCase{"EqualsFormsAndOutputBeforeTheScript",
                 {"--port=/dev/ttyS1", "run", "--output=o.txt", "s.txt"},
                 [](const CliOptions& o) {
                   // The value after '=' is taken whole, slashes included.
                   EXPECT_EQ(o.port, "/dev/ttyS1");
                   EXPECT_FALSE(o.uses_chassis());
                   EXPECT_EQ(o.script, "s.txt");
                   EXPECT_EQ(o.output, "o.txt");
                   // Without --append the output file is not appended to, even though --output is
                   // set.
                   EXPECT_FALSE(o.append);
                 }},
        GoodCase{"WordsAfterDoubleDashMayStartWithADash", {"--sim", "run", "--", "-s.txt"},
                 [](const CliOptions& o) { EXPECT_EQ(o.script, "-s.txt"); }},
        GoodCase{"HelpAfterDoubleDashIsAWord", {"--sim", "registers", "save", "--", "-h"},
                 [](const CliOptions& o) {
                   // A -h after "--" is a word for registers save, not a help request, so
                   // command_help stays empty and the command still parses as an action.
                   EXPECT_EQ(o.command_help, "");
                   EXPECT_EQ(o.command, CliCommand::action);
                 }},
        GoodCase{"ShellLinesAreTakenAsTheyAre",
                 {"--sim", "shell", "rd 1", "--pacing", ""},
                 [](const CliOptions& o) {
                   EXPECT_EQ(o.command, CliCommand::shell);
                   // Every argument after shell becomes a line, kept as given: one that looks like
                   // a bench option and an empty string both stay.
                   EXPECT_EQ(o.lines, (std::vector<std::string>{"rd 1", "--pacing", ""}));
                   // The "--pacing" line therefore does not reach the bench settings.
                   EXPECT_FALSE(o.bench.pacing);
                 }},
        GoodCase{"BenchOptionsGoToTheBench",
                 {"--sim", "--pacing", "--cable-length=50", "--partner", "none", "--chassis-slot", "2", "repl"},
                 [](const CliOptions& o) {
                   EXPECT_EQ(o.command, CliCommand::repl);
                   // Bench options fill o.bench and its dut_scenario rather than top-level fields.
                   EXPECT_TRUE(o.bench.pacing);
                   EXPECT_EQ(o.bench.dut_scenario.cable_length_m, 50.0);
                   // The word none given to --partner leaves the simulated partner absent.
                   EXPECT_FALSE(o.bench.dut_scenario.partner.present);
                   // --chassis-slot is the simulated bench's slot, held apart from the
                   // real-hardware slot field that --slot sets.
                   EXPECT_EQ(o.bench.chassis_slot, 2);
                 }},
        GoodCase{"RealChassisWithSlotAndLibrary",
                 {"--chassis", "10.0.0.5", "--slot", "3", "--smartbits-lib", "/opt/smb.so", "repl"},
                 [](const CliOptions& o) {
                   // No --sim here, yet a chassis address alone also makes uses_chassis() true.
                   EXPECT_FALSE(o.sim);
                   EXPECT_TRUE(o.uses_chassis());
                   // The address is kept as the text given; nothing is looked up while parsing.
                   EXPECT_EQ(o.chassis, "10.0.0.5");
                   EXPECT_EQ(o.slot, 3);
                   EXPECT_EQ(o.smartbits_lib, "/opt/smb.so");
                 }},
        GoodCase{"ChassisWithItsPort", {"--chassis=127.0.0.1:16385", "repl"},
                 [](const CliOptions& o) { EXPECT_EQ(o.chassis, "127.0.0.1:16385"); }},
        GoodCase{"HelpStopsReading", {"--sim", "--help", "--bogus"},
                 [](const CliOptions& o) { EXPECT_TRUE(o.help); }},
        GoodCase{"PageCommandNeedsTheChassisJsonAnywhere",
                 {"--json", "summary", "--watch", "0.5"},
                 [](const CliOptions& o) {
                   // summary parses as an action whose needs is chassis, with --json read before
                   // the command and --watch read after it.
                   EXPECT_EQ(o.command, CliCommand::action);
                   EXPECT_EQ(o.needs, CommandNeeds::chassis);
                   EXPECT_EQ(o.command_name, "summary");
                   EXPECT_TRUE(o.json);
                   EXPECT_TRUE(o.action);
                 }},
        GoodCase{"JsonAfterTheCommandAndEqualsForms",
                 {"--sim", "prbs", "start", "--length=2047", "--gap", "1", "--json"},
                 [](const CliOptions& o) {
                   // --json is also read after the command's own options, one of them in the
                   // equals form.
                   EXPECT_EQ(o.command, CliCommand::action);
                   EXPECT_TRUE(o.json);
                 }},
        GoodCase{"DecodeNeedsNothingConnected",
                 {"registers", "decode", "physcr", "0x3000"},
                 [](const CliOptions& o) {
                   // Decoding a value needs no connection option at all; json is false when --json
                   // is not given.
                   EXPECT_EQ(o.needs, CommandNeeds::nothing);
                   EXPECT_FALSE(o.json);
                 }},
        GoodCase{"ScriptCommandsNeedTheBoard", {"--sim", "shell", "rd 1"},
                 [](const CliOptions& o) { EXPECT_EQ(o.needs, CommandNeeds::board); }}),
    phylab::testing::CaseName());

// One refused command line: error_part needs only to appear somewhere in the error, so a case pins
// the key wording without fixing the whole message.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  std::string error_part;
};

// As for GoodCase, the failing case is shown by its name.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class CliUsageErrors : public ::testing::TestWithParam<BadCase> {};

TEST_P(CliUsageErrors, SayWhatIsWrong) {
  const CliParse r = parse_cli_args(GetParam().args);
  // EXPECT rather than ASSERT, so the find below still runs and shows r.error when a parse wrongly
  // succeeds.
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(GetParam().error_part), std::string::npos) << r.error;
}

// The chassis cases bound the address: four dotted numbers of at most 255, with an optional port
// from 1 to 65535, so a name, three parts, 256, an empty port, 0, 65536, a word or a second colon
// are refused. Dump and limits files are checked while parsing: a missing path, /dev/zero and /
// fail with their own messages before anything is connected. Every option that takes a value
// refuses a following word that looks like an option.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageErrors,
    ::testing::Values(
        BadCase{"NoCommand", {"--sim"}, "no command given"},
        BadCase{"UnknownCommand", {"--sim", "launch"}, "unknown command 'launch'"},
        BadCase{"UnknownOption", {"--bogus", "repl"}, "unknown option '--bogus'"},
        BadCase{"BenchOptionWithoutSim", {"--cable-length", "10", "repl"}, "--cable-length is an option of the simulated bench"},
        BadCase{"BadBenchValueNamesTheOption", {"--sim", "--cable-length", "400", "repl"}, "--cable-length"},
        BadCase{"SimWithARealPort", {"--sim", "--port", "/dev/ttyS0", "repl"}, "--port names real hardware"},
        BadCase{"SlotWithoutChassis", {"--slot", "2", "repl"}, "--slot needs --chassis"},
        BadCase{"SlotOutOfRange", {"--chassis", "h", "--slot", "5", "repl"}, "--slot: expected a slot from 1 to 4"},
        BadCase{"ChassisByName", {"--chassis", "smartbits.lab", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisShortAddress", {"--chassis", "10.0.5", "repl"}, "got '10.0.5'"},
        BadCase{"ChassisOctetTooLarge", {"--chassis", "10.0.0.256", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisPortEmpty", {"--chassis", "10.0.0.5:", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisPortZero", {"--chassis", "10.0.0.5:0", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisPortTooLarge", {"--chassis", "10.0.0.5:65536", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisPortNotANumber", {"--chassis", "10.0.0.5:http", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"ChassisTwoPorts", {"--chassis", "10.0.0.5:1:2", "repl"}, "--chassis: expected IP[:PORT]"},
        BadCase{"OptionWithoutItsValue", {"--port"}, "--port needs a value"},
        BadCase{"RunWithoutScript", {"run", "--append"}, "run needs a script file"},
        BadCase{"RunWithTwoScripts", {"run", "a", "b"}, "second: 'b'"},
        BadCase{"AppendWithoutOutput", {"run", "a", "--append"}, "--append needs --output"},
        BadCase{"FileNameWithADashBeforeDoubleDash", {"registers", "save", "-bench.txt"},
                "unknown option '-bench.txt' for registers (a word that starts with '-' goes after '--')"},
        BadCase{"OutputWithoutName", {"run", "a", "--output"}, "--output needs a value (FILE)"},
        // A value that looks like an option is refused wherever an option takes one.
        BadCase{"PortValueIsAnOption", {"--port", "--sim", "repl"}, "--port needs a value (DEVICE), got the option '--sim'"},
        BadCase{"BenchValueIsAnOption", {"--sim", "--serial-link", "--pacing", "repl"},
                "--serial-link needs a value (PATH), got the option '--pacing'"},
        BadCase{"OutputValueIsAnOption", {"run", "a", "--output", "--append"}, "got the option '--append'"},
        BadCase{"PageOptionValueIsAnOption", {"prbs", "start", "--length", "--json"},
                "--length needs a value (BYTES), got the option '--json'"},
        BadCase{"TrafficValueIsAnOption", {"traffic", "start", "--pattern", "--clear"}, "got the option '--clear'"},
        BadCase{"ShellWithoutLines", {"shell"}, "at least one line"},
        BadCase{"ShellLineWithALineBreak", {"shell", "rd 1\nrd 2"}, "line break"},
        BadCase{"ReplWithArguments", {"repl", "x"}, "repl takes no arguments"},
        BadCase{"SummaryWithAWord", {"summary", "now"}, "summary takes no arguments, got 'now'"},
        BadCase{"WatchOfNoSeconds", {"summary", "--watch", "0"}, "--watch: expected seconds from 0.1"},
        BadCase{"WatchWithoutValue", {"summary", "--watch"}, "--watch needs a value"},
        BadCase{"OptionOfAnotherCommand", {"summary", "--speed", "10"}, "unknown option '--speed' for summary"},
        BadCase{"SettingsOptionsWithoutSet", {"settings", "--forced"}, "need 'settings set'"},
        BadCase{"SettingsSetWithNothing", {"settings", "set"}, "at least one option"},
        BadCase{"SettingsSpeedNotOnThePage", {"settings", "set", "--speed", "1000"}, "--speed: expected 100 or 10, got '1000'"},
        BadCase{"AutoAndForced", {"settings", "set", "--auto", "--forced"}, "exclude each other"},
        BadCase{"PowerModeUnknown", {"power", "deep"}, "power: expected normal, ieee, active-sleep or passive-sleep"},
        BadCase{"LoopbackModeUnknown", {"loopback", "remote"}, "loopback: expected normal, pcs-input"},
        BadCase{"TxEnableWithoutMii", {"loopback", "analog", "--tx-enable"}, "--tx-enable needs the mode mii"},
        BadCase{"PrbsWithoutSubcommand", {"prbs"}, "prbs needs start, stop, clear or status"},
        BadCase{"PrbsLengthOverThePageLimit", {"prbs", "start", "--length", "2048"}, "--length: expected bytes from 5 to 2047"},
        BadCase{"PrbsGapZero", {"prbs", "start", "--gap", "0"}, "--gap: expected bytes from 1 to 255"},
        BadCase{"PrbsWatchOnStart", {"prbs", "start", "--watch", "1"}, "--watch belongs to prbs status"},
        BadCase{"TdrWithAWord", {"tdr", "twice"}, "tdr takes no arguments"},
        BadCase{"TrafficCountOnContinuous", {"traffic", "start", "--count", "10"}, "--count belongs to --mode burst"},
        BadCase{"TrafficLengthNotInTheList", {"traffic", "start", "--length", "100"}, "--length: expected 64, 650 or 1514"},
        BadCase{"TrafficPatternUnknown", {"traffic", "start", "--pattern", "ZZ"}, "--pattern: expected AA, 55"},
        BadCase{"TrafficClearAndWatch", {"traffic", "counters", "--clear", "--watch", "1"}, "exclude each other"},
        BadCase{"RegisterNameUnknown", {"registers", "read", "FOO"}, "neither a register name"},
        BadCase{"RegisterNameShared", {"registers", "read", "reserved"}, "names several registers"},
        BadCase{"DecodeValueTooWide", {"registers", "decode", "BMCR", "12345"}, "not a 16-bit value"},
        BadCase{"RestoreOfAMissingFile", {"registers", "restore", "/nonexistent/dump.txt"}, "cannot read the dump file"},
        BadCase{"DiffOfDevZero", {"registers", "diff", "/dev/zero"}, "the dump file '/dev/zero' is not a regular file"},
        BadCase{"RestoreOfAFolder", {"registers", "restore", "/"}, "the dump file '/' is a directory"},
        BadCase{"LimitsOfDevZero", {"report", "--limits", "/dev/zero"}, "the limits file '/dev/zero' is not a regular file"},
        BadCase{"LimitsOfAFolder", {"report", "--limits", "/"}, "the limits file '/' is a directory"},
        BadCase{"JsonWithAValue", {"summary", "--json=yes"}, "--json takes no value"},
        BadCase{"ReportJsonWithAFile", {"report", "--json=r.json"},
                "--json takes no value; write the JSON to a file with --json-file FILE"}),
    phylab::testing::CaseName());

// Every command answers --help on its own, even after other arguments that
// would not parse.
TEST(CliCommandHelp, EveryCommandAnswersHelpWithItsOwnUsage) {
  // Help alone, help given as -h after an --only value that would be refused, and help for a
  // command with subcommands under --sim; each must still parse ok.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"summary", "--help"}, std::vector<std::string>{"report", "--only", "nosuch", "-h"},
        std::vector<std::string>{"--sim", "registers", "--help"}}) {
    const CliParse parsed = parse_cli_args(args);
    ASSERT_TRUE(parsed.ok) << parsed.error;
    // command_name is filled even when the parse stops at help, and the help text is checked
    // against it.
    const std::string& command = parsed.options.command_name;
    // The usage line names the command after the connection placeholder, and the indented entry
    // below it does too.
    EXPECT_NE(parsed.options.command_help.find("Usage: phylab-cli [CONNECTION] " + command), std::string::npos);
    EXPECT_NE(parsed.options.command_help.find("  " + command), std::string::npos) << parsed.options.command_help;
  }
}

// --bench NAME takes the bench file's port, chassis, slot and library; what
// the command line gives beside it wins; an unknown name names the file and
// its benches.
TEST(CliBenchOption, FillsTheConnectionFromTheBenchFile) {
  // TempFolder keeps the bench file for the length of the test.
  phylab::testing::TempFolder folder;
  // rack-1 sets the port, chassis, slot and library, while desk sets only a port, so one bench
  // shows the fill-in and the other the case without a chassis.
  const std::string file = folder.write("benches.ini",
                                        "[rack-1]\nport = socket://10.0.0.7:4001\nchassis = 10.0.0.9\nslot = 2\n"
                                        "chassis_library = /opt/smb/libsmartbits.so\n"
                                        "[desk]\nport = /dev/ttyUSB3\n");
  // The bench file is found through the kBenchFileEnv variable; the old value is copied into saved
  // at once, since the pointer getenv returns may not survive the setenv calls below, and a null
  // old value means the variable was unset rather than empty.
  const char* old = std::getenv(kBenchFileEnv);
  const std::string saved = old ? old : "";
  ::setenv(kBenchFileEnv, file.c_str(), 1);

  // Every connection field comes from the file, and the chassis from the bench makes
  // uses_chassis() true without --chassis on the command line.
  CliParse r = parse_cli_args({"--bench", "rack-1", "summary"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port, "socket://10.0.0.7:4001");
  EXPECT_EQ(r.options.chassis, "10.0.0.9");
  EXPECT_EQ(r.options.slot, 2);
  EXPECT_EQ(r.options.smartbits_lib, "/opt/smb/libsmartbits.so");
  EXPECT_TRUE(r.options.uses_chassis());

  // --slot and --port beside --bench override the file's values, while the chassis not given here
  // still comes from the file.
  r = parse_cli_args({"--bench=rack-1", "--slot", "3", "--port", "/dev/ttyS0", "summary"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port, "/dev/ttyS0");
  EXPECT_EQ(r.options.slot, 3);
  EXPECT_EQ(r.options.chassis, "10.0.0.9");

  // desk names no chassis, so uses_chassis() is false.
  r = parse_cli_args({"--bench", "desk", "repl"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.port, "/dev/ttyUSB3");
  EXPECT_FALSE(r.options.uses_chassis());

  struct Bad {
    std::vector<std::string> args;
    std::string error;
  };
  for (const Bad& bad :
       {Bad{{"--bench", "rack-2", "summary"}, "--bench: no bench 'rack-2' in " + file + " (benches: rack-1, desk)"},
        Bad{{"--bench", "desk", "--slot", "2", "repl"}, "--slot needs --chassis IP (or --sim)"},
        Bad{{"--sim", "--bench", "desk", "repl"}, "--bench names a bench of the bench file; --sim brings its own"}}) {
    r = parse_cli_args(bad.args);
    // args[1] is the bench name or --bench, which is enough to tell the three cases apart.
    EXPECT_FALSE(r.ok) << bad.args[1];
    EXPECT_NE(r.error.find(bad.error), std::string::npos) << r.error;
  }

  folder.write("benches.ini", "[rack-1]\nport = /dev/x\nslot = 9\n");
  r = parse_cli_args({"--bench", "rack-1", "summary"});
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "--bench: " + file + ":3: slot: expected a slot from 1 to 4, got '9'");

  ::setenv(kBenchFileEnv, folder.name("none.ini").c_str(), 1);
  r = parse_cli_args({"--bench", "rack-1", "summary"});
  EXPECT_EQ(r.error, "--bench: no bench 'rack-1': there is no bench file " + folder.name("none.ini"));

  // Puts back the value the environment had before the test, or removes the variable if there was
  // none, so later tests see the environment they started with.
  old ? ::setenv(kBenchFileEnv, saved.c_str(), 1) : ::unsetenv(kBenchFileEnv);
}

}  // namespace
}  // namespace phylab::cli
