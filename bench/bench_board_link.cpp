// Board link figures over the simulated bench's pseudo-terminal: an FPGA
// register read and an MDIO read (three frames), with the line paced at the
// real 460800 baud and without pacing (software overhead only), and the CPU
// share of a three-second delay_ms with events on.
//
//   ninja -C build bench_board_link && build/bin/bench_board_link
//
// Each case reports the median and 90th percentile of single calls
// (median_us, p90_us); the wire time of the exchange is given beside it.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <vector>

#include "session/sim_session.h"

using namespace phylab;

namespace {

// One bench and session per pacing mode, kept for the whole run.
struct Rig {
  std::unique_ptr<SimBench> sim;
  std::unique_ptr<Session> session;
};

Rig& rig(bool pacing) {
  static Rig rigs[2];
  Rig& r = rigs[pacing ? 1 : 0];
  if (!r.session) {
    sim::BenchOptions options;
    options.pacing = pacing;
    options.chassis_port = 0;
    std::string error;
    r.sim = start_sim_bench(options, &error);
    if (!r.sim) throw std::runtime_error(error);
    SessionOptions so;
    r.sim->point_session(so);
    r.session = std::make_unique<Session>(so);
    r.session->serial().set_reconnect_wait_ms(0);
    r.session->fpga().read_fpga_register(0);  // opens the port
  }
  return r;
}

template <typename Call>
void measure(benchmark::State& state, Call call, double wire_us) {
  std::vector<double> us;
  us.reserve(100000);
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(call());
    const auto t1 = std::chrono::steady_clock::now();
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  state.counters["median_us"] = us[us.size() / 2];
  state.counters["p90_us"] = us[us.size() * 9 / 10];
  state.counters["wire_us"] = wire_us;
}

// 10 bits per byte at 460800 baud.
constexpr double kByteUs = 10.0 / 460800.0 * 1e6;

void FpgaRead(benchmark::State& state) {
  Session& s = *rig(state.range(0) != 0).session;
  measure(state, [&] { return s.fpga().read_fpga_register(0x10); }, (10 + 4) * kByteUs);
}

void MdioRead(benchmark::State& state) {
  Session& s = *rig(state.range(0) != 0).session;
  // Command word (14 bytes), read frame (10) and its reply (4), end word (14).
  measure(state, [&] { return s.mdio().read_phy_register(1, kCoreDut, 0); }, (14 + 10 + 4 + 14) * kByteUs);
}

double cpu_seconds() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void DelayCpuShare(benchmark::State& state) {
  SystemClock clock;
  double share = 0;
  for (auto _ : state) {
    const double cpu0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    delay_ms(clock, 3000, true);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    share = (cpu_seconds() - cpu0) / wall;
  }
  state.counters["cpu_share_pct"] = share * 100.0;
}

}  // namespace

BENCHMARK(FpgaRead)->Arg(0)->Arg(1)->ArgName("pacing")->Unit(benchmark::kMicrosecond);
BENCHMARK(MdioRead)->Arg(0)->Arg(1)->ArgName("pacing")->Unit(benchmark::kMicrosecond);
BENCHMARK(DelayCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
