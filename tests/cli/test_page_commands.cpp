// The page commands run in this process against the simulated bench, over
// the chassis path as the program runs them: text and JSON, the values
// against the bench's PHY, and failed reads.  The documents' shapes are the
// schemas' business (test_json_schemas validates them).
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <fstream>
#include <map>
#include <sstream>

#include "bench_session.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "cli/page_commands.h"
#include "small_tmpfs.h"
#include "temp_folder.h"

namespace phylab::testing {
namespace {

using cli::CliParse;
using cli::CommandContext;
using cli::parse_cli_args;
using Json = nlohmann::json;

// Reads the whole file into a string. A file that cannot be opened gives an empty string, since
// nothing is streamed from its buffer.
std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Formats a 16-bit value as "0x" and four upper-case hex digits, e.g. 1518 becomes "0x05EE". The
// 8-byte buffer holds those six characters and the terminator for any uint16_t.
std::string hex(uint16_t v) {
  char b[8];
  std::snprintf(b, sizeof b, "0x%04X", v);
  return b;
}

// A status of -1 is left only when the arguments did not parse or named no action.
struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

class PageCommands : public ::testing::Test {
 protected:
  // Each test gets its own bench and temporary folder. Subclasses pass bench options to build a
  // different cable or fault.
  explicit PageCommands(sim::BenchOptions options = {}) : bench(std::move(options)) {}
  // Every test depends on the simulated bench having started, so a failed start stops the test
  // with the bench's error.
  void SetUp() override { ASSERT_TRUE(bench.ok()) << bench.error(); }

  // Parses the command line (connection options are the test's) and runs
  // the action on the bench's session.
  CommandRun run(std::vector<std::string> args) {
    // The command line always starts with "--sim", so the parse accepts a page command without a
    // chassis address. The context below uses the bench's session regardless.
    args.insert(args.begin(), "--sim");
    const CliParse parsed = parse_cli_args(args);
    // A parse failure is reported, and the empty CommandRun (status -1) makes the caller's later
    // checks fail as well.
    EXPECT_TRUE(parsed.ok) << parsed.error;
    CommandRun r;
    if (!parsed.ok || !parsed.options.action) return r;
    std::ostringstream out, err;
    // Output and errors go to string streams so the test can compare the text and JSON forms and
    // check that nothing went to the error stream.
    CommandContext context(bench.session(), out, err);
    // The context is built apart from the parse, so the JSON choice has to be copied over by hand.
    context.json = parsed.options.json;
    r.status = parsed.options.action(context);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Runs with --json: one document that names its schema; "ok" says
  // whether "errors" is empty.
  Json run_json(std::vector<std::string> args, int expected_status = 0) {
    // --json goes at the end, so args.front() is still the command word that the schema name is
    // checked against.
    args.push_back("--json");
    const CommandRun r = run(args);
    EXPECT_EQ(r.status, expected_status) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const Json doc = Json::parse(r.out, nullptr, false);
    EXPECT_FALSE(doc.is_discarded()) << r.out;
    // Output that cannot be parsed returns an empty object. Callers' .at() calls then throw and
    // fail the test.
    if (doc.is_discarded()) return Json::object();
    // An empty output never parses, so by this point r.out has at least one character and back()
    // is valid.
    EXPECT_EQ(r.out.back(), '\n');
    // The schema is "phylab-cli-" plus the first word: for {"prbs", "status"} it must be
    // "phylab-cli-prbs".
    EXPECT_EQ(doc.value("schema", ""), "phylab-cli-" + args.front());
    EXPECT_EQ(doc.value("schema_version", 0), 1);
    EXPECT_EQ(doc.at("ok"), doc.at("errors").empty());
    return doc;
  }

  // Reads the DUT register straight from the bench, outside the CLI path, as the reference the
  // documents are checked against.
  uint16_t phy(unsigned reg) { return bench.bench().dut().read(reg); }

  BenchSession bench;
  TempFolder temp;
};

// Each command runs twice, first with --json and then as text, so every state-changing command in
// the list takes effect twice before the next one runs.
TEST_F(PageCommands, EveryCommandPrintsItsDocumentedJsonAndText) {
  ASSERT_TRUE(bench.wait_for_link());
  // One path is shared by save, diff and restore. The list's order matters: diff and restore must
  // come after the save that writes this file.
  const std::string saved = (temp.path() / "saved.txt").string();
  const std::vector<std::vector<std::string>> commands = {
      {"summary"},
      {"settings"},
      {"settings", "set", "--forced", "--speed", "10"},
      {"settings", "set", "--auto", "--speed", "100", "--duplex", "full", "--cable", "auto", "--mii", "--power", "normal"},
      {"hw-reset"},
      {"power"},
      {"power", "normal"},
      {"loopback"},
      {"loopback", "mii", "--tx-enable"},
      {"loopback", "normal"},
      {"prbs", "start", "--length", "100", "--gap", "12"},
      {"prbs", "status"},
      {"prbs", "clear"},
      {"prbs", "stop"},
      {"tdr"},
      {"traffic", "start", "--mode", "burst", "--count", "10", "--pattern", "rand", "--length", "650"},
      {"traffic", "counters", "--clear"},
      {"traffic", "counters"},
      {"traffic", "stop"},
      {"registers", "dump"},
      {"registers", "read", "physts"},
      {"registers", "read", "0x155"},
      {"registers", "decode", "BMSR", "796D"},
      {"registers", "save", saved},
      {"registers", "diff", saved},
      {"registers", "restore", saved},
  };
  for (const auto& command : commands) {
    std::string line;
    for (const auto& word : command) line += word + " ";
    SCOPED_TRACE(line);
    // The JSON form must pass every check in run_json (status 0, empty stderr, schema and ok)
    // before the text form is tried.
    const Json json = run_json(command);
    // Only the first word is compared, because the reported command can differ: "power normal"
    // reports "power set", which still starts with "power".
    EXPECT_EQ(json.at("command").get<std::string>().substr(0, command.front().size()), command.front());
    const CommandRun text = run(command);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(text.out.empty());
    // Text output containing no '{' shows that text mode printed no JSON.
    EXPECT_EQ(text.out.find('{'), std::string::npos) << text.out;
  }
}

TEST_F(PageCommands, SummaryShowsThePageWordsAndTheRawRegisters) {
  ASSERT_TRUE(bench.wait_for_link());
  const Json json = run_json({"summary"});
  EXPECT_EQ(json.at("link").at("text").get<std::string>(), "Up");
  EXPECT_EQ(json.at("link").at("register").get<std::string>(), "BMSR");
  EXPECT_EQ(json.at("speed").at("text").get<std::string>(), "100Mbps");
  EXPECT_EQ(json.at("speed").at("register").get<std::string>(), "PHYSTS");
  EXPECT_EQ(json.at("partner_duplex").at("text").get<std::string>(), "Full Duplex");
  EXPECT_EQ(json.at("power_mode"), "normal");
  EXPECT_EQ(json.at("power_mode_name"), "Normal");
  // The same link as data.
  EXPECT_EQ(json.at("link_up"), true);
  EXPECT_EQ(json.at("speed_mbps"), 100);
  EXPECT_EQ(json.at("full_duplex"), true);
  // The PHY address is the low five bits of register 0x19. The text line below expects 0 on this
  // bench.
  EXPECT_EQ(json.at("phy_address"), phy(0x19) & 0x1F);
  std::vector<std::string> names;
  for (const Json& r : json.at("registers")) names.push_back(r.at("name").get<std::string>());
  // The registers appear in this fixed order, so index 1 below is PHYSTS.
  EXPECT_EQ(names, (std::vector<std::string>{"BMSR", "PHYSTS", "RCSR", "ANAR", "ANLPAR", "PHYCR", "PHYSCR", "BMCR",
                                             "ANER"}));
  // Each register as a number with its fields decoded: PHYSTS's link,
  // speed and duplex bits (the ones that do not clear when read) and its
  // Link Status field agree with the bench's PHY.
  const Json& physts = json.at("registers").at(1);
  EXPECT_EQ(physts.at("address"), 0x10);
  // Only bits 2:0 are compared, because other PHYSTS bits can change between the CLI's read and
  // this one.
  EXPECT_EQ(physts.at("value").get<int>() & 0x0007, phy(0x10) & 0x0007);
  // The last field listed is bit 0.
  const Json& link_bit = physts.at("fields").back();
  EXPECT_EQ(link_bit.at("bits"), "0");
  EXPECT_EQ(link_bit.at("name"), "Link Status");
  EXPECT_EQ(link_bit.at("value"), phy(0x10) & 1);

  const CommandRun text = run({"summary"});
  EXPECT_NE(text.out.find("Link:              Up\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Partner duplex:    Full Duplex\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("PHY address:       0\n"), std::string::npos) << text.out;
}

// The JSON's "text" members are made from the values read: each speed and
// duplex gives its own words, and a value not read gives none.
TEST(SummaryWords, FollowTheValuesRead) {
  // Each case pairs a reading with the words expected from it. The advertised words carry "Duplex"
  // and the link-partner words do not.
  struct Case {
    SummaryReading reading;
    const char* link;
    const char* speed;
    const char* duplex;
    const char* advertised_speed;
    const char* advertised_duplex;
  };
  // From the table: advertisement 0x0100 gives 100 full, 0x0080 gives 100 half, 0x0040 gives 10
  // full and 0x0020 gives 10 half. With 0x0000 both advertised words become the "not Advertised"
  // phrases.
  const Case cases[] = {
      {{true, 100, true, false, false, 0x0100, {}, {}}, "Up", "100Mbps", "Full", "100Mbps", "Full Duplex"},
      {{true, 100, false, false, false, 0x0080, {}, {}}, "Up", "100Mbps", "Half", "100Mbps", "Half Duplex"},
      {{false, 10, true, false, false, 0x0040, {}, {}}, "Down", "10Mbps", "Full", "10Mbps", "Full Duplex"},
      {{false, 10, false, false, false, 0x0020, {}, {}}, "Down", "10Mbps", "Half", "10Mbps", "Half Duplex"},
      {{true, 100, true, false, false, 0x0000, {}, {}}, "Up", "100Mbps", "Full", "Speed not Advertised",
       "Duplex not Advertised"},
  };
  for (const Case& c : cases) {
    const cli::SummaryWords w = cli::summary_words(c.reading);
    EXPECT_EQ(w.link, c.link);
    EXPECT_EQ(w.speed, c.speed);
    EXPECT_EQ(w.duplex, c.duplex);
    EXPECT_EQ(w.advertised_speed, c.advertised_speed);
    EXPECT_EQ(w.advertised_duplex, c.advertised_duplex);
  }
  // A default reading has nothing read, so every word pointer must be null rather than an empty or
  // placeholder string.
  const cli::SummaryWords none = cli::summary_words(SummaryReading{});
  EXPECT_FALSE(none.link || none.speed || none.duplex || none.pair_swap || none.interface ||
               none.advertised_speed || none.partner_duplex);
}

TEST_F(PageCommands, FailedReadsAreNullWithAnErrorNeverAValue) {
  // From here on the chassis refuses every HTReadMII call with -28, so no register can be read.
  bench.bench().set_chassis_refusal("HTReadMII", -28);
  // Failed reads make the command exit 1 while it still prints a full document.
  const Json json = run_json({"summary"}, 1);
  EXPECT_TRUE(json.at("link").at("text").is_null());
  EXPECT_TRUE(json.at("phy_address").is_null());
  EXPECT_TRUE(json.at("link_up").is_null());
  EXPECT_TRUE(json.at("power_mode").is_null());
  EXPECT_FALSE(json.at("ok").get<bool>());
  ASSERT_FALSE(json.at("errors").empty());
  // BMSR is the first register the summary reads, so its failure is the first error, at address 1.
  EXPECT_EQ(json.at("errors").at(0).at("register").get<std::string>(), "BMSR");
  EXPECT_EQ(json.at("errors").at(0).at("address"), 1);
  for (const Json& r : json.at("registers")) {
    EXPECT_TRUE(r.at("value").is_null());
    for (const Json& f : r.at("fields")) EXPECT_TRUE(f.at("value").is_null());
  }

  const CommandRun text = run({"summary"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("Link:              N/A\n"), std::string::npos) << text.out;
  // The text form prints N/A for the value and sends the named register and its address to stderr.
  EXPECT_NE(text.err.find("phylab-cli: the PHY did not answer the read of BMSR (0x01)\n"), std::string::npos);

  // A read-modify-write without its read writes nothing.
  const Json set = run_json({"settings", "set", "--forced"}, 1);
  EXPECT_TRUE(set.at("writes").empty());
  const Json loop = run_json({"loopback", "analog"}, 1);
  EXPECT_TRUE(loop.at("writes").empty());
}

TEST_F(PageCommands, SettingsSetChangesOnlyTheGivenGroups) {
  ASSERT_TRUE(bench.wait_for_link());
  // Only the behaviour, speed, duplex and interface groups are given, so the cable and power
  // groups must keep what the PHY already holds.
  const Json json = run_json({"settings", "set", "--forced", "--speed", "10", "--duplex", "half", "--rmii"});
  EXPECT_EQ(json.at("link_behaviour").at("text").get<std::string>(), "Forced");
  EXPECT_EQ(json.at("speed").at("text").get<std::string>(), "10 Mbps");
  EXPECT_EQ(json.at("duplex").at("text").get<std::string>(), "Half Duplex");
  EXPECT_EQ(json.at("interface").at("text").get<std::string>(), "RMII");
  // The cable group was not given, so the document shows the value read back from the PHY.
  EXPECT_EQ(json.at("cable").at("text").get<std::string>(), "Auto");  // as read back before
  EXPECT_EQ(phy(0x00) & 0x3100, 0x0000);            // BMCR: 10 Mb/s, half, no auto-negotiation
  EXPECT_EQ(phy(0x17) & 0x0020, 0x0020);            // RCSR: RMII

  // "power" with a mode is reported as the command "power set".
  const Json power = run_json({"power", "passive-sleep"});
  EXPECT_EQ(power.at("command").get<std::string>(), "power set");
  EXPECT_EQ(power.at("power_mode"), "passive_sleep");
  EXPECT_EQ(power.at("power_mode_name"), "Passive sleep");
  // Passive sleep leaves 7 in bits 14:12 of register 0x11.
  EXPECT_EQ((phy(0x11) >> 12) & 7, 7);
}

// The names of the registers a document says were written, in order.
std::vector<std::string> written_names(const Json& json) {
  std::vector<std::string> names;
  for (const Json& w : json.at("writes")) {
    names.push_back(w.at("name").get<std::string>() + "=" + hex(w.at("value").get<uint16_t>()));
  }
  return names;
}

TEST_F(PageCommands, SettingsSetOfTheCableKeepsTheAdvertisementAndTheNegotiation) {
  ASSERT_TRUE(bench.wait_for_link());
  // The advertisement is narrowed first, so a cable change that rewrote ANAR or restarted
  // negotiation would show up against these values.
  bench.bench().dut().write(0x04, 0x0121);  // 100 full and 10 half only
  const uint16_t bmcr = phy(0x00);
  const Json json = run_json({"settings", "set", "--cable", "mdix"});
  const std::vector<std::string> writes = written_names(json);
  // Exactly one write is allowed, and it must be PHYCR. ANAR and the BMCR snapshot must be
  // unchanged afterwards.
  ASSERT_EQ(writes.size(), 1u) << json.at("writes").size();
  EXPECT_EQ(writes.at(0).substr(0, 6), "PHYCR=");
  EXPECT_EQ(phy(0x04), 0x0121);
  EXPECT_EQ(phy(0x00), bmcr);
  EXPECT_EQ(json.at("cable").at("text").get<std::string>(), "MDIX");

  // The power mode is written only when named.
  const Json interface = run_json({"settings", "set", "--rmii"});
  const std::vector<std::string> rcsr_only = written_names(interface);
  // --rmii alone writes RCSR and nothing else. The power mode shares no write with it.
  ASSERT_EQ(rcsr_only.size(), 1u);
  EXPECT_EQ(rcsr_only.at(0).substr(0, 5), "RCSR=");
}

TEST_F(PageCommands, HwResetListsItsWrites) {
  const Json json = run_json({"hw-reset"});
  // The reset writes PHYRCR first and then BMCR, with these exact values.
  EXPECT_EQ(written_names(json), (std::vector<std::string>{"PHYRCR=0xC000", "BMCR=0x8000"}));
  EXPECT_EQ(json.at("reset"), true);
}

TEST_F(PageCommands, PrbsStartKeepsTheLengthAndGapThePhyHolds) {
  // 0x05EE is 1518 and 0x007D is 125. With no --length or --gap, start must keep these values and
  // write them back.
  bench.bench().dut().write(0x1C, 0x05EE);
  bench.bench().dut().write(0x1B, 0x007D);
  const Json json = run_json({"prbs", "start"});
  EXPECT_EQ(json.at("packet_length"), 1518);
  EXPECT_EQ(json.at("ipg"), 125);
  const std::vector<std::string> writes = written_names(json);
  // Three writes are expected. Only the first two are checked by name and value.
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], "0x007B=0x05EE");
  EXPECT_EQ(writes[1], "BICSR1=0x007D");
  // The packet length sits in the low 11 bits of 0x1C, so only those bits are compared.
  EXPECT_EQ(phy(0x1C) & 0x7FF, 0x05EE);

  // A given --gap replaces the IPG, while the length not given stays at the 1518 the PHY holds.
  const Json given = run_json({"prbs", "start", "--gap", "20"});
  EXPECT_EQ(given.at("packet_length"), 1518);
  EXPECT_EQ(given.at("ipg"), 20);
}

TEST_F(PageCommands, PrbsStatusTellsGeneratorAndCheckerApartAndWritesNothingWhileStopped) {
  // Stopping first makes sure status starts from a stopped generator. Status must then read only,
  // with no writes.
  run_json({"prbs", "stop"});
  const Json stopped = run_json({"prbs", "status"});
  EXPECT_TRUE(stopped.at("writes").empty()) << stopped.at("writes").size();
  EXPECT_EQ(stopped.at("running"), false);
  EXPECT_EQ(stopped.at("packet_length"), phy(0x1C) & 0x7FF);

  // Started without a loop back to the checker: the generator sends, the
  // checker has nothing to lock on.
  run_json({"prbs", "start", "--length", "100", "--gap", "12"});
  // Start sets bit 0x1000 of BISCR (0x16). Later steps depend on this, so a failure here stops the
  // test.
  ASSERT_NE(phy(0x16) & 0x1000, 0);
  const Json running = run_json({"prbs", "status"});
  EXPECT_EQ(running.at("running"), true);
  EXPECT_EQ(running.at("checker_locked"), false);
  EXPECT_EQ(running.at("error_count"), 0);
  const CommandRun text = run({"prbs", "status"});
  EXPECT_NE(text.out.find("Generator:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Checker:"), std::string::npos) << text.out;
  // Stops the generator so the test ends with PRBS off.
  run_json({"prbs", "stop"});
}

// The value of the text line "Label: value" (blanks after the colon
// dropped); empty when there is no such line.
std::string text_value(const std::string& out, const std::string& label) {
  // For example, in "PRBS:   running\n" the label "PRBS" gives "running". A line without a
  // trailing newline gives the rest of the output.
  const size_t at = out.find(label + ":");
  if (at == std::string::npos) return {};
  const size_t from = out.find_first_not_of(' ', at + label.size() + 1);
  return out.substr(from, out.find('\n', from) - from);
}

TEST_F(PageCommands, RefusedWritesShowWhatThePhyHoldsNotWhatWasAsked) {
  ASSERT_TRUE(bench.wait_for_link());
  // Every HTWriteMII call is refused with -28 from here on, while reads still work.
  bench.bench().set_chassis_refusal("HTWriteMII", -28);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    // Preset before each case so the command starts from a known state. 0x7000 is the value this
    // table treats as running.
    uint16_t biscr;  // BISCR as the PHY holds it before the command
    std::string label;
    std::string held;
  };
  const std::vector<Case> cases = {
      {"LoopbackAnalog", {"loopback", "analog"}, 0x0000, "Loopback", "Normal"},
      {"PrbsStart", {"prbs", "start", "--length", "100", "--gap", "12"}, 0x0000, "PRBS", "stopped"},
      {"PrbsStop", {"prbs", "stop"}, 0x7000, "PRBS", "running"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bench.bench().dut().write(0x16, c.biscr);
    const CommandRun r = run(c.args);
    EXPECT_EQ(r.status, 1) << r.out;
    // Each output reports what the PHY holds after the refused write, not the mode or state the
    // command asked for.
    EXPECT_EQ(text_value(r.out, c.label), c.held) << r.out;
    EXPECT_NE(r.err.find("phylab-cli: "), std::string::npos) << r.err;
  }
  // Clears BISCR so the JSON checks start from normal loopback with PRBS stopped.
  bench.bench().dut().write(0x16, 0x0000);
  const Json loop = run_json({"loopback", "analog"}, 1);
  EXPECT_EQ(loop.at("mode"), "normal");
  EXPECT_EQ(loop.at("mode_name"), "Normal");
  const Json reset = run_json({"hw-reset"}, 1);
  // A reset whose writes were refused reports false.
  EXPECT_EQ(reset.at("reset"), false);
  const Json start = run_json({"prbs", "start"}, 1);
  EXPECT_FALSE(start.at("running").get<bool>());
  // Start with refused writes still exits 1 with running false and a null packet length.
  EXPECT_TRUE(start.at("packet_length").is_null());
}

TEST_F(PageCommands, LoopbackSetIsThePageUpdateAndReadsBack) {
  const Json set = run_json({"loopback", "analog"});
  EXPECT_EQ(set.at("command").get<std::string>(), "loopback set");
  EXPECT_EQ(set.at("mode"), "analog");
  EXPECT_EQ(set.at("mode_name"), "Analog");
  std::vector<std::string> writes;
  for (const Json& w : set.at("writes")) writes.push_back(w.at("name").get<std::string>());
  // The writes come in this order: two registers without names, then BISCR, then BMCR.
  EXPECT_EQ(writes, (std::vector<std::string>{"0x00B8", "0x00B4", "BISCR", "BMCR"}));
  const Json back = run_json({"loopback"});
  EXPECT_EQ(back.at("mode"), "analog");
  EXPECT_EQ(back.at("mode_name"), "Analog");
  // --tx-enable was not given, so reading back shows it off.
  EXPECT_EQ(back.at("tx_enable"), false);
  // The JSON name is taken on the command line too.
  EXPECT_EQ(run_json({"loopback", "pcs_input"}).at("mode"), "pcs_input");
}

TEST_F(PageCommands, RegistersSaveDiffRestoreRoundTrip) {
  ASSERT_TRUE(bench.wait_for_link());
  const std::string saved = (temp.path() / "saved.txt").string();
  ASSERT_EQ(run({"registers", "save", saved}).status, 0);
  const std::string file = read_text(saved);
  // Each line of the dump is address, name and value.
  EXPECT_NE(file.find("0x04 ANAR 0x01E1\n"), std::string::npos) << file;

  // The first read cleared the latched interrupt and status bits: a second
  // save holds what the PHY reads from now on.
  ASSERT_EQ(run({"registers", "save", saved}).status, 0);
  const CommandRun same = run({"registers", "diff", saved});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("The PHY matches the saved dump."), std::string::npos) << same.out;

  // 0x01E1 to 0x0061 clears bits 8 and 7 (0x0180). Bit 8 is the first field listed.
  bench.bench().dut().write(0x04, 0x0061);  // someone drops the 100 Mb/s abilities
  // Differences are no error, but the exit status says them, as diff(1) does.
  const Json diff = run_json({"registers", "diff", saved}, 1);
  EXPECT_TRUE(diff.at("ok").get<bool>());
  EXPECT_FALSE(diff.at("identical").get<bool>());
  ASSERT_FALSE(diff.at("differences").empty());
  const Json& anar = diff.at("differences").at(0);
  EXPECT_EQ(anar.at("name").get<std::string>(), "ANAR");
  EXPECT_EQ(anar.at("saved"), 0x01E1);
  EXPECT_EQ(anar.at("now"), 0x0061);
  EXPECT_EQ(anar.at("fields").at(0).at("name").get<std::string>(), "100Base-TX FD");
  const CommandRun text = run({"registers", "diff", saved});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("  8 RW 100Base-TX FD: 1 -> 0\n"), std::string::npos) << text.out;

  const Json restore = run_json({"registers", "restore", saved});
  EXPECT_EQ(phy(0x04), 0x01E1);
  // Each restored register is read back and must match the saved value.
  for (const Json& step : restore.at("restored")) {
    EXPECT_TRUE(step.at("verified").get<bool>()) << step.at("name").get<std::string>();
  }
  std::vector<std::string> skipped;
  for (const Json& s : restore.at("skipped")) skipped.push_back(s.at("name").get<std::string>());
  // PHYRCR is in the dump but is reported as skipped, not restored.
  EXPECT_NE(std::find(skipped.begin(), skipped.end(), "PHYRCR"), skipped.end());
}

TEST_F(PageCommands, RegistersSaveOnAFullDiskKeepsTheOlderDump) {
  // A 64 KiB tmpfs is small enough for fill() to leave no room for a second dump.
  SmallTmpfs disk(64 * 1024);
  PHYLAB_REQUIRE_TMPFS(disk);
  const std::string saved = (disk.path() / "saved.txt").string();
  ASSERT_EQ(run({"registers", "save", saved}).status, 0);
  const std::string older = read_text(saved);
  ASSERT_NE(older.find("0x00 BMCR"), std::string::npos) << older;
  disk.fill();
  {
    const CommandRun r = run({"registers", "save", saved, "--json"});
    EXPECT_EQ(r.status, 1);
    const Json doc = Json::parse(r.out, nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_FALSE(doc.at("saved").get<bool>());
    ASSERT_EQ(doc.at("errors").size(), 1u) << r.out;
    // The single error carries the system's "No space left on device" message.
    EXPECT_NE(doc.at("errors").at(0).at("message").get<std::string>().find("No space left on device"), std::string::npos)
        << r.out;
  }
  const CommandRun text = run({"registers", "save", saved});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out.find("Saved to"), std::string::npos) << text.out;
  // The failed save leaves the earlier dump unchanged, byte for byte.
  EXPECT_EQ(read_text(saved), older);
}

TEST_F(PageCommands, TrafficStartSendsAndTheCountersMove) {
  ASSERT_TRUE(bench.wait_for_link());
  // Counters are cleared first, so any transmitted frame below comes from this test's traffic.
  run_json({"traffic", "counters", "--clear"});
  const Json start = run_json({"traffic", "start"});
  EXPECT_EQ(start.at("running"), true);
  EXPECT_EQ(start.at("mode"), "continuous");
  // Start with no options reports continuous mode, pattern "AA" and length 64.
  EXPECT_EQ(start.at("pattern"), "AA");
  EXPECT_EQ(start.at("length"), 64);
  // The text form of stop reports the transmit state as "stopped".
  EXPECT_EQ(text_value(run({"traffic", "stop"}).out, "Transmit"), "stopped");
  run_json({"traffic", "start"});
  Json counters;
  // Frames arrive over time, so the counters are polled until tx_frames rises. The last document
  // read is kept for the failure message.
  EXPECT_TRUE(wait_until([&] {
    counters = run_json({"traffic", "counters"});
    return counters.at("counters").at("tx_frames").get<int64_t>() > 0;
  })) << counters.dump();
  // The document carries seven counters.
  EXPECT_EQ(counters.at("counters").size(), 7u);
  const Json stop = run_json({"traffic", "stop"});
  EXPECT_FALSE(stop.at("running").get<bool>());

  bench.bench().set_chassis_refusal("HTGetCounters", -28);
  const Json refused = run_json({"traffic", "counters"}, 1);
  EXPECT_TRUE(refused.at("counters").at("rx_frames").is_null());
  // The refused call leaves the counter null, and the error states how many calls the chassis
  // refused.
  EXPECT_NE(refused.at("errors").at(0).at("message").get<std::string>().find("the chassis refused 1 call"), std::string::npos);
}

// A bench cable of `length` metres, open at `fault` metres (none: 0).
sim::BenchOptions cable(double length, double fault) {
  sim::BenchOptions o;
  o.dut_scenario.cable_length_m = length;
  if (fault > 0) {
    o.dut_scenario.fault = sim::CableFault::open;
    o.dut_scenario.fault_distance_m = fault;
    o.dut_scenario.partner.present = false;
  }
  return o;
}

class CableCommands : public PageCommands {
 protected:
  // A 50 m cable with no fault, so the link comes up at 100M and a length can be measured.
  CableCommands() : PageCommands(cable(50, 0)) {}
};

TEST_F(CableCommands, CableLengthMeasuresTheBenchCable) {
  ASSERT_TRUE(bench.wait_for_link());
  const Json json = run_json({"cable-length"});
  // The measured length may differ from the bench cable by up to 2 m.
  EXPECT_NEAR(json.at("length_m").get<double>(), 50, 2);
  EXPECT_EQ(text_value(run({"cable-length"}).out, "Cable Length"),
            std::to_string(json.at("length_m").get<int>()) + " m");
  EXPECT_TRUE(json.at("note").is_null());
  EXPECT_EQ(json.at("receive_channel").at("register").get<std::string>(), "PHYSTS");
  std::vector<std::string> read;
  for (const Json& r : json.at("registers")) read.push_back(r.at("name").get<std::string>());
  // The registers are read in this order: PHYSTS, then three registers listed by address only.
  EXPECT_EQ(read, (std::vector<std::string>{"PHYSTS", "0x0155", "0x0215", "0x021D"}));
}

class OpenCable : public PageCommands {
 protected:
  // An 80 m cable open at 20 m, with no partner.
  OpenCable() : PageCommands(cable(80, 20)) {}
};

TEST_F(OpenCable, TdrFindsTheOpenAndCableLengthSaysWhyThereIsNoLength) {
  // --average reports an averaging count of 6, and the run must finish.
  const Json tdr = run_json({"tdr", "--average"});
  EXPECT_EQ(tdr.at("finished"), true);
  EXPECT_EQ(tdr.at("averaging"), 6);
  ASSERT_EQ(tdr.at("pairs").size(), 2u);
  EXPECT_EQ(tdr.at("pairs").at(0).at("pair"), "A");
  EXPECT_EQ(tdr.at("pairs").at(0).at("kind"), "open");
  EXPECT_NEAR(tdr.at("pairs").at(0).at("distance_m").get<double>(), 20, 3);
  bool open_named = false;
  // At least one explanation line must name the open on channel A.
  for (const Json& line : tdr.at("explanation")) open_named |= line == "channel A is open";
  EXPECT_TRUE(open_named);

  // The text table says what the JSON says, one pair a row, with units.
  const Json same = run_json({"tdr"});
  const std::string out = run({"tdr"}).out;
  std::istringstream lines(out);
  std::string line;
  std::vector<std::vector<std::string>> table;
  bool in_table = false;
  while (std::getline(lines, line)) {
    // The table starts at the line beginning with "Pair ". Lines before it are ignored, and so are
    // lines after the header and two rows.
    if (line.rfind("Pair ", 0) == 0) in_table = true;
    if (!in_table || table.size() == 3) continue;
    std::istringstream words(line);
    std::vector<std::string> cells;
    for (std::string word; words >> word;) cells.push_back(word);
    table.push_back(cells);
  }
  ASSERT_EQ(table.size(), 3u) << out;
  // The header splits into five words because "(m)" stands apart from "Distance".
  EXPECT_EQ(table[0], (std::vector<std::string>{"Pair", "Distance", "(m)", "Amplitude", "Kind"})) << out;
  for (size_t k = 0; k < 2; ++k) {
    const Json& pair = same.at("pairs").at(k);
    const std::vector<std::string>& cells = table[k + 1];
    ASSERT_EQ(cells.size(), 4u) << out;
    EXPECT_EQ(cells[0], pair.at("pair").get<std::string>());
    // A null distance or amplitude prints as "-". Any other value must parse back to exactly the
    // JSON number.
    for (const auto& [cell, key] : {std::pair{cells[1], "distance_m"}, std::pair{cells[2], "amplitude"}}) {
      if (pair.at(key).is_null()) {
        EXPECT_EQ(cell, "-") << key;
      } else {
        EXPECT_EQ(std::stod(cell), pair.at(key).get<double>()) << key;
      }
    }
    EXPECT_EQ(cells[3], pair.at("kind").get<std::string>());
  }

  // With no link the command exits 1, and the text says why instead of giving a length.
  const Json length = run_json({"cable-length"}, 1);
  EXPECT_EQ(text_value(run({"cable-length"}).out, "Cable Length"), "no 100M link");
  EXPECT_TRUE(length.at("length_m").is_null());
  EXPECT_FALSE(length.at("note").get<std::string>().empty());
  // The note that explains the missing length is also the first error's message.
  EXPECT_EQ(length.at("errors").at(0).at("message").get<std::string>(), length.at("note").get<std::string>());
}

}  // namespace
}  // namespace phylab::testing
