// SIGTERM and SIGHUP reach the window program during a report: the report
// stops, puts the PHY back and writes its file, then the program ends with 0.
// The bench is phylab-sim as a process of its own, so its registers are read
// after the window program has gone, as a user would find them.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "cli_process.h"
#include "phy/register_addresses.h"
#include "temp_folder.h"

namespace phylab::testing {
namespace {

class Bench {
 public:
  Bench() : process_({"--autoneg-time", "500"}) {}
  bool ok() const { return process_.ok(); }
  const std::string& error() const { return process_.error(); }
  const BenchProcess& process() const { return process_; }

  // A register through phylab-cli; nothing when it could not be read.
  std::optional<int> read(const TempFolder& folder, const char* name) const {
    const ProcessResult r = run_phylab_cli({{"--port", process_.serial_path(), "--chassis", process_.chassis(),
                                             "--smartbits-lib", SMARTBITS_SIM_LIBRARY, "registers", "read", name,
                                             "--json"},
                                            "", folder.path(), nullptr, nullptr});
    const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
    if (r.exit_code != 0 || doc.is_discarded()) return std::nullopt;
    return doc.at("register").at("value").get<int>();
  }
  // True once PHYSTS says the link is up, within 15 s.
  bool wait_for_link(const TempFolder& folder) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (std::chrono::steady_clock::now() < deadline) {
      if (read(folder, "PHYSTS").value_or(0) & regs::kPhystsLink) return true;
    }
    return false;
  }

 private:
  BenchProcess process_;
};

TEST(WindowStopSignals, ASignalDuringAReportPutsThePhyBackAndEndsTheProgram) {
  struct Case {
    const char* name;
    std::vector<int> signals;  // sent once the report runs PRBS in loopback
  } cases[] = {
      {"SIGTERM", {SIGTERM}},
      {"SIGHUP", {SIGHUP}},
      {"SIGTERM twice: the waits are skipped, the PHY still goes back", {SIGTERM, SIGTERM}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench;
    ASSERT_TRUE(bench.ok()) << bench.error();
    TempFolder folder;
    ASSERT_TRUE(bench.wait_for_link(folder));
    const std::optional<int> biscr_before = bench.read(folder, "BISCR");
    ASSERT_TRUE(biscr_before);

    const std::string json = folder.name("report.json");
    ProcessRun run{{bench.process().serial_path(), bench.process().chassis(), SMARTBITS_SIM_LIBRARY, "4", json},
                   "",
                   folder.path(),
                   nullptr,
                   nullptr};
    run.program = WINDOW_REPORT_PROCESS;
    run.error_into_output = true;
    bool sent = false;
    run.on_output = [&](pid_t child, const std::string& out) {
      if (sent || out.find("report running PRBS") == std::string::npos) return;
      sent = true;
      for (int signal_number : c.signals) ::kill(child, signal_number);
    };
    const ProcessResult r = run_phylab_cli(run);
    ASSERT_TRUE(sent) << r.out;
    EXPECT_EQ(r.end_signal, 0) << r.out;
    EXPECT_EQ(r.exit_code, 0) << r.out;
    EXPECT_NE(r.out.find("ended"), std::string::npos) << r.out;

    const nlohmann::json doc = nlohmann::json::parse(read_file(json), nullptr, false);
    ASSERT_FALSE(doc.is_discarded()) << r.out;
    EXPECT_TRUE(doc.at("stopped").get<bool>());
    EXPECT_TRUE(doc.at("restore").at("ok").get<bool>()) << doc.at("restore").dump();
    EXPECT_EQ(bench.read(folder, "BMCR").value_or(-1) & regs::kBmcrLoopback, 0);
    EXPECT_EQ(bench.read(folder, "BISCR").value_or(-1) & 0x707F, *biscr_before & 0x707F);  // no loopback, no generator
  }
}

}  // namespace
}  // namespace phylab::testing
