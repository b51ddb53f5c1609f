// Script engine figures against the in-process simulated bench, line pacing
// off so the figures are the software's own:
//
//   ninja -C build bench_script && build/bin/bench_script
//
// ScriptLines/rf_0 and ScriptLines/rt_1 run a 10,000-line script of `rf 0` or
// `rt 1` (an FPGA read, or a TS PHY read of three frames) and report lines
// per second.  Each iteration also makes the same 10,000 reads bare, without
// the engine, so engine_us_per_line is what the engine adds to a line:
// reading and preparing it, the result text, the transcript and the pending
// events.  The counters come from the fastest of five runs of each.  Over the
// pseudo-terminal the engine's share drowns in the I/O's spread, so
// EngineCost/rf_0 runs the same comparison against a board that answers
// at once, in memory: there the difference is the engine alone.
//
// LoopWithOutput/rf_0 runs `loop 10000`, `rf 0`, `endloop` with an output file
// and, paired with each run, a minimal client written here: it opens the same
// pseudo-terminal itself and, 10,000 times, writes the read frame, waits for
// the four reply bytes with poll() and appends the same result line to a file
// with one write().  client_us_per_line and script_us_per_line are the
// fastest of the runs; script_over_client is their ratio.
//
// WaitCpuShare runs a script that only waits (`delay 3000`) and reports the
// CPU time over the wall time: of the engine's thread, and of the whole
// process (the bench's threads included).  PhylabCliWaitCpuShare runs the
// same script through the built phylab-cli program (`--sim run`) and takes the
// child's CPU time from the system, start-up and its bench included.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "sim/bench/bench_mdio_bus.h"
#include "link/board_frame.h"
#include "session/sim_session.h"

using namespace phylab;
namespace fs = std::filesystem;

namespace {

constexpr int kLines = 10000;
constexpr int kWaitMs = 3000;

class NoMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string&) override {}
};

// One bench and session for the whole run; scripts and the loop file live in
// a folder of their own.
struct Rig {
  Rig() {
    folder = fs::temp_directory_path() / ("phylab-bench-script-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    sim::BenchOptions options;
    options.chassis_port = 0;
    std::string error;
    sim = start_sim_bench(options, &error);
    if (!sim) throw std::runtime_error(error);
    SessionOptions so;
    sim->point_session(so);
    so.data_folder = folder;
    so.messages = &messages;
    session = std::make_unique<Session>(so);
    if (!session->serial().open_com_port(session->serial().port_name() + ":", kBoardLineSettings))
      throw std::runtime_error("cannot open the bench's serial line");
    session->mdio().ts_phy_address = sim::BenchMdioBus::kTsAddress;
  }
  ~Rig() {
    session.reset();
    sim.reset();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // A script of `count` copies of `line`, CR LF after each.
  std::string script(const std::string& name, const std::string& line, int count) const {
    const fs::path path = folder / name;
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < count; ++i) out << line << "\r\n";
    return path.string();
  }

  fs::path folder;
  NoMessages messages;
  std::unique_ptr<SimBench> sim;
  std::unique_ptr<Session> session;
};

Rig& rig() {
  static Rig r;
  return r;
}

// A board that answers every read frame at once with zeros: no line, no
// model, so only the program's own work is left.
class InstantBoard final : public SerialDevice {
 public:
  bool open(const std::string&) override { return open_ = true; }
  bool is_open() const override { return open_; }
  bool set_timeouts(const CommTimeouts&) override { return true; }
  bool apply_line_settings(const LineSettings&) override { return true; }
  long write(const uint8_t* data, size_t size) override {
    reply_pending_ = size > 0 && data[0] == kFrameRead;
    return static_cast<long>(size);
  }
  long read(uint8_t* buffer, size_t capacity, size_t expected) override {
    if (!reply_pending_) return 0;
    reply_pending_ = false;
    const size_t n = std::min(capacity, expected == 0 ? size_t{4} : expected);
    std::fill(buffer, buffer + n, uint8_t{0});
    return static_cast<long>(n);
  }
  void discard_input() override {}
  bool flush() override { return true; }
  bool close() override {
    open_ = false;
    return true;
  }
  int last_error() const override { return 0; }

 private:
  bool open_ = false;
  bool reply_pending_ = false;
};

struct InstantRig {
  InstantRig() {
    SessionOptions so;
    so.serial_device = &board;
    so.data_folder = rig().folder;
    so.messages = &messages;
    so.smartbits_library = "none";  // not needed: the board path only
    session = std::make_unique<Session>(so);
    session->serial().open_com_port("instant:", kBoardLineSettings);
  }
  InstantBoard board;
  NoMessages messages;
  std::unique_ptr<Session> session;
};

Session& instant_session() {
  static InstantRig r;
  return *r.session;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void compare(benchmark::State& state, Session& s, const std::string& line,
             const std::function<void(Session&)>& bare_read) {
  const std::string script = rig().script("lines.txt", line, kLines);
  // The fastest of the runs: the machine's other load only ever adds time.
  double script_s = 1e9;
  double bare_s = 1e9;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    s.scripts().run_script(script, "");
    const double run = seconds_since(t0);
    state.SetIterationTime(run);
    script_s = std::min(script_s, run);
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kLines; ++i) bare_read(s);
    bare_s = std::min(bare_s, seconds_since(t0));
  }
  if (s.scripts().error_count() != 0) state.SkipWithError("the script reported errors");
  state.counters["lines_per_s"] = kLines / script_s;
  state.counters["script_us_per_line"] = script_s / kLines * 1e6;
  state.counters["bare_us_per_read"] = bare_s / kLines * 1e6;
  state.counters["engine_us_per_line"] = (script_s - bare_s) / kLines * 1e6;
}

void ScriptLines(benchmark::State& state, const std::string& line, const std::function<void(Session&)>& bare_read) {
  compare(state, *rig().session, line, bare_read);
}

void EngineCost(benchmark::State& state, const std::string& line, const std::function<void(Session&)>& bare_read) {
  compare(state, instant_session(), line, bare_read);
}

// The minimal client: raw I/O on the board's line, nothing else.  Returns the
// seconds taken, or a negative figure when the line failed.
double minimal_client_loop(const std::string& device, const std::string& output, int lines) {
  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios tio{};
  ::tcgetattr(fd, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(fd, TCSANOW, &tio);
  const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
  // FPGA register 0, four bytes: opcode, address, length, width code.
  const Bytes frame = build_read_frame(address_text(0), 4, 2);
  const auto t0 = std::chrono::steady_clock::now();
  bool ok = out >= 0;
  for (int i = 0; i < lines && ok; ++i) {
    ok = ::write(fd, frame.data(), frame.size()) == static_cast<ssize_t>(frame.size());
    uint8_t reply[4];
    size_t got = 0;
    while (ok && got < sizeof reply) {
      pollfd p{fd, POLLIN, 0};
      ok = ::poll(&p, 1, 1000) == 1;
      const ssize_t n = ok ? ::read(fd, reply + got, sizeof reply - got) : -1;
      ok = n > 0;
      if (ok) got += static_cast<size_t>(n);
    }
    const uint32_t value = (uint32_t{reply[0]} << 24) | (uint32_t{reply[1]} << 16) | (uint32_t{reply[2]} << 8) | reply[3];
    char line[32];
    const int len = std::snprintf(line, sizeof line, "<rf 0> = %X\r\n", value);
    ok = ok && ::write(out, line, static_cast<size_t>(len)) == len;
  }
  const double seconds = seconds_since(t0);
  if (out >= 0) ::close(out);
  ::close(fd);
  return ok ? seconds : -1;
}

void LoopWithOutput(benchmark::State& state) {
  Rig& r = rig();
  Session& s = *r.session;
  const std::string script = r.script("loop.txt", "loop " + std::to_string(kLines) + "\r\nrf 0\r\nendloop", 1);
  const std::string output = (r.folder / "loop-out.txt").string();
  const std::string client_output = (r.folder / "client-out.txt").string();
  const std::string device = r.sim->bench->serial_path();
  double script_s = 1e9;
  double client_s = 1e9;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    s.scripts().run_script(script, output);
    const double run = seconds_since(t0);
    state.SetIterationTime(run);
    script_s = std::min(script_s, run);

    s.serial().close_com_port();  // the line is the client's now
    const double client = minimal_client_loop(device, client_output, kLines);
    s.serial().open_com_port(s.serial().port_name() + ":", kBoardLineSettings);
    if (client < 0) {
      state.SkipWithError("the minimal client's line failed");
      return;
    }
    client_s = std::min(client_s, client);
  }
  if (s.scripts().error_count() != 0) state.SkipWithError("the script reported errors");
  std::error_code ec;
  if (fs::file_size(output, ec) != fs::file_size(client_output, ec)) state.SkipWithError("the outputs differ in size");
  state.counters["script_us_per_line"] = script_s / kLines * 1e6;
  state.counters["client_us_per_line"] = client_s / kLines * 1e6;
  state.counters["script_over_client"] = script_s / client_s;
}

double cpu_seconds(int who) {
  rusage ru{};
  getrusage(who, &ru);
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

void WaitCpuShare(benchmark::State& state) {
  Rig& r = rig();
  const std::string script = r.script("wait.txt", "delay " + std::to_string(kWaitMs), 1);
  double thread_share = 0;
  double process_share = 0;
  for (auto _ : state) {
    const double thread0 = cpu_seconds(RUSAGE_THREAD);
    const double process0 = cpu_seconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    r.session->scripts().run_script(script, "");
    const double wall = seconds_since(t0);
    thread_share = (cpu_seconds(RUSAGE_THREAD) - thread0) / wall;
    process_share = (cpu_seconds(RUSAGE_SELF) - process0) / wall;
  }
  state.counters["engine_thread_cpu_pct"] = thread_share * 100.0;
  state.counters["process_cpu_pct"] = process_share * 100.0;
}

void PhylabCliWaitCpuShare(benchmark::State& state) {
  std::error_code ec;
  const fs::path program = fs::read_symlink("/proc/self/exe", ec).parent_path() / "phylab-cli";
  if (ec || !fs::exists(program)) {
    state.SkipWithError("phylab-cli is not built beside this benchmark (ninja -C build phylab-cli)");
    return;
  }
  const std::string script = rig().script("cli_wait.txt", "delay " + std::to_string(kWaitMs), 1);
  const std::string data_home = "XDG_DATA_HOME=" + (rig().folder / "data").string();
  double share = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, STDOUT_FILENO);
      std::string env_entry = data_home;
      char* envp[] = {env_entry.data(), nullptr};
      ::execle(program.c_str(), "phylab-cli", "--sim", "run", script.c_str(), static_cast<char*>(nullptr), envp);
      ::_exit(127);
    }
    int status = 0;
    rusage ru{};
    ::wait4(child, &status, 0, &ru);
    const double wall = seconds_since(t0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("phylab-cli failed");
      return;
    }
    const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                       static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    share = cpu / wall;
  }
  state.counters["process_cpu_pct"] = share * 100.0;
}

}  // namespace

BENCHMARK_CAPTURE(ScriptLines, rf_0, "rf 0", [](Session& s) { s.fpga().read_fpga_register(0); })
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ScriptLines, rt_1, "rt 1", [](Session& s) { s.mdio().read_phy_register(1, kCoreTs, 0); })
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(EngineCost, rf_0, "rf 0", [](Session& s) { s.fpga().read_fpga_register(0); })
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(LoopWithOutput)->Name("LoopWithOutput/rf_0")->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(WaitCpuShare)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(PhylabCliWaitCpuShare)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
