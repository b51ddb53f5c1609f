// The page commands run in this process against the simulated bench, over
// the chassis path as the program runs them: text and JSON, the JSON checked
// against the examples of docs/cli-json.md, the values against the bench's
// PHY, and failed reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "bench_session.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "json_reader.h"
#include "small_tmpfs.h"
#include "temp_folder.h"

namespace phylab::testing {
namespace {

using cli::CliParse;
using cli::CommandContext;
using cli::parse_cli_args;

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The documented examples: the first ```json block of each command, and the
// first documented element of each array key, for arrays an example leaves empty.
struct JsonDocs {
  std::map<std::string, JsonValue> examples;
  std::map<std::string, JsonValue> array_elements;

  JsonDocs() {
    const std::string text = read_text(std::string(PHYLAB_SOURCE_DIR) + "/docs/cli-json.md");
    size_t at = 0;
    while ((at = text.find("```json\n", at)) != std::string::npos) {
      at += 8;
      const size_t end = text.find("\n```", at);
      const JsonParse parsed = parse_json(text.substr(at, end - at));
      EXPECT_TRUE(parsed.ok) << parsed.error << " in the example at offset " << at;
      if (parsed.ok) {
        examples.emplace(parsed.value["command"].string, parsed.value);
        collect(parsed.value);
      }
      at = end;
    }
  }
  void collect(const JsonValue& v) {
    for (const auto& [key, member] : v.members) {
      if (member.is_array() && !member.array.empty()) array_elements.emplace(key, member.array.front());
      collect(member);
    }
    for (const JsonValue& element : v.array) collect(element);
  }

  // Empty when `actual` has the documented shape: the same keys in the same
  // order, the same kinds (null stands for a value that could not be had),
  // every array element shaped as the documented one.
  std::string mismatch(const JsonValue& doc, const JsonValue& actual, const std::string& path,
                       const std::string& key = "") const {
    if (actual.is_null() || doc.is_null()) return {};
    if (doc.kind != actual.kind) return path + ": " + actual.kind_name() + " where the docs show " + doc.kind_name();
    if (doc.is_object()) {
      if (doc.keys() != actual.keys()) {
        std::string keys;
        for (const auto& k : actual.keys()) keys += " " + k;
        return path + ": keys" + keys + " differ from the documented ones";
      }
      for (const auto& [k, member] : doc.members) {
        if (std::string m = mismatch(member, actual[k], path + "." + k, k); !m.empty()) return m;
      }
    }
    if (doc.is_array()) {
      const JsonValue* element = doc.array.empty() ? nullptr : &doc.array.front();
      if (!element && array_elements.count(key)) element = &array_elements.at(key);
      if (!element && !actual.array.empty()) return path + ": entries the docs never show";
      for (size_t i = 0; i < actual.array.size(); ++i) {
        if (std::string m = mismatch(*element, actual.array[i], path + "[" + std::to_string(i) + "]"); !m.empty())
          return m;
      }
    }
    return {};
  }
};

const JsonDocs& docs() {
  static const JsonDocs d;
  return d;
}

struct CommandRun {
  int status = -1;
  std::string out;
  std::string err;
};

class PageCommands : public ::testing::Test {
 protected:
  explicit PageCommands(sim::BenchOptions options = {}) : bench(std::move(options)) {}
  void SetUp() override { ASSERT_TRUE(bench.ok()) << bench.error(); }

  // Parses the command line (connection options are the test's) and runs
  // the action on the bench's session.
  CommandRun run(std::vector<std::string> args) {
    args.insert(args.begin(), "--sim");
    const CliParse parsed = parse_cli_args(args);
    EXPECT_TRUE(parsed.ok) << parsed.error;
    CommandRun r;
    if (!parsed.ok || !parsed.options.action) return r;
    std::ostringstream out, err;
    CommandContext context(bench.session(), out, err);
    context.json = parsed.options.json;
    r.status = parsed.options.action(context);
    r.out = out.str();
    r.err = err.str();
    return r;
  }

  // Runs with --json: one document, documented for its command.
  JsonValue run_json(std::vector<std::string> args, int expected_status = 0) {
    args.push_back("--json");
    const CommandRun r = run(args);
    EXPECT_EQ(r.status, expected_status) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const JsonParse parsed = parse_json(r.out);
    EXPECT_TRUE(parsed.ok) << parsed.error << "\n" << r.out;
    EXPECT_EQ(r.out.back(), '\n');
    const std::string command = parsed.value["command"].string;
    const auto example = docs().examples.find(command);
    if (example == docs().examples.end()) {
      ADD_FAILURE() << "docs/cli-json.md has no example of \"" << command << "\"";
    } else {
      const std::string m = docs().mismatch(example->second, parsed.value, command);
      EXPECT_EQ(m, "") << r.out;
    }
    EXPECT_EQ(parsed.value["ok"].boolean, parsed.value["errors"].array.empty());
    return parsed.value;
  }

  bool wait_for_link() {
    for (int i = 0; i < 100; ++i) {
      if (bench.bench().dut().line_state().link_up) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  uint16_t phy(unsigned reg) { return bench.bench().dut().read(reg); }
  static std::string hex(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
  }

  BenchSession bench;
  TempFolder temp;
};

TEST_F(PageCommands, EveryCommandPrintsItsDocumentedJsonAndText) {
  ASSERT_TRUE(wait_for_link());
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
  std::set<std::string> documented_seen;
  for (const auto& command : commands) {
    std::string line;
    for (const auto& word : command) line += word + " ";
    SCOPED_TRACE(line);
    const JsonValue json = run_json(command);
    documented_seen.insert(json["command"].string);
    const CommandRun text = run(command);
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_FALSE(text.out.empty());
    EXPECT_EQ(text.out.find('{'), std::string::npos) << text.out;
  }
  // cable-length is checked with a cable of its own below.
  for (const auto& [command, example] : docs().examples) {
    if (command != "cable-length") {
      EXPECT_TRUE(documented_seen.count(command)) << "no test runs the documented \"" << command << "\"";
    }
  }
}

TEST_F(PageCommands, SummaryShowsThePageWordsAndTheRawRegisters) {
  ASSERT_TRUE(wait_for_link());
  const JsonValue json = run_json({"summary"});
  EXPECT_EQ(json["link"]["text"].string, "Up");
  EXPECT_EQ(json["link"]["register"].string, "BMSR");
  EXPECT_EQ(json["speed"]["text"].string, "100Mbps");
  EXPECT_EQ(json["speed"]["register"].string, "PHYSTS");
  EXPECT_EQ(json["speed"]["value"].string, hex(phy(0x10)));
  EXPECT_EQ(json["partner_duplex"]["text"].string, "Full Duplex");
  EXPECT_EQ(json["partner_duplex"]["value"].string, hex(phy(0x05)));
  EXPECT_EQ(json["power_mode"]["text"].string, "Normal");
  std::vector<std::string> names;
  for (const JsonValue& r : json["registers"].array) names.push_back(r["name"].string);
  EXPECT_EQ(names, (std::vector<std::string>{"BMSR", "PHYSTS", "RCSR", "ANAR", "ANLPAR", "PHYCR", "PHYSCR", "BMCR"}));

  const CommandRun text = run({"summary"});
  EXPECT_NE(text.out.find("Link:              Up\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Partner duplex:    Full Duplex\n"), std::string::npos) << text.out;
}

TEST_F(PageCommands, FailedReadsAreNullWithAnErrorNeverAValue) {
  bench.bench().set_chassis_refusal("HTReadMII", -28);
  const JsonValue json = run_json({"summary"}, 1);
  EXPECT_TRUE(json["link"]["text"].is_null());
  EXPECT_TRUE(json["link"]["value"].is_null());
  EXPECT_TRUE(json["phy_id"]["text"].is_null());
  EXPECT_FALSE(json["ok"].boolean);
  ASSERT_FALSE(json["errors"].array.empty());
  EXPECT_EQ(json["errors"][0]["register"].string, "BMSR");
  EXPECT_EQ(json["errors"][0]["address"].string, "0x01");
  for (const JsonValue& r : json["registers"].array) EXPECT_TRUE(r["value"].is_null());

  const CommandRun text = run({"summary"});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("Link:              N/A\n"), std::string::npos) << text.out;
  EXPECT_NE(text.err.find("phylab-cli: the PHY did not answer the read of BMSR (0x01)\n"), std::string::npos);

  // A read-modify-write without its read writes nothing.
  const JsonValue set = run_json({"settings", "set", "--forced"}, 1);
  EXPECT_TRUE(set["writes"].array.empty());
  const JsonValue loop = run_json({"loopback", "analog"}, 1);
  EXPECT_TRUE(loop["writes"].array.empty());
}

TEST_F(PageCommands, SettingsSetChangesOnlyTheGivenGroups) {
  ASSERT_TRUE(wait_for_link());
  const JsonValue json = run_json({"settings", "set", "--forced", "--speed", "10", "--duplex", "half", "--rmii"});
  EXPECT_EQ(json["link_behaviour"]["text"].string, "Forced");
  EXPECT_EQ(json["speed"]["text"].string, "10 Mbps");
  EXPECT_EQ(json["duplex"]["text"].string, "Half Duplex");
  EXPECT_EQ(json["interface"]["text"].string, "RMII");
  EXPECT_EQ(json["cable"]["text"].string, "Auto");  // as read back before
  EXPECT_EQ(phy(0x00) & 0x3100, 0x0000);            // BMCR: 10 Mb/s, half, no auto-negotiation
  EXPECT_EQ(phy(0x17) & 0x0020, 0x0020);            // RCSR: RMII

  const JsonValue power = run_json({"power", "passive-sleep"});
  EXPECT_EQ(power["command"].string, "power set");
  EXPECT_EQ(power["power_mode"]["text"].string, "Passive sleep");
  EXPECT_EQ((phy(0x11) >> 12) & 7, 7);
}

// The names of the registers a document says were written, in order.
std::vector<std::string> written_names(const JsonValue& json) {
  std::vector<std::string> names;
  for (const JsonValue& w : json["writes"].array) names.push_back(w["name"].string + "=" + w["value"].string);
  return names;
}

TEST_F(PageCommands, SettingsSetOfTheCableKeepsTheAdvertisementAndTheNegotiation) {
  ASSERT_TRUE(wait_for_link());
  bench.bench().dut().write(0x04, 0x0121);  // 100 full and 10 half only
  const uint16_t bmcr = phy(0x00);
  const JsonValue json = run_json({"settings", "set", "--cable", "mdix"});
  const std::vector<std::string> writes = written_names(json);
  ASSERT_EQ(writes.size(), 1u) << json["writes"].array.size();
  EXPECT_EQ(writes[0].substr(0, 6), "PHYCR=");
  EXPECT_EQ(phy(0x04), 0x0121);
  EXPECT_EQ(phy(0x00), bmcr);
  EXPECT_EQ(json["cable"]["text"].string, "MDIX");

  // The power mode is written only when named.
  const JsonValue interface = run_json({"settings", "set", "--rmii"});
  const std::vector<std::string> rcsr_only = written_names(interface);
  ASSERT_EQ(rcsr_only.size(), 1u);
  EXPECT_EQ(rcsr_only[0].substr(0, 5), "RCSR=");
}

TEST_F(PageCommands, HwResetListsItsWrites) {
  const JsonValue json = run_json({"hw-reset"});
  EXPECT_EQ(written_names(json), (std::vector<std::string>{"PHYRCR=0xC000", "BMCR=0x8000"}));
  EXPECT_EQ(json["reset"].string, "done");
}

TEST_F(PageCommands, PrbsStartKeepsTheLengthAndGapThePhyHolds) {
  bench.bench().dut().write(0x1C, 0x05EE);
  bench.bench().dut().write(0x1B, 0x007D);
  const JsonValue json = run_json({"prbs", "start"});
  EXPECT_EQ(json["packet_length"].string, "1518");
  EXPECT_EQ(json["ipg"].string, "125");
  const std::vector<std::string> writes = written_names(json);
  ASSERT_EQ(writes.size(), 3u);
  EXPECT_EQ(writes[0], "0x007B=0x05EE");
  EXPECT_EQ(writes[1], "BICSR1=0x007D");
  EXPECT_EQ(phy(0x1C) & 0x7FF, 0x05EE);

  const JsonValue given = run_json({"prbs", "start", "--gap", "20"});
  EXPECT_EQ(given["packet_length"].string, "1518");
  EXPECT_EQ(given["ipg"].string, "20");
}

TEST_F(PageCommands, PrbsStatusTellsGeneratorAndCheckerApartAndWritesNothingWhileStopped) {
  run_json({"prbs", "stop"});
  const JsonValue stopped = run_json({"prbs", "status"});
  EXPECT_TRUE(stopped["writes"].array.empty()) << stopped["writes"].array.size();
  EXPECT_EQ(stopped["state"].string, "stopped");
  EXPECT_EQ(stopped["generator"]["text"].string, "off");
  EXPECT_EQ(stopped["generator"]["register"].string, "BISCR");

  // Started without a loop back to the checker: the generator sends, the
  // checker has nothing to lock on.
  run_json({"prbs", "start", "--length", "100", "--gap", "12"});
  ASSERT_NE(phy(0x16) & 0x1000, 0);
  const JsonValue running = run_json({"prbs", "status"});
  EXPECT_EQ(running["state"].string, "running");
  EXPECT_TRUE(running["running"].boolean);
  EXPECT_EQ(running["generator"]["text"].string, "on");
  EXPECT_EQ(running["checker"]["text"].string, "not locked");
  const CommandRun text = run({"prbs", "status"});
  EXPECT_NE(text.out.find("Generator:"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Checker:"), std::string::npos) << text.out;
  run_json({"prbs", "stop"});
}

// The value of the text line "Label: value" (blanks after the colon
// dropped); empty when there is no such line.
std::string text_value(const std::string& out, const std::string& label) {
  const size_t at = out.find(label + ":");
  if (at == std::string::npos) return {};
  const size_t from = out.find_first_not_of(' ', at + label.size() + 1);
  return out.substr(from, out.find('\n', from) - from);
}

TEST_F(PageCommands, RefusedWritesShowWhatThePhyHoldsNotWhatWasAsked) {
  ASSERT_TRUE(wait_for_link());
  bench.bench().set_chassis_refusal("HTWriteMII", -28);
  struct Case {
    const char* name;
    std::vector<std::string> args;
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
    EXPECT_EQ(text_value(r.out, c.label), c.held) << r.out;
    EXPECT_NE(r.err.find("phylab-cli: "), std::string::npos) << r.err;
  }
  bench.bench().dut().write(0x16, 0x0000);
  const JsonValue loop = run_json({"loopback", "analog"}, 1);
  EXPECT_EQ(loop["mode"].string, "Normal");
  const JsonValue reset = run_json({"hw-reset"}, 1);
  EXPECT_EQ(reset["reset"].string, "failed");
  const JsonValue start = run_json({"prbs", "start"}, 1);
  EXPECT_FALSE(start["running"].boolean);
  EXPECT_TRUE(start["packet_length"].is_null());
}

TEST_F(PageCommands, LoopbackSetIsThePageUpdateAndReadsBack) {
  const JsonValue set = run_json({"loopback", "analog"});
  EXPECT_EQ(set["command"].string, "loopback set");
  EXPECT_EQ(set["mode"].string, "Analog");
  std::vector<std::string> writes;
  for (const JsonValue& w : set["writes"].array) writes.push_back(w["name"].string);
  EXPECT_EQ(writes, (std::vector<std::string>{"0x00B8", "0x00B4", "BISCR", "BMCR"}));
  const JsonValue back = run_json({"loopback"});
  EXPECT_EQ(back["mode"]["text"].string, "Analog");
  EXPECT_EQ(back["mode_name"].string, "analog");
  EXPECT_EQ(back["mode"]["value"].string, hex(phy(0x16)));
}

TEST_F(PageCommands, RegistersSaveDiffRestoreRoundTrip) {
  ASSERT_TRUE(wait_for_link());
  const std::string saved = (temp.path() / "saved.txt").string();
  ASSERT_EQ(run({"registers", "save", saved}).status, 0);
  const std::string file = read_text(saved);
  EXPECT_NE(file.find("0x04 ANAR 0x01E1\n"), std::string::npos) << file;

  // The first read cleared the latched interrupt and status bits: a second
  // save holds what the PHY reads from now on.
  ASSERT_EQ(run({"registers", "save", saved}).status, 0);
  const CommandRun same = run({"registers", "diff", saved});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  EXPECT_NE(same.out.find("The PHY matches the saved dump."), std::string::npos) << same.out;

  bench.bench().dut().write(0x04, 0x0061);  // someone drops the 100 Mb/s abilities
  // Differences are no error, but the exit status says them, as diff(1) does.
  const JsonValue diff = run_json({"registers", "diff", saved}, 1);
  EXPECT_TRUE(diff["ok"].boolean);
  EXPECT_FALSE(diff["identical"].boolean);
  ASSERT_FALSE(diff["differences"].array.empty());
  const JsonValue& anar = diff["differences"][0];
  EXPECT_EQ(anar["name"].string, "ANAR");
  EXPECT_EQ(anar["saved"].string, "0x01E1");
  EXPECT_EQ(anar["now"].string, "0x0061");
  EXPECT_EQ(anar["fields"][0]["name"].string, "100Base-TX FD");
  const CommandRun text = run({"registers", "diff", saved});
  EXPECT_EQ(text.status, 1);
  EXPECT_NE(text.out.find("  8 RW 100Base-TX FD: 1 -> 0\n"), std::string::npos) << text.out;

  const JsonValue restore = run_json({"registers", "restore", saved});
  EXPECT_EQ(phy(0x04), 0x01E1);
  for (const JsonValue& step : restore["restored"].array) {
    EXPECT_TRUE(step["verified"].boolean) << step["name"].string;
  }
  std::vector<std::string> skipped;
  for (const JsonValue& s : restore["skipped"].array) skipped.push_back(s["name"].string);
  EXPECT_NE(std::find(skipped.begin(), skipped.end(), "PHYRCR"), skipped.end());
}

TEST_F(PageCommands, RegistersSaveOnAFullDiskKeepsTheOlderDump) {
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
    const JsonParse parsed = parse_json(r.out);
    ASSERT_TRUE(parsed.ok) << r.out;
    EXPECT_FALSE(parsed.value["saved"].boolean);
    ASSERT_EQ(parsed.value["errors"].array.size(), 1u) << r.out;
    EXPECT_NE(parsed.value["errors"][0]["message"].string.find("No space left on device"), std::string::npos) << r.out;
  }
  const CommandRun text = run({"registers", "save", saved});
  EXPECT_EQ(text.status, 1);
  EXPECT_EQ(text.out.find("Saved to"), std::string::npos) << text.out;
  EXPECT_EQ(read_text(saved), older);
}

TEST_F(PageCommands, TrafficStartSendsAndTheCountersMove) {
  ASSERT_TRUE(wait_for_link());
  run_json({"traffic", "counters", "--clear"});
  const JsonValue start = run_json({"traffic", "start"});
  EXPECT_EQ(start["transmit"].string, "stop");
  EXPECT_TRUE(start["running"].boolean);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  const JsonValue counters = run_json({"traffic", "counters"});
  EXPECT_GT(counters["counters"]["tx"]["value"].number, 0);
  EXPECT_EQ(counters["counters"]["tx"]["caption"].string, "Tx counter");
  EXPECT_EQ(counters["counters"]["tx"]["text"].string, counters["counters"]["tx"]["value"].number_text);
  const JsonValue stop = run_json({"traffic", "stop"});
  EXPECT_FALSE(stop["running"].boolean);

  bench.bench().set_chassis_refusal("HTGetCounters", -28);
  const JsonValue refused = run_json({"traffic", "counters"}, 1);
  EXPECT_TRUE(refused["counters"]["rx"]["value"].is_null());
  EXPECT_NE(refused["errors"][0]["message"].string.find("the chassis refused 1 call"), std::string::npos);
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
  CableCommands() : PageCommands(cable(50, 0)) {}
};

TEST_F(CableCommands, CableLengthMeasuresTheBenchCable) {
  ASSERT_TRUE(wait_for_link());
  const JsonValue json = run_json({"cable-length"});
  EXPECT_NEAR(json["metres"].number, 50, 2);
  EXPECT_EQ(json["cable_length"].string, json["metres"].number_text);
  EXPECT_TRUE(json["note"].is_null());
  EXPECT_EQ(json["receive_channel"]["register"].string, "PHYSTS");
  std::vector<std::string> read;
  for (const JsonValue& r : json["registers"].array) read.push_back(r["address"].string);
  EXPECT_EQ(read, (std::vector<std::string>{"0x10", "0x0155", "0x0215", "0x021D"}));
}

class OpenCable : public PageCommands {
 protected:
  OpenCable() : PageCommands(cable(80, 20)) {}
};

TEST_F(OpenCable, TdrFindsTheOpenAndCableLengthSaysWhyThereIsNoLength) {
  const JsonValue tdr = run_json({"tdr", "--average"});
  EXPECT_EQ(tdr["notice"].string, "Test is OK");
  EXPECT_TRUE(tdr["averaging"].boolean);
  ASSERT_EQ(tdr["channels"].array.size(), 2u);
  EXPECT_NEAR(std::stod(tdr["channels"][0]["rows"][0]["distance"].string), 20, 3);
  bool open_named = false;
  for (const JsonValue& line : tdr["explanation"].array) open_named |= line.string == "channel A is open";
  EXPECT_TRUE(open_named);

  const JsonValue length = run_json({"cable-length"}, 1);
  EXPECT_EQ(length["cable_length"].string, "no 100M link");
  EXPECT_TRUE(length["metres"].is_null());
  EXPECT_FALSE(length["note"].string.empty());
  EXPECT_EQ(length["errors"][0]["message"].string, length["note"].string);
}

}  // namespace
}  // namespace phylab::testing
