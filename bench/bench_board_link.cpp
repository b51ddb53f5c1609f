// Board link figures over the simulated bench's pseudo-terminal: an FPGA
// register read and an MDIO read (three frames), with the line paced at the
// real 460800 baud and without pacing (software overhead only), each beside
// a minimal client written here (raw termios, write the frame, read the
// reply, nothing else) on a bench of its own, call for call in turn; an MDIO
// read through a USB serial adapter's latency timer with and without
// low-latency mode; and the CPU share of a three-second delay_ms with events
// on.
//
//   ninja -C build bench_board_link && build/bin/bench_board_link
//
// Each case reports the median and 90th percentile of single calls
// (median_us, p90_us); the wire time of the exchange is given beside it.
// The paired cases add the minimal client's median (minimal_us), the ratio
// of the two medians (ratio) and the median of the ratios of calls made next
// to each other (pair_ratio; steadier on a busy machine).
//
// System calls of one MDIO read (the main thread only: the bench answers
// from a thread of its own):
//
//   strace -c build/bin/bench_board_link --benchmark_filter=MdioReadAlone
//
// WholeProcess times what a user runs: `phylab-cli --port PTY run SCRIPT`
// with its results going to a file, against a phylab-sim started as a process
// of its own, beside minimal_board_client (bench/minimal_board_client.c) run
// the same way on the same bench, the two in turn, each going first every
// other time.  Wall time and CPU time (user + system) of each process as the
// kernel counts it; ratio is the ratio of the median wall times, pair_ratio
// the median of the ratios of runs made next to each other, cpu_ratio the
// same for CPU time.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "link/posix_serial_device.h"
#include "session/sim_session.h"

using namespace phylab;

namespace {

using Clock = std::chrono::steady_clock;

std::unique_ptr<SimBench> start_bench(bool pacing) {
  sim::BenchOptions options;
  options.pacing = pacing;
  options.chassis_port = 0;
  std::string error;
  std::unique_ptr<SimBench> sim = start_sim_bench(options, &error);
  if (!sim) throw std::runtime_error(error);
  return sim;
}

// The whole program's link: one bench and session, kept for the run.
struct Rig {
  std::unique_ptr<SimBench> sim;
  std::unique_ptr<Session> session;
};

void open_session(Rig& r, SerialDevice* device) {
  SessionOptions so;
  r.sim->point_session(so);
  so.serial_device = device;
  r.session = std::make_unique<Session>(so);
  r.session->serial().set_reconnect_wait_ms(0);
  r.session->fpga().read_fpga_register(0);  // opens the port
}

Rig& rig(bool pacing) {
  static Rig rigs[2];
  Rig& r = rigs[pacing ? 1 : 0];
  if (!r.session) {
    r.sim = start_bench(pacing);
    open_session(r, nullptr);
  }
  return r;
}

// The least a program can do: the frame bytes written in one call, the reply
// taken by one blocking read that the driver ends after four bytes.
class MinimalClient {
 public:
  explicit MinimalClient(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd_ < 0) throw std::runtime_error("minimal client: cannot open " + path);
    termios tio{};
    tcgetattr(fd_, &tio);
    cfmakeraw(&tio);
    cfsetspeed(&tio, B460800);
    tio.c_cc[VMIN] = 4;
    tio.c_cc[VTIME] = 3;
    tcsetattr(fd_, TCSANOW, &tio);
  }
  ~MinimalClient() { ::close(fd_); }

  void write_register(uint32_t address, uint32_t value) {
    uint8_t frame[14] = {0x44};
    put32(frame + 1, address);
    put32(frame + 5, 4);
    frame[9] = 2;
    put32(frame + 10, value);
    if (::write(fd_, frame, sizeof frame) != sizeof frame) throw std::runtime_error("minimal client: write");
  }

  uint32_t read_register(uint32_t address) {
    uint8_t frame[10] = {0x77};
    put32(frame + 1, address);
    put32(frame + 5, 4);
    frame[9] = 2;
    if (::write(fd_, frame, sizeof frame) != sizeof frame) throw std::runtime_error("minimal client: write");
    uint8_t reply[4];
    if (::read(fd_, reply, sizeof reply) != sizeof reply) throw std::runtime_error("minimal client: read");
    return uint32_t{reply[0]} << 24 | uint32_t{reply[1]} << 16 | uint32_t{reply[2]} << 8 | reply[3];
  }

  // MDIO read of `reg` at PHY address 0: command word, data register, end word.
  uint32_t read_phy_register(uint32_t reg) {
    write_register(3, (1u << 25) | (reg << 16));
    const uint32_t value = read_register(2);
    write_register(3, 0);
    return value;
  }

 private:
  static void put32(uint8_t* at, uint32_t v) {
    at[0] = static_cast<uint8_t>(v >> 24);
    at[1] = static_cast<uint8_t>(v >> 16);
    at[2] = static_cast<uint8_t>(v >> 8);
    at[3] = static_cast<uint8_t>(v);
  }
  int fd_ = -1;
};

struct MinimalRig {
  std::unique_ptr<SimBench> sim;
  std::unique_ptr<MinimalClient> client;
};

MinimalClient& minimal(bool pacing) {
  static MinimalRig rigs[2];
  MinimalRig& r = rigs[pacing ? 1 : 0];
  if (!r.client) {
    r.sim = start_bench(pacing);
    r.client = std::make_unique<MinimalClient>(r.sim->bench->serial_path());
  }
  return *r.client;
}

template <typename Call>
double time_us(Call call) {
  const auto t0 = Clock::now();
  benchmark::DoNotOptimize(call());
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

double percentile(std::vector<double>& us, size_t per_ten) {
  std::sort(us.begin(), us.end());
  return us[us.size() * per_ten / 10];
}

template <typename Call>
void measure(benchmark::State& state, Call call, double wire_us) {
  std::vector<double> us;
  us.reserve(100000);
  for (auto _ : state) us.push_back(time_us(call));
  state.counters["median_us"] = percentile(us, 5);
  state.counters["p90_us"] = percentile(us, 9);
  state.counters["wire_us"] = wire_us;
}

// The program's call and the minimal client's in turn, so both see the same
// machine load, each going first every other time.
template <typename Ours, typename Theirs>
void measure_paired(benchmark::State& state, Ours ours, Theirs theirs, double wire_us) {
  std::vector<double> us, minimal_us;
  us.reserve(100000);
  minimal_us.reserve(100000);
  bool ours_first = true;
  for (auto _ : state) {
    if (ours_first) us.push_back(time_us(ours));
    minimal_us.push_back(time_us(theirs));
    if (!ours_first) us.push_back(time_us(ours));
    ours_first = !ours_first;
  }
  // Call by call, against the minimal call made next to it: steadier than
  // the ratio of the medians when the machine's load moves.
  std::vector<double> pair_ratios(us.size());
  for (size_t i = 0; i < us.size(); ++i) pair_ratios[i] = us[i] / minimal_us[i];
  state.counters["pair_ratio"] = percentile(pair_ratios, 5);
  const double median = percentile(us, 5);
  const double minimal_median = percentile(minimal_us, 5);
  state.counters["median_us"] = median;
  state.counters["p90_us"] = percentile(us, 9);
  state.counters["minimal_us"] = minimal_median;
  state.counters["ratio"] = median / minimal_median;
  state.counters["wire_us"] = wire_us;
}

// 10 bits per byte at 460800 baud.
constexpr double kByteUs = 10.0 / 460800.0 * 1e6;
// Read frame (10 bytes) and its reply (4).
constexpr double kFpgaReadWireUs = (10 + 4) * kByteUs;
// Command word (14 bytes), read frame (10) and its reply (4), end word (14).
constexpr double kMdioReadWireUs = (14 + 10 + 4 + 14) * kByteUs;

void FpgaRead(benchmark::State& state) {
  const bool pacing = state.range(0) != 0;
  Session& s = *rig(pacing).session;
  MinimalClient& m = minimal(pacing);
  measure_paired(
      state, [&] { return s.fpga().read_fpga_register(0x10); }, [&] { return m.read_register(0x10); },
      kFpgaReadWireUs);
}

void MdioRead(benchmark::State& state) {
  const bool pacing = state.range(0) != 0;
  Session& s = *rig(pacing).session;
  MinimalClient& m = minimal(pacing);
  measure_paired(
      state, [&] { return s.mdio().read_phy_register(1, kCoreDut, 0); }, [&] { return m.read_phy_register(1); },
      kMdioReadWireUs);
}

// The program alone, for counting its system calls with strace.
void MdioReadAlone(benchmark::State& state) {
  Session& s = *rig(false).session;
  measure(state, [&] { return s.mdio().read_phy_register(1, kCoreDut, 0); }, kMdioReadWireUs);
}

// A USB serial adapter in front of the bench's line, as the program's serial
// device sees it: the chip keeps a reply shorter than a USB packet until its
// latency timer runs out (16 ms as it comes; 1 ms once the driver is asked
// for low-latency mode, when the driver lets it).  A pseudo-terminal has no
// such timer, so this double adds it.
class LatencyTimerDevice final : public SerialDevice {
 public:
  explicit LatencyTimerDevice(bool driver_grants) : driver_grants_(driver_grants) {}

  bool open(const std::string& path) override {
    timer_ms_ = kDefaultTimerMs;
    return inner_.open(path);
  }
  bool is_open() const override { return inner_.is_open(); }
  bool set_timeouts(const CommTimeouts& t) override { return inner_.set_timeouts(t); }
  bool apply_line_settings(const LineSettings& s) override { return inner_.apply_line_settings(s); }
  long write(const uint8_t* data, size_t size) override { return inner_.write(data, size); }
  long read(uint8_t* buffer, size_t capacity, size_t expected) override {
    const long got = inner_.read(buffer, capacity, expected);
    if (got > 0 && got < kPacketPayload) std::this_thread::sleep_for(std::chrono::milliseconds(timer_ms_));
    return got;
  }
  void discard_input() override { inner_.discard_input(); }
  bool flush() override { return inner_.flush(); }
  bool close() override { return inner_.close(); }
  int last_error() const override { return inner_.last_error(); }
  LowLatency request_low_latency() override {
    if (!driver_grants_) return LowLatency::Refused;
    timer_ms_ = 1;
    return LowLatency::On;
  }
  std::string identity() const override { return inner_.identity(); }

 private:
  static constexpr int kDefaultTimerMs = 16;
  static constexpr long kPacketPayload = 62;  // 64-byte packet less two status bytes
  PosixSerialDevice inner_;
  const bool driver_grants_;
  int timer_ms_ = kDefaultTimerMs;
};

void MdioReadLatencyTimer(benchmark::State& state) {
  const bool low_latency = state.range(0) != 0;
  static Rig rigs[2];
  static std::unique_ptr<LatencyTimerDevice> devices[2];
  Rig& r = rigs[low_latency ? 1 : 0];
  if (!r.session) {
    devices[low_latency] = std::make_unique<LatencyTimerDevice>(low_latency);
    r.sim = start_bench(false);
    open_session(r, devices[low_latency].get());
  }
  Session& s = *r.session;
  measure(state, [&] { return s.mdio().read_phy_register(1, kCoreDut, 0); }, kMdioReadWireUs);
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
    const auto t0 = Clock::now();
    delay_ms(clock, 3000, true);
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    share = (cpu_seconds() - cpu0) / wall;
  }
  state.counters["cpu_share_pct"] = share * 100.0;
}

// --- Whole processes ----------------------------------------------------------

namespace fs = std::filesystem;

// A program built beside this one.
std::string program(const char* name) {
  return (fs::read_symlink("/proc/self/exe").parent_path() / name).string();
}

std::vector<char*> argv_of(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return argv;
}

// phylab-sim as a process of its own, until the benchmark ends.
class SimProcess {
 public:
  explicit SimProcess(bool pacing) {
    std::vector<std::string> args{program("phylab-sim"), "--chassis-port", "0"};
    if (pacing) args.push_back("--pacing");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::close(out[0]);
      ::close(out[1]);
      std::vector<char*> argv = argv_of(args);
      ::execv(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    // "board serial: /dev/pts/N" is its first line.
    std::string text;
    char c = 0;
    while (text.find('\n') == std::string::npos && ::read(out[0], &c, 1) == 1) text += c;
    output_ = out[0];
    const std::string prefix = "board serial: ";
    if (text.rfind(prefix, 0) != 0) throw std::runtime_error("phylab-sim did not start: " + text);
    serial_ = text.substr(prefix.size(), text.size() - prefix.size() - 1);
  }
  ~SimProcess() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    ::close(output_);
  }
  SimProcess(const SimProcess&) = delete;
  SimProcess& operator=(const SimProcess&) = delete;
  const std::string& serial() const { return serial_; }

 private:
  pid_t pid_ = -1;
  int output_ = -1;
  std::string serial_;
};

struct ProcessTimes {
  double wall_s = 0;
  double cpu_s = 0;
};

// Runs a program to its end with standard output into `out_path`.
ProcessTimes run_process(std::vector<std::string> args, const std::string& out_path) {
  std::vector<char*> argv = argv_of(args);
  const auto t0 = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int fd = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) ::_exit(126);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage ru{};
  if (pid < 0 || ::wait4(pid, &status, 0, &ru) != pid) throw std::runtime_error("cannot run " + args[0]);
  const auto t1 = Clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error(args[0] + " ended with status " + std::to_string(WEXITSTATUS(status)));
  return {std::chrono::duration<double>(t1 - t0).count(),
          static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
              static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6};
}

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

double median(std::vector<double> values) { return percentile(values, 5); }

constexpr int kScriptLines = 3000;

// Arguments: the script's line (0: rt 2, an MDIO read; 1: rf 0, an FPGA
// read) and pacing.  One iteration is one pair of runs.
void WholeProcessRuns(benchmark::State& state);

void WholeProcess(benchmark::State& state) {
  // A run that fails (a reply lost on a loaded machine) ends this case, not
  // the benchmark, and the bench process is stopped with it.
  try {
    WholeProcessRuns(state);
  } catch (const std::exception& e) {
    state.SkipWithError(e.what());
  }
}

void WholeProcessRuns(benchmark::State& state) {
  const bool fpga = state.range(0) != 0;
  const bool pacing = state.range(1) != 0;
  SimProcess sim(pacing);
  const fs::path folder = fs::temp_directory_path() / ("phylab-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  struct Removed {
    fs::path path;
    ~Removed() { fs::remove_all(path); }
  } removed{folder};
  const std::string script = (folder / "script.txt").string();
  {
    std::ofstream out(script, std::ios::binary);
    for (int i = 0; i < kScriptLines; ++i) out << (fpga ? "rf 0" : "rt 2") << "\r\n";
  }
  const std::string ours_out = (folder / "phylab.txt").string();
  const std::string theirs_out = (folder / "minimal.txt").string();
  auto ours = [&] { return run_process({program("phylab-cli"), "--port", sim.serial(), "run", script}, ours_out); };
  auto theirs = [&] { return run_process({program("minimal_board_client"), sim.serial(), script}, theirs_out); };

  // A pair not counted; it also shows that both made the same reads.
  ours();
  theirs();
  std::string our_results = file_text(ours_out);
  our_results.erase(0, our_results.find('\n') + 1);  // the RunScript line
  if (our_results != file_text(theirs_out) || our_results.empty()) {
    state.SkipWithError("phylab-cli and the minimal client printed different results");
    return;
  }

  std::vector<double> wall, minimal_wall, pair_ratios, cpu_ratios, cpu, minimal_cpu;
  bool ours_first = true;
  for (auto _ : state) {
    ProcessTimes a, b;
    if (ours_first) a = ours();
    b = theirs();
    if (!ours_first) a = ours();
    ours_first = !ours_first;
    wall.push_back(a.wall_s);
    minimal_wall.push_back(b.wall_s);
    cpu.push_back(a.cpu_s);
    minimal_cpu.push_back(b.cpu_s);
    pair_ratios.push_back(a.wall_s / b.wall_s);
    cpu_ratios.push_back(a.cpu_s / b.cpu_s);
  }
  state.counters["phylab_ms"] = median(wall) * 1e3;
  state.counters["minimal_ms"] = median(minimal_wall) * 1e3;
  state.counters["ratio"] = median(wall) / median(minimal_wall);
  state.counters["pair_ratio"] = median(pair_ratios);
  state.counters["us_per_line"] = median(wall) * 1e6 / kScriptLines;
  state.counters["minimal_us_per_line"] = median(minimal_wall) * 1e6 / kScriptLines;
  state.counters["cpu_ms"] = median(cpu) * 1e3;
  state.counters["minimal_cpu_ms"] = median(minimal_cpu) * 1e3;
  state.counters["cpu_ratio"] = median(cpu_ratios);
}

}  // namespace

BENCHMARK(WholeProcess)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->ArgNames({"fpga", "pacing"})
    ->Iterations(15)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(FpgaRead)->Arg(0)->Arg(1)->ArgName("pacing")->Unit(benchmark::kMicrosecond);
BENCHMARK(MdioRead)->Arg(0)->Arg(1)->ArgName("pacing")->Unit(benchmark::kMicrosecond);
BENCHMARK(MdioReadAlone)->Iterations(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MdioReadLatencyTimer)->Arg(0)->Arg(1)->ArgName("low_latency")->Iterations(100)->Unit(benchmark::kMillisecond);
BENCHMARK(DelayCpuShare)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
