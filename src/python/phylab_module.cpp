// The core of the `phylab` Python module (phylab._phylab): one bench, its
// session and, for a simulated one, the bench itself, with the operations of
// phylab-cli run through the command line's own command table.  The public
// API (errors, context managers, the dicts) is phylab/__init__.py.
//
// Every long operation runs without the GIL.  Its waits go through the
// session clock's event pump, which takes the GIL for a moment every tenth
// of a second on Python's main thread to let Ctrl-C raise KeyboardInterrupt;
// the pump then cancels the clock's waits and ends the operation as Ctrl-C
// ends the command on the command line.

#include <dlfcn.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "sim/bench/bench_options.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/report_command.h"
#include "link/posix_serial_device.h"
#include "chassis/smartbits_api.h"
#include "chassis/smartbits_library.h"
#include "registers/register_map.h"
#include "report/report_limits.h"
#include "report/report_runner.h"
#include "report/report_writers.h"
#include "session/session.h"
#include "session/sim_session.h"
#include "chassis/chassis_call_log.h"
#include "util/atomic_file.h"
#include "util/version.h"

namespace py = pybind11;
namespace fs = std::filesystem;

namespace phylab::python {

namespace {

// ---- Errors ---------------------------------------------------------------

// Raised in C++, turned into phylab.LinkError, phylab.ChassisError or
// phylab.UsageError (phylab/_errors.py) at the module's edge.
struct BenchError {
  enum Kind { link, chassis, usage } kind;
  std::string message;
  std::string call;  // chassis: the failing library call, or empty
  std::optional<int32_t> code;
};

[[noreturn]] void usage_error(std::string message) { throw BenchError{BenchError::usage, std::move(message), {}, {}}; }
[[noreturn]] void link_error(std::string message) { throw BenchError{BenchError::link, std::move(message), {}, {}}; }

// ---- The chassis library, one copy of its calls per bench ---------------

// The chassis library keeps one link per process.  A bench forwards its
// session's calls through this table to its own loaded copy, and remembers
// the first call that failed in the current operation, with its code, for
// ChassisError (a set-up goes on after a failure, so the first is the cause).
struct ChassisCalls {
  SmartBitsCalls real;
  void* handle = nullptr;
  std::string first_call;
  int32_t first_code = 0;
  int failures = 0;  // in the current operation
  void begin_operation() {
    failures = 0;
    first_call.clear();
    first_code = 0;
  }
};

thread_local ChassisCalls* t_calls = nullptr;

// While alive, the chassis calls of this thread go to `calls`.
class CallScope {
 public:
  explicit CallScope(ChassisCalls& calls) : previous_(t_calls) { t_calls = &calls; }
  ~CallScope() { t_calls = previous_; }
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  ChassisCalls* previous_;
};

template <typename Fn>
struct Forward;
template <typename... A>
struct Forward<int32_t (*)(A...)> {
  template <auto Field, const char* Name>
  static int32_t call(A... args) {
    ChassisCalls* calls = t_calls;
    if (calls == nullptr || (calls->real.*Field) == nullptr) return kLibraryUnavailable;
    const int32_t result = (calls->real.*Field)(args...);
    if (result < 0 && calls->failures++ == 0) {
      calls->first_call = Name;
      calls->first_code = result;
    }
    return result;
  }
};

#define PHYLAB_CALL_NAME(name) constexpr char k##name##Name[] = #name;
PHYLAB_SMARTBITS_CALLS(PHYLAB_CALL_NAME)
#undef PHYLAB_CALL_NAME

const SmartBitsCalls& forwarding_calls() {
  static const SmartBitsCalls table = [] {
    SmartBitsCalls t;
#define PHYLAB_FORWARD(name) t.name = &Forward<name##_fn>::call<&SmartBitsCalls::name, k##name##Name>;
    PHYLAB_SMARTBITS_CALLS(PHYLAB_FORWARD)
#undef PHYLAB_FORWARD
    return t;
  }();
  return table;
}

// Loads the library at `path` into `calls`; the binding's own message when
// it cannot (the same words phylab-cli says).
void load_calls(const std::string& path, ChassisCalls& calls) {
  {
    const SmartBitsLibrary check = SmartBitsLibrary::load(path);
    if (!check.loaded()) throw BenchError{BenchError::chassis, check.load_error(), {}, {}};
  }
  calls.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (calls.handle == nullptr) throw BenchError{BenchError::chassis, "cannot load " + path, {}, {}};
#define PHYLAB_LOOKUP(name) calls.real.name = reinterpret_cast<name##_fn>(::dlsym(calls.handle, #name));
  PHYLAB_SMARTBITS_CALLS(PHYLAB_LOOKUP)
#undef PHYLAB_LOOKUP
}

// The simulated chassis library for this module: the build tree's beside a
// module in the build tree, else the one installed with the module.
fs::path sim_library() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void*>(&sim_library), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const fs::path here = fs::weakly_canonical(fs::path(info.dli_fname).parent_path(), ec);
  if (here == fs::weakly_canonical(PHYLAB_PYTHON_BUILD_DIR, ec)) return PHYLAB_SIM_LIBRARY_BUILD_PATH;
  return fs::weakly_canonical(here / PHYLAB_PYTHON_TO_SIM_LIBRARY / "libsmartbits-sim.so", ec);
}

// A private copy of the simulated chassis library, loaded and then removed:
// each simulated bench gets the library's globals (its one link) to itself.
void load_private_sim_calls(ChassisCalls& calls) {
  const fs::path source = sim_library();
  std::error_code ec;
  if (source.empty() || !fs::is_regular_file(source, ec))
    throw BenchError{BenchError::chassis, "the simulated chassis library is missing (looked for " +
                                              source.string() + ")", {}, {}};
  std::string folder = (fs::temp_directory_path(ec) / "phylab-python-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr)
    throw BenchError{BenchError::chassis, "cannot make a temporary folder for the chassis library", {}, {}};
  const fs::path copy = fs::path(folder) / "libsmartbits-sim.so";
  fs::copy_file(source, copy, ec);
  if (!ec) {
    try {
      load_calls(copy.string(), calls);
    } catch (...) {
      fs::remove_all(folder, ec);
      throw;
    }
  }
  const std::error_code copied = ec;
  fs::remove_all(folder, ec);
  if (copied) throw BenchError{BenchError::chassis, "cannot copy " + source.string() + ": " + copied.message(), {}, {}};
}

// A real chassis library keeps one link per process: one connected bench
// with a chassis at a time.
std::atomic<int> g_real_chassis_benches{0};

// ---- Messages of the link layers ------------------------------------------

class CollectedMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string& text) override {
    std::lock_guard lock(mutex_);
    messages_.push_back(text);
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(messages_, {});
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> messages_;
};

unsigned long g_main_thread = 0;

unsigned long python_thread_id() { return PyThread_get_thread_ident(); }

int register_by_name(const std::string& name) {
  for (size_t i = 0; i < register_map().size(); ++i) {
    const std::string& candidate = register_map()[i].name;
    if (candidate.size() == name.size() &&
        std::equal(name.begin(), name.end(), candidate.begin(),
                   [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) ==
                                               std::toupper(static_cast<unsigned char>(b)); }))
      return static_cast<int>(i);
  }
  return -1;
}

// A Python int inside [low, high], as a C++ number: an int too large for
// any C++ type (2**70) is out of range like any other, never a conversion
// error; anything else that is not an int is a usage error too.
long long int_in(const py::handle& value, long long low, long long high, const std::string& what,
                 const std::string& range_text) {
  if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
    usage_error(what + ": expected an int, got " + py::repr(value).cast<std::string>());
  int overflow = 0;
  const long long n = PyLong_AsLongLongAndOverflow(value.ptr(), &overflow);
  if (overflow == 0 && n == -1 && PyErr_Occurred()) PyErr_Clear();
  if (overflow != 0 || n < low || n > high)
    usage_error(what + " out of range " + range_text + ": " + py::str(value).cast<std::string>());
  return n;
}

std::string hex(uint32_t value, int digits) {
  std::ostringstream text;
  text << "0x" << std::uppercase << std::hex;
  text.width(digits);
  text.fill('0');
  text << value;
  return text.str();
}

}  // namespace

// ---- One bench ------------------------------------------------------------

class Bench {
 public:
  // A simulated bench from the bench options of --sim.
  Bench(const std::vector<std::string>& bench_args, bool wait_for_link) {
    sim::BenchOptions defaults;
    defaults.chassis_port = 0;  // each bench on its own free port
    sim::BenchOptionsResult parsed = sim::parse_bench_options(bench_args, defaults);
    if (!parsed.ok) usage_error(parsed.error);
    if (!parsed.rest.empty()) usage_error("not a bench option: '" + parsed.rest.front() + "'");
    bench_options_ = parsed.options;
    for (const std::string& arg : bench_args) bench_text_ += (bench_text_.empty() ? "" : " ") + arg;

    load_private_sim_calls(calls_);
    const auto started = std::chrono::steady_clock::now();
    std::string why;
    sim_ = start_sim_bench(bench_options_, &why);
    if (!sim_) link_error("cannot start the simulated bench: " + why);
    SessionOptions options = base_options();
    sim_->point_session(options);
    options.smartbits_library.clear();
    options.smartbits_calls = &forwarding_calls();
    make_session(options);
    std::string bench = bench_text_.empty() ? std::string("defaults") : bench_text_;
    if (!bench_options_.seed_given) bench += "; seed " + std::to_string(bench_options_.dut_scenario.seed);
    connection_ = "simulated bench (" + bench + ")";
    open_board();
    setup_chassis(sim_->chassis_address, bench_options_.chassis_slot);
    if (wait_for_link) settle(started);
  }

  // A real bench: the board's serial port and, when named, the chassis.
  Bench(const std::string& port, const std::string& chassis, int slot, const std::string& smartbits_lib) {
    if (slot < 1 || slot > 4) usage_error("slot: expected a slot from 1 to 4, got " + std::to_string(slot));
    if (!chassis.empty()) {
      if (g_real_chassis_benches.fetch_add(1) > 0) {
        g_real_chassis_benches.fetch_sub(1);
        usage_error("the chassis library keeps one link per process and another bench holds it: close that "
                    "bench first, or test each real bench in its own process (pytest -n)");
      }
      holds_real_chassis_ = true;
    }
    try {
      if (!chassis.empty()) load_calls(SmartBitsLibrary::resolve_path(smartbits_lib), calls_);
      SessionOptions options = base_options();
      options.port_name = port;
      options.smartbits_calls = &forwarding_calls();
      make_session(options);
      connection_ = chassis.empty() ? "board " + session_->serial().port_name() : "chassis " + chassis;
      open_board();
      if (!chassis.empty()) setup_chassis(chassis, slot);
    } catch (...) {
      release();
      throw;
    }
  }

  ~Bench() { release(); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // From any thread: the operation running now (in another thread) is
  // stopped first and ends as a stop ends it, then the bench is released.
  void close() {
    py::gil_scoped_release unlocked;
    closed_.store(true);  // no operation starts from now on
    stop();
    std::lock_guard lock(operation_);
    release();
  }
  bool closed() const { return closed_.load(); }
  bool has_chassis() const { return chassis_ready_.load(); }
  std::string connection() const { return connection_; }
  std::string board_port() const { return closed() ? std::string() : board_port_; }
  int chassis_port() const { return closed() ? 0 : chassis_port_; }
  std::string chassis_address() const { return chassis_address_; }
  std::string bench_text() const { return bench_text_; }

  // Stops the operation this bench runs now, from any thread.  Only what is
  // safe from another thread happens here: the waits are cut and the flag
  // raised; the operation's own thread sees the flag in its event pump and
  // stops the script engine there.
  void stop() {
    stop_requested_.store(true);
    std::lock_guard lock(state_);
    if (session_) session_->clock().cancellation().cancel();
  }

  // A page command of phylab-cli with --json: (exit status, the document,
  // what it said on standard error).
  py::tuple command(const std::vector<std::string>& args) {
    require_open();
    if (args.empty()) usage_error("no command given");
    const cli::CommandSpec* spec = cli::find_command(args.front());
    if (spec == nullptr || args.front() == "run" || args.front() == "shell" || args.front() == "repl" ||
        args.front() == "report")
      usage_error("not a page command: '" + args.front() + "'");
    if (spec->needs == cli::CommandNeeds::chassis && !chassis_ready_)
      usage_error(args.front() + " needs the chassis: connect the bench with chassis=...");
    cli::CliOptions options;
    options.json = true;
    options.sim = simulated_;
    options.command_name = args.front();
    options.needs = spec->needs;
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (std::string error = spec->parse(rest, options); !error.empty()) usage_error(error);
    if (!options.action) usage_error("'" + args.front() + "' runs nothing here");

    std::ostringstream out, err;
    int status = 0;
    run_long([&] {
      session_->chassis().end_calls_when(&session_->clock().cancellation());
      cli::CommandContext context{*session_, out, err};
      context.json = true;
      context.interrupted = [this] { return interrupted(); };
      context.wait_ms = [this](int ms) {
        pump(ms);
        return interrupted();
      };
      status = options.action(context);
      session_->chassis().end_calls_when(nullptr);
    });
    return py::make_tuple(status, out.str(), err.str(), first_failure());
  }

  // The bring-up report: (JSON, HTML, summary text, overall verdict).
  py::tuple report(const std::vector<std::string>& args, const std::optional<std::string>& limits_text) {
    require_open();
    if (!chassis_ready_) usage_error("the report needs the chassis: connect the bench with chassis=...");
    cli::ReportCommandOptions o;
    if (std::string error = cli::parse_report_args(args, o); !error.empty()) usage_error(error);
    if (limits_text) {
      const report::LimitsParse limits = report::parse_limits(*limits_text, o.limits);
      if (!limits.ok) usage_error("limits: " + limits.error);
      o.limits = limits.limits;
      if (o.sections.contains(report::SectionId::prbs)) {
        if (std::string why = report::check_limits_reachable(o.limits, o.prbs_seconds); !why.empty())
          usage_error(why);
      }
    }
    report::Report result;
    const auto partial_report = [&result](py::object& interrupt) {
      // The report stopped by Ctrl-C, as the command line writes it.
      interrupt.attr("_phylab_report") = report_tuple(result);
    };
    run_long([&] {
      // The devices and the head as the window and the command line make them.
      o.command_line = "phylab (Python) report";
      for (const std::string& arg : args) o.command_line += " " + arg;
      report::ReportRunner runner(phylab::report_devices(*session_), cli::report_options(o, *session_));
      // Ctrl-C stops the report, which then puts the registers back: its
      // chassis calls are never cut.
      runner.stop_requested = [this] {
        pump(0);
        return interrupted();
      };
      // Ctrl-C (KeyboardInterrupt) and close() want the report back at
      // once: the registers still go back, the link's return is not waited
      // for.
      runner.skip_waits_requested = [this] { return pending_interrupt_ || closed_.load(); };
      result = runner.run();
    }, partial_report);
    return report_tuple(result);
  }

  static py::tuple report_tuple(const report::Report& result) {
    return py::make_tuple(report::report_json(result), report::report_html(result),
                          report::report_summary_text(result), report::verdict_name(result.overall()));
  }

  // A script's text run by the script engine: (transcript output, script
  // errors, failed board reads, failed board writes, failed chassis calls).
  py::tuple run_script(const std::string& text) {
    require_open();
    std::error_code ec;
    std::string folder = (fs::temp_directory_path(ec) / "phylab-script-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) usage_error("cannot make a temporary folder for the script");
    const fs::path file = fs::path(folder) / "script.txt";
    {
      std::ofstream script(file, std::ios::binary);
      script << text;
      if (!text.empty() && text.back() != '\n') script << "\r\n";
    }
    std::string output;
    uint64_t reads = 0, writes = 0;
    int chassis = 0;
    int errors = 0;
    struct RemoveFolder {
      const std::string& folder;
      ~RemoveFolder() {
        std::error_code ignored;
        fs::remove_all(folder, ignored);
      }
    } remove_folder{folder};
    run_long([&] {
      const uint64_t reads_before = session_->fpga().failed_reads, writes_before = session_->fpga().failed_writes;
      const int chassis_before = session_->smb_log().failure_count();
      ShellTranscript& transcript = session_->transcript();
      // One line per append, as phylab-cli prints them.
      transcript.on_append = [&output](const std::string& appended) { output += appended + "\n"; };
      session_->scripts().run_script(file.string(), "");
      errors = session_->scripts().error_count();
      transcript.on_append = nullptr;
      reads = session_->fpga().failed_reads - reads_before;
      writes = session_->fpga().failed_writes - writes_before;
      chassis = session_->smb_log().failure_count() - chassis_before;
    });
    return py::make_tuple(output, errors, reads, writes, chassis);
  }

  // ---- Raw access -----------------------------------------------------------

  int register_address(const py::object& reg, int limit) const {
    int address = -1;
    if (py::isinstance<py::str>(reg)) {
      address = register_by_name(reg.cast<std::string>());
      if (address < 0) usage_error("no register named '" + reg.cast<std::string>() + "'");
    } else if (py::isinstance<py::int_>(reg) && !py::isinstance<py::bool_>(reg)) {
      address = static_cast<int>(int_in(reg, 0, limit, "register address", "0 to " + hex(limit, 4)));
    } else {
      usage_error("a register is a name (\"BMSR\") or an address (int)");
    }
    return address;
  }

  static uint16_t word(const py::object& value, const char* what) {
    return static_cast<uint16_t>(int_in(value, 0, 0xFFFF, what, "0 to 0xFFFF"));
  }

  static long long fpga_address(const py::object& address) {
    return int_in(address, 0, 0xFFFF, "FPGA register address", "0 to 0xFFFF");
  }

  int64_t fpga_read(const py::object& address_object) {
    const long long address = fpga_address(address_object);
    FpgaRegisterRead r;
    run_long([&] { r = session_->fpga().read_fpga(static_cast<uint32_t>(address)); });
    if (!r.ok) board_failed("the board did not answer the read of FPGA register " + hex(address, 2));
    return static_cast<uint32_t>(r.value);
  }

  void fpga_write(const py::object& address_object, const py::object& value_object) {
    const long long address = fpga_address(address_object);
    const long long value = int_in(value_object, 0, 0xFFFFFFFFLL, "FPGA value", "0 to 0xFFFFFFFF");
    bool ok = false;
    run_long([&] {
      ok = session_->fpga().write_fpga_register(static_cast<uint32_t>(address), value) && board_caught_up();
    });
    if (!ok) board_failed("the board did not take the write of FPGA register " + hex(address, 2));
  }

  // core 0 (DUT) or 1 (TS) on the board's MDIO bus.
  int mdio_read(int core, const py::object& reg) {
    const int address = register_address(reg, 0xFFFF);
    RegisterRead r;
    run_long([&] { r = session_->mdio().read_phy(address, static_cast<int16_t>(core), 0); });
    if (!r.ok)
      board_failed(std::string("the board did not answer the read of ") + core_name(core) + " register " +
                   hex(address, address < 32 ? 2 : 4));
    return r.value;
  }

  void mdio_write(int core, const py::object& reg, const py::object& value) {
    const int address = register_address(reg, 0xFFFF);
    const uint16_t data = word(value, "value");
    bool ok = false;
    run_long([&] {
      ok = session_->mdio().write_phy_register(address, data, static_cast<int16_t>(core), 0) && board_caught_up();
    });
    if (!ok)
      board_failed(std::string("the board did not take the write of ") + core_name(core) + " register " +
                   hex(address, address < 32 ? 2 : 4));
  }

  // Through the chassis' MII path, as the pages reach the PHY.
  int mii_read(const py::object& reg) {
    require_open();
    if (!chassis_ready_) usage_error("MII access needs the chassis: connect the bench with chassis=...");
    const int address = register_address(reg, 0xFFFF);
    RegisterRead r;
    run_long([&] { r = session_->register_access().read(static_cast<uint16_t>(address)); });
    if (!r.ok) chassis_failed("the PHY did not answer the read of " + hex(address, address < 32 ? 2 : 4));
    return r.value;
  }

  void mii_write(const py::object& reg, const py::object& value) {
    require_open();
    if (!chassis_ready_) usage_error("MII access needs the chassis: connect the bench with chassis=...");
    const int address = register_address(reg, 0xFFFF);
    const uint16_t data = word(value, "value");
    bool ok = false;
    run_long([&] { ok = session_->register_access().write(static_cast<uint16_t>(address), data); });
    if (!ok) chassis_failed("the PHY did not take the write of " + hex(address, address < 32 ? 2 : 4));
  }

  std::vector<std::string> take_messages() { return messages_.take(); }

 private:
  static const char* core_name(int core) { return core == kCoreTs ? "TS" : "DUT"; }

  // The board answers no write: a read behind the writes returns once the
  // board has carried them out, so a write returns when the PHY holds the
  // value (another path, the chassis, then reads it) and a silent board is
  // an error.  Register 2, the MDIO master's data, reads without effect.
  bool board_caught_up() { return session_->fpga().read_fpga(kFpgaMdioData).ok; }

  SessionOptions base_options() {
    SessionOptions options;
    options.serial_device = &serial_device_;
    options.messages = &messages_;
    return options;
  }

  void make_session(SessionOptions& options) {
    std::unique_ptr<Session> session = std::make_unique<Session>(options);
    board_port_ = session->serial().port_name();
    simulated_ = sim_ != nullptr;
    if (sim_) chassis_port_ = sim_->bench->chassis_port();
    if (SystemClock* clock = session->system_clock()) clock->set_event_pump([this](int ms) { pump(ms); });
    std::lock_guard lock(state_);
    session_ = std::move(session);
    closed_.store(false);
  }

  void open_board() {
    const std::string port = session_->serial().port_name();
    if (!session_->serial().open_com_port(port + ":", kBoardLineSettings)) {
      const std::string why = std::strerror(serial_device_.last_error());
      release();
      link_error("cannot open the board's serial port " + port + ": " + why);
    }
  }

  void setup_chassis(const std::string& address, int slot) {
    CallScope scope(calls_);
    calls_.begin_operation();
    SmartBitsSetupRequest request;
    request.ip_address = address;
    request.slot_selected[static_cast<size_t>(slot - 1)] = true;
    const SmartBitsSetupOutcome outcome = session_->setup_chassis(request);
    if (outcome.ready()) {
      chassis_ready_ = true;
      chassis_address_ = address;
      return;
    }
    BenchError error{BenchError::chassis, {}, calls_.first_call, {}};
    if (calls_.failures > 0) error.code = calls_.first_code;
    const std::string slot_text = "slot " + std::to_string(slot);
    if (!outcome.linked()) {
      error.message = "cannot link to the chassis at " + address + ": " + smb_log_line(outcome.link_result);
    } else if (outcome.take_slot_result < 0) {
      error.message =
          "cannot take " + slot_text + " of the chassis at " + address + ": " + smb_log_line(outcome.take_slot_result);
    } else {
      error.message = "no PHY answers on the port card in " + slot_text + " of the chassis at " + address;
    }
    if (outcome.linked()) session_->chassis().smb_unlink();
    release();
    throw error;
  }

  // The simulated link settles as on the command line: at most the
  // negotiation time and half a second, never less than two seconds.
  void settle(std::chrono::steady_clock::time_point started) {
    const auto settle_ms = std::max<int64_t>(2000, static_cast<int64_t>(bench_options_.dut_scenario.autoneg_ms) + 500);
    const auto deadline = started + std::chrono::milliseconds(settle_ms);
    run_long([&] {
      while (!sim_->bench->dut().line_state().link_up && std::chrono::steady_clock::now() < deadline) {
        pump(20);
        if (interrupted()) return;
      }
    });
  }

  void require_open() const {
    if (closed()) usage_error("the bench is closed");
  }

  // Runs `work` without the GIL, one operation of this bench at a time (a
  // bench closed meanwhile by another thread is a usage error); a
  // KeyboardInterrupt caught during it is raised after it, given first to
  // `on_interrupt` when that is set.
  template <typename Work>
  void run_long(Work&& work, const std::function<void(py::object&)>& on_interrupt = {}) {
    require_open();
    const bool on_main_thread = python_thread_id() == g_main_thread;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard lock(operation_);
      if (closed_.load() || !session_) usage_error("the bench is closed");
      on_main_thread_ = on_main_thread;
      CallScope scope(calls_);
      calls_.begin_operation();
      stop_requested_.store(false);
      pending_interrupt_ = false;
      last_signal_check_ = std::chrono::steady_clock::now();
      session_->clock().cancellation().reset();
      session_->scripts().stop_requested = false;
      work();
      session_->clock().cancellation().reset();
    }
    if (pending_interrupt_) {
      pending_interrupt_ = false;
      if (on_interrupt && interrupt_value_) on_interrupt(interrupt_value_);
      PyErr_Restore(interrupt_type_.release().ptr(), interrupt_value_.release().ptr(),
                    interrupt_trace_.release().ptr());
      throw py::error_already_set();
    }
  }

  // A close() from another thread stops the operation too, also one that
  // took the lock just before (and so cleared the stop flag after it).
  bool interrupted() const { return stop_requested_.load() || pending_interrupt_ || closed_.load(); }

  // The session's event pump: waits up to `ms`, ends early once stopped,
  // and on the main thread lets Python see Ctrl-C every 100 ms.
  void pump(int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    for (;;) {
      check_signals();
      if (interrupted()) {
        // stop() from another thread only raised the flag: the engine
        // hears of it here, on its own thread.
        if (!session_->scripts().stop_requested) session_->scripts().request_stop();
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      if (now >= end) return;
      std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
    }
  }

  void check_signals() {
    if (!on_main_thread_ || pending_interrupt_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_signal_check_ < std::chrono::milliseconds(100)) return;
    last_signal_check_ = now;
    py::gil_scoped_acquire locked;
    if (PyErr_CheckSignals() != 0) {
      PyObject *type = nullptr, *value = nullptr, *trace = nullptr;
      PyErr_Fetch(&type, &value, &trace);
      // An instance, so the interrupted operation can hang what it has on it.
      PyErr_NormalizeException(&type, &value, &trace);
      interrupt_type_ = py::reinterpret_steal<py::object>(type);
      interrupt_value_ = py::reinterpret_steal<py::object>(value);
      interrupt_trace_ = py::reinterpret_steal<py::object>(trace);
      pending_interrupt_ = true;
      session_->clock().cancellation().cancel();
      session_->scripts().request_stop();
    }
  }

  [[noreturn]] void board_failed(std::string message) {
    const std::vector<std::string> said = messages_.take();
    if (!said.empty()) message += " (" + said.back() + ")";
    link_error(std::move(message));
  }

  [[noreturn]] void chassis_failed(std::string message) {
    BenchError error{BenchError::chassis, std::move(message), {}, {}};
    if (calls_.failures > 0) {
      error.call = calls_.first_call;
      error.code = calls_.first_code;
      error.message += " (" + calls_.first_call + ": " + smb_log_line(calls_.first_code) + ")";
    }
    throw error;
  }

  // The first chassis call the operation saw fail: (call, code), or None.
  py::object first_failure() const {
    if (calls_.failures == 0) return py::none();
    return py::make_tuple(calls_.first_call, calls_.first_code);
  }

  // With no operation running (the constructor, close() under operation_,
  // the destructor): nothing of the library runs while it is unloaded.
  void release() {
    closed_.store(true);
    if (session_) {
      CallScope scope(calls_);
      if (chassis_ready_) session_->chassis().smb_unlink();
      chassis_ready_ = false;
      std::unique_ptr<Session> session;
      {
        std::lock_guard lock(state_);
        session = std::move(session_);
      }
      session.reset();
    }
    if (sim_) {
      sim_->bench->stop();
      sim_.reset();
    }
    if (holds_real_chassis_) {
      holds_real_chassis_ = false;
      g_real_chassis_benches.fetch_sub(1);
    }
    // Each simulated bench loads a copy of its own: one left mapped per
    // bench would use up the process's memory maps after some thousands.
    calls_.real = SmartBitsCalls{};
    if (calls_.handle != nullptr) {
      ::dlclose(calls_.handle);
      calls_.handle = nullptr;
    }
  }

  sim::BenchOptions bench_options_;
  std::string bench_text_;
  std::string connection_;
  std::string chassis_address_;
  ChassisCalls calls_;
  PosixSerialDevice serial_device_;
  CollectedMessages messages_;
  std::unique_ptr<SimBench> sim_;
  std::unique_ptr<Session> session_;  // replaced only under state_
  // Kept apart from session_ and sim_: read without the operation's lock.
  std::string board_port_;
  int chassis_port_ = 0;
  bool simulated_ = false;
  std::atomic<bool> closed_{true};
  std::atomic<bool> chassis_ready_{false};
  bool holds_real_chassis_ = false;

  std::mutex operation_;  // held while an operation runs
  std::mutex state_;      // held while session_ changes, and by stop()
  std::atomic<bool> stop_requested_{false};
  bool on_main_thread_ = false;
  bool pending_interrupt_ = false;
  py::object interrupt_type_, interrupt_value_, interrupt_trace_;
  std::chrono::steady_clock::time_point last_signal_check_{};
};

}  // namespace phylab::python

PYBIND11_MODULE(_phylab, m) {
  using phylab::python::Bench;
  using phylab::python::BenchError;
  m.doc() = "The C++ core of the phylab module: one bench and its session (use the phylab package).";
  m.attr("version") = phylab::kVersion;
  phylab::python::g_main_thread =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const BenchError& e) {
      py::module_ errors = py::module_::import("phylab._errors");
      const char* name = e.kind == BenchError::link ? "LinkError" : e.kind == BenchError::chassis ? "ChassisError"
                                                                                                    : "UsageError";
      py::object error;
      if (e.kind == BenchError::chassis) {
        error = errors.attr(name)(e.message, py::arg("call") = e.call.empty() ? py::object(py::none()) : py::str(e.call),
                                  py::arg("code") = e.code ? py::object(py::int_(*e.code)) : py::object(py::none()));
      } else {
        error = errors.attr(name)(e.message);
      }
      PyErr_SetObject(error.get_type().ptr(), error.ptr());
    }
  });

  py::class_<Bench>(m, "Bench", "One bench: a session on the board and the chassis, with the bench for a simulated one.")
      .def(py::init<const std::vector<std::string>&, bool>(), py::arg("bench_args"), py::arg("wait_for_link") = true,
           "A simulated bench started with these options of --sim.")
      .def(py::init<const std::string&, const std::string&, int, const std::string&>(), py::arg("port"),
           py::arg("chassis"), py::arg("slot"), py::arg("smartbits_lib"), "A real bench.")
      .def("close", &Bench::close, "Releases the chassis slot and the port, and stops a simulated bench.")
      .def_property_readonly("closed", &Bench::closed)
      .def_property_readonly("has_chassis", &Bench::has_chassis)
      .def_property_readonly("connection", &Bench::connection)
      .def_property_readonly("board_port", &Bench::board_port)
      .def_property_readonly("chassis_port", &Bench::chassis_port)
      .def_property_readonly("chassis_address", &Bench::chassis_address)
      .def_property_readonly("bench_text", &Bench::bench_text)
      .def("stop", &Bench::stop, "Stops the running operation (from another thread).")
      .def("command", &Bench::command, py::arg("args"))
      .def("report", &Bench::report, py::arg("args"), py::arg("limits_text") = std::nullopt)
      .def("run_script", &Bench::run_script, py::arg("text"))
      .def("fpga_read", &Bench::fpga_read, py::arg("address"))
      .def("fpga_write", &Bench::fpga_write, py::arg("address"), py::arg("value"))
      .def("mdio_read", &Bench::mdio_read, py::arg("core"), py::arg("reg"))
      .def("mdio_write", &Bench::mdio_write, py::arg("core"), py::arg("reg"), py::arg("value"))
      .def("mii_read", &Bench::mii_read, py::arg("reg"))
      .def("mii_write", &Bench::mii_write, py::arg("reg"), py::arg("value"))
      .def("take_messages", &Bench::take_messages);

  m.def("bench_option_values", [](const std::string& name) { return phylab::sim::bench_option_values(name); },
        py::arg("name"), "How many values the --sim option takes (0 or 1), or -1 when it is none.");
  m.def("bench_options_help", &phylab::sim::bench_options_help);
}
