// The whole bring-up report on the default simulated bench, as a user runs
// it:
//
//   ninja -C build bench_report && build/bin/bench_report
//
// FullReport runs `phylab-cli --sim report --json-file F --html H` in this process
// (the bench's start included) and reports its wall time in seconds, whether
// every section passed and the PHY was put back (exit status 0), and the
// sizes of the two files.  The summary and the progress lines it prints are
// kept out of the benchmark's own output.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <sstream>

#include "cli/cli_app.h"
#include "cli/cli_options.h"

namespace fs = std::filesystem;

namespace {

void FullReport(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("phylab-bench-report-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string json = (folder / "report.json").string();
  const std::string html = (folder / "report.html").string();
  int status = -1;
  double seconds = 0.0;
  for (auto _ : state) {
    const phylab::cli::CliParse parsed =
        phylab::cli::parse_cli_args({"--sim", "report", "--json-file", json, "--html", html});
    if (!parsed.ok) {
      state.SkipWithError(parsed.error.c_str());
      break;
    }
    std::ostringstream out, err;
    std::streambuf* old_out = std::cout.rdbuf(out.rdbuf());
    std::streambuf* old_err = std::cerr.rdbuf(err.rdbuf());
    const auto start = std::chrono::steady_clock::now();
    status = phylab::cli::run_cli(parsed.options);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout.rdbuf(old_out);
    std::cerr.rdbuf(old_err);
    if (status != 0) std::cerr << out.str() << err.str();
    state.SetIterationTime(seconds);
  }
  state.counters["seconds"] = seconds;
  state.counters["all_passed_and_put_back"] = status == 0 ? 1 : 0;
  std::error_code ec;
  state.counters["json_bytes"] = static_cast<double>(fs::file_size(json, ec));
  state.counters["html_bytes"] = static_cast<double>(fs::file_size(html, ec));
  fs::remove_all(folder, ec);
}
BENCHMARK(FullReport)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
