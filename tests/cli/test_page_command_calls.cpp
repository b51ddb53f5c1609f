// The chassis calls of a page command are the page's: the built phylab-cli
// runs the command against a bench through a recording chassis library, the
// page logic runs the same operation in this process against a second,
// identical bench through the same library, and the two call logs must agree
// line by line (set-up and unlink included).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>

#include "sim/bench/bench.h"
#include "cli_process.h"
#include "wait_until.h"
#include "pages/loopback_prbs_page.h"
#include "pages/cable_tests.h"
#include "registers/register_dump.h"
#include "session/session.h"
#include "session/sim_session.h"
#include "chassis/smartbits_traffic.h"

namespace phylab::testing {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
    // A poll for "done" reads (an extended register: four calls) as often as
    // the timing allows: a block repeated back to back counts once.
    for (size_t k = 1; k <= 4; ++k) {
      const size_t n = lines.size();
      if (n >= 2 * k && std::equal(lines.end() - static_cast<long>(k), lines.end(), lines.end() - static_cast<long>(2 * k))) {
        lines.resize(n - k);
        break;
      }
    }
  }
  return lines;
}

sim::BenchOptions bench_options() {
  sim::BenchOptions o;
  o.chassis_port = 0;
  return o;
}

// A bench started and settled (the DUT's link up), as a bench that was on.
struct SettledBench {
  SettledBench() : bench(bench_options()) {
    std::string error;
    started = bench.start(&error);
    EXPECT_TRUE(started) << error;
    if (started) wait_until([this] { return bench.dut().line_state().link_up; });
  }
  std::string chassis() { return "127.0.0.1:" + std::to_string(bench.chassis_port()); }
  sim::Bench bench;
  bool started = false;
};

class PageCommandCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("PHYLAB_RECORD_FORWARD", sim_library_path().c_str(), 1);
    ::setenv("PHYLAB_RECORD_CALLS", log_path().c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("PHYLAB_RECORD_CALLS");
    ::unsetenv("PHYLAB_RECORD_FORWARD");
  }
  fs::path log_path() const { return temp.path() / "calls.txt"; }

  // The program's calls for `args`.
  std::vector<std::string> program_calls(std::vector<std::string> args) {
    SettledBench rig;
    if (!rig.started) return {};
    fs::remove(log_path());
    args.insert(args.begin(), {"--chassis", rig.chassis(), "--smartbits-lib", RECORDING_SMARTBITS_LIB});
    const ProcessResult r = run_phylab_cli(ProcessRun{args, "", temp.path() / "data", nullptr, nullptr});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    return read_lines(log_path());
  }

  // The page logic's calls: the set-up window's sequence, the operation,
  // the unlink the program makes at its end.
  std::vector<std::string> page_calls(const std::function<void(Session&)>& operation) {
    SettledBench rig;
    if (!rig.started) return {};
    fs::remove(log_path());
    SessionOptions options;
    options.smartbits_library = RECORDING_SMARTBITS_LIB;
    options.data_folder = temp.path() / "data";
    Session session(options);
    EXPECT_TRUE(session.setup_chassis({rig.chassis(), {false, false, false, true}}).ready());
    operation(session);
    session.chassis().smb_unlink();
    return read_lines(log_path());
  }

  TempFolder temp;
};

TEST_F(PageCommandCalls, LoopbackAnalogIsThePageUpdate) {
  const auto page = page_calls([](Session& s) { update_loopback_mode(s.register_access(), kLoopbackAnalog, false); });
  ASSERT_GT(page.size(), 8u);
  EXPECT_EQ(program_calls({"loopback", "analog"}), page);
}

TEST_F(PageCommandCalls, PrbsStartIsThePageRun) {
  const auto page = page_calls([](Session& s) {
    PrbsTest prbs(s.register_access());
    EXPECT_EQ(prbs.run_stop_prbs({"300", "20"}), "");
  });
  EXPECT_EQ(program_calls({"prbs", "start", "--length", "300", "--gap", "20"}), page);
}

TEST_F(PageCommandCalls, TdrAndCableLengthAreTheCdPageRuns) {
  const auto tdr_page = page_calls([](Session& s) {
    CableDiagnostics cd(s.chassis(), s.board(), s.selections());
    cd.run_tdr(true);
  });
  EXPECT_EQ(program_calls({"tdr", "--average", "--json"}), tdr_page);

  const auto alcd_page = page_calls([](Session& s) {
    CableDiagnostics cd(s.chassis(), s.board(), s.selections());
    cd.run_alcd();
  });
  EXPECT_EQ(program_calls({"cable-length"}), alcd_page);
}

TEST_F(PageCommandCalls, TrafficStartIsTheTransmitButton) {
  const auto page = page_calls([](Session& s) {
    SmartBitsTraffic traffic(s.chassis(), s.clock());
    EXPECT_EQ(traffic.smb_transmit_click({kModeSingleBurst, "100", "\"55\"", "650"}), "");
  });
  EXPECT_EQ(program_calls({"traffic", "start", "--mode", "burst", "--count", "100", "--pattern", "55", "--length",
                           "650"}),
            page);
}

TEST_F(PageCommandCalls, RegistersRestoreWritesInOrderAndReadsEachBack) {
  const fs::path file = temp.path() / "saved.txt";
  {
    std::ofstream out(file);
    out << "0x00 BMCR 0x3100\n0x04 ANAR 0x0061\n0x01 BMSR 0x796D\n0x1F PHYRCR 0xC000\n0x17 RCSR 0x0021\n";
  }
  const auto page = page_calls([&](Session& s) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    const DumpParse parsed = parse_dump_file(text.str());
    ASSERT_TRUE(parsed.ok) << parsed.error;
    restore_register_dump(s.register_access(), parsed.dump);
  });
  const auto program = program_calls({"registers", "restore", file.string()});
  EXPECT_EQ(program, page);
  // Between set-up and unlink: ANAR, RCSR, BMCR, each written then read back.
  std::vector<std::string> mii;
  for (const std::string& line : program) {
    std::istringstream words(line);
    std::string call, address, reg;
    words >> call >> address >> reg;
    if (call == "HTWriteMII") mii.push_back("w " + reg);
    if (call == "HTReadMII") mii.push_back("r " + reg);
  }
  EXPECT_EQ(mii, (std::vector<std::string>{"w 4", "r 4", "w 23", "r 23", "w 0", "r 0"}));
}

}  // namespace
}  // namespace phylab::testing
