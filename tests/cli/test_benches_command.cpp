// phylab-cli benches against simulated benches as processes of their own
// (phylab-sim): benches that answer, one that is frozen (its port and its
// chassis take the connection and answer nothing) and one that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "bench_process.h"
#include "cli_process.h"
#include "temp_folder.h"

namespace {

using phylab::testing::BenchProcess;
using phylab::testing::ProcessResult;
using phylab::testing::ProcessRun;
using phylab::testing::run_phylab_cli;

// Runs phylab-cli with PHYLAB_BENCH_FILE naming `file`.
ProcessResult run_with_bench_file(const std::string& file, const std::vector<std::string>& args) {
  ::setenv("PHYLAB_BENCH_FILE", file.c_str(), 1);
  // The variable is set only for this one call and removed afterwards, so later runs in the same
  // test process do not see it.
  ProcessRun run;
  run.args = args;
  ProcessResult result = run_phylab_cli(run);
  ::unsetenv("PHYLAB_BENCH_FILE");
  return result;
}

// Builds one INI section. SMARTBITS_SIM_LIBRARY is a string literal joined to the text next to it
// at compile time, and the description is the name followed by " bench".
std::string bench_section(const std::string& name, const std::string& port, const std::string& chassis) {
  return "[" + name + "]\nport = " + port + "\nchassis = " + chassis +
         "\nchassis_library = " SMARTBITS_SIM_LIBRARY "\ndescription = " + name + " bench\n";
}

TEST(BenchesCommand, ChecksEachBenchAndNamesTheOneThatDoesNotAnswer) {
  // The lone bench appears only as a board port, because its section has no chassis line.
  BenchProcess first, second, frozen, lone;
  ASSERT_TRUE(lone.ok()) << lone.error();
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  ASSERT_TRUE(frozen.ok()) << frozen.error();
  frozen.freeze();
  phylab::testing::TempFolder folder;
  // The sections are written in the order first, frozen, second, gone, board-only, and the indices
  // below follow that order. "gone" names a port file that does not exist and a chassis on TCP
  // port 1.
  const std::string file = folder.write(
      "benches.ini", bench_section("first", first.serial_path(), first.chassis()) +
                         bench_section("frozen", frozen.serial_path(), frozen.chassis()) +
                         bench_section("second", second.serial_path(), second.chassis()) +
                         "[gone]\nport = " + folder.name("no-tty") + "\nchassis = 127.0.0.1:1\n"
                         "chassis_library = " SMARTBITS_SIM_LIBRARY "\n"
                         "[board-only]\nport = " + lone.serial_path() + "\n");

  const auto started = std::chrono::steady_clock::now();
  // --timeout 2 sets the deadline used for each check. The exit status is 1 because at least one
  // bench fails.
  const ProcessResult r = run_with_bench_file(file, {"--json", "benches", "--timeout", "2"});
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(r.exit_code, 1) << r.err;
  // The benches are checked at once: the frozen one costs the deadline once.
  EXPECT_LT(seconds, 6.0);
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["schema"], "phylab-cli-benches");
  EXPECT_EQ(doc["bench_file"], file);
  const nlohmann::json& benches = doc["benches"];
  // The report has one entry for each section, in the order the file gives them.
  ASSERT_EQ(benches.size(), 5u) << r.out;

  for (int i : {0, 2}) {
    const nlohmann::json& b = benches[i];
    SCOPED_TRACE(b["name"].get<std::string>());
    EXPECT_EQ(b["checks"]["board"]["ok"], true) << b;
    EXPECT_EQ(b["checks"]["chassis"]["ok"], true) << b;
    EXPECT_EQ(b["checks"]["phy"]["ok"], true) << b;
    EXPECT_TRUE(b["mii_address"].is_number_integer()) << b;
    EXPECT_EQ(b["slot"], 4);
    EXPECT_EQ(b["ok"], true);
  }
  const nlohmann::json& stuck = benches[1];
  EXPECT_EQ(stuck["name"], "frozen");
  EXPECT_EQ(stuck["checks"]["board"]["ok"], false);
  EXPECT_EQ(stuck["checks"]["board"]["error"], "the board does not answer") << stuck;
  EXPECT_EQ(stuck["checks"]["chassis"]["ok"], false);
  EXPECT_EQ(stuck["checks"]["chassis"]["error"], "no answer within 2 s") << stuck;
  // A null PHY result means the PHY check did not run, because the board and chassis checks had
  // already failed.
  EXPECT_TRUE(stuck["checks"]["phy"]["ok"].is_null());
  EXPECT_EQ(stuck["ok"], false);

  const nlohmann::json& gone = benches[3];
  EXPECT_EQ(gone["checks"]["board"]["error"], "cannot open the port: No such file or directory") << gone;
  EXPECT_EQ(gone["checks"]["chassis"]["ok"], false);
  // rfind at position 0 is a prefix test: only the start of the link error is fixed, and the rest
  // may vary.
  EXPECT_EQ(gone["checks"]["chassis"]["error"].get<std::string>().rfind("cannot link: ", 0), 0u) << gone;
  EXPECT_TRUE(gone["checks"]["phy"]["ok"].is_null());

  const nlohmann::json& board_only = benches[4];
  // A bench with no chassis has a null chassis, chassis check and slot, yet it still counts as ok
  // because its board answers.
  EXPECT_TRUE(board_only["chassis"].is_null());
  EXPECT_TRUE(board_only["checks"]["chassis"]["ok"].is_null());
  EXPECT_TRUE(board_only["slot"].is_null());
  EXPECT_EQ(board_only["checks"]["board"]["ok"], true) << board_only;
  EXPECT_EQ(board_only["ok"], true);

  // Named benches only, in text: the two that answer, exit 0.
  const ProcessResult named = run_with_bench_file(file, {"benches", "second", "first"});
  EXPECT_EQ(named.exit_code, 0) << named.err;
  // A result of 0 means the text output begins with this exact string. Benches are shown in the
  // order they were named, second before first, and the MII address after the prefix is not
  // compared.
  EXPECT_EQ(named.out.find("second  second bench\n  board    " + second.serial_path() + ": answers\n  chassis  " +
                           second.chassis() + " slot 4: answers\n  PHY      found at MII address "),
            0u)
      << named.out;
  frozen.thaw();
}

TEST(BenchesCommand, ListsWithoutChecksAndRefusesWhatItCannotRead) {
  phylab::testing::TempFolder folder;
  // The "# spare" line is a comment. Bench a has no chassis, and bench b gives a chassis with slot
  // 2.
  const std::string file = folder.write("benches.ini", "[a]\nport = /dev/null\n# spare\n[b]\nport = /dev/null\nchassis = 10.0.0.9\nslot = 2\n");
  ProcessResult r = run_with_bench_file(file, {"benches", "--no-check"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  // --no-check only lists the benches: a bench with no chassis is shown as "none", and a slot is
  // shown next to its chassis.
  EXPECT_EQ(r.out, "a\n  board    /dev/null\n  chassis  none\nb\n  board    /dev/null\n  chassis  10.0.0.9 slot 2\n");

  r = run_with_bench_file(file, {"benches", "c"});
  // Naming a bench that is not in the file is a usage error (exit 2), and the message lists the
  // benches that do exist.
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.err, "phylab-cli: benches: no bench 'c' in " + file + " (benches: a, b)\n");

  r = run_with_bench_file(file, {"benches", "--no-check", "--timeout", "1"});
  EXPECT_EQ(r.exit_code, 2);
  // --timeout only applies to the checks, so combining it with --no-check is refused as a usage
  // error.
  EXPECT_NE(r.err.find("--timeout goes with the checks"), std::string::npos) << r.err;

  // Rewrites the same path with a repeated section. The error gives the line of the second [a] (3)
  // and of the first (1), exits with 1, and writes no JSON.
  folder.write("benches.ini", "[a]\nport = /dev/null\n[a]\nport = /dev/null\n");
  r = run_with_bench_file(file, {"--json", "benches"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, "phylab-cli: benches: " + file + ":3: bench 'a' again (first at line 1)\n");
  EXPECT_EQ(r.out, "");

  // A bench file that does not exist is not an error: the exit status is 0, bench_file_exists is
  // false, and the bench list is empty.
  r = run_with_bench_file(folder.name("none.ini"), {"--json", "benches"});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  const nlohmann::json doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["bench_file_exists"], false);
  EXPECT_TRUE(doc["benches"].empty());
}

}  // namespace
