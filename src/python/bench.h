// One bench of the phylab module's core (phylab._phylab): its session and,
// for a simulated one, the bench itself, with the operations of phylab-cli
// run through the command line's own command table.  The public API
// (errors, context managers, the dicts) is phylab/__init__.py.
//
// bench.cpp makes and releases a bench; bench_operations.cpp runs page
// commands, the report and scripts; bench_access.cpp reads and writes
// registers; bench_threading.cpp runs an operation without the GIL and
// stops it.
//
// Every long operation runs without the GIL.  Its waits go through the
// session clock's event pump, which takes the GIL for a moment every tenth
// of a second on Python's main thread to let Ctrl-C raise KeyboardInterrupt;
// the pump then cancels the clock's waits and ends the operation as Ctrl-C
// ends the command on the command line.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "chassis_calls.h"
#include "link/board_serial_device.h"
#include "report/report_model.h"
#include "session/session.h"
#include "session/sim_session.h"
#include "session/sim_bench_options.h"

namespace phylab::python {

namespace py = pybind11;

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

// Python's main thread, set when the module loads.
extern unsigned long g_main_thread;

inline unsigned long python_thread_id() { return PyThread_get_thread_ident(); }

// ---- One bench ------------------------------------------------------------

class Bench {
 public:
  // A simulated bench from the bench options of --sim.
  Bench(const std::vector<std::string>& bench_args, bool wait_for_link);

  // A real bench: the board's serial port and, when named, the chassis.
  Bench(const std::string& port, const std::string& chassis, int slot, const std::string& smartbits_lib);
  ~Bench() { release(); }
  Bench(const Bench&) = delete;
  Bench& operator=(const Bench&) = delete;

  // From any thread: the operation running now (in another thread) is
  // stopped first and ends as a stop ends it, then the bench is released.
  void close();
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
  void stop();

  // A page command of phylab-cli with --json: (exit status, the document,
  // what it said on standard error).
  py::tuple command(const std::vector<std::string>& args);

  // The bring-up report: (JSON, HTML, summary text, overall verdict, what
  // storing its record said or None, whether the record was kept).
  py::tuple report(const std::vector<std::string>& args, const std::optional<std::string>& limits_text);

  // A script's text run by the script engine: (transcript output, script
  // errors, failed board reads, failed board writes, failed chassis calls,
  // the first chassis call that failed as (call, code) or None).
  py::tuple run_script(const std::string& text);
  int register_address(const py::object& reg, int limit) const;
  static uint16_t word(const py::object& value, const char* what);
  static long long fpga_address(const py::object& address);
  int64_t fpga_read(const py::object& address_object);
  void fpga_write(const py::object& address_object, const py::object& value_object);

  // core 0 (DUT) or 1 (TS) on the board's MDIO bus.
  int mdio_read(int core, const py::object& reg);
  void mdio_write(int core, const py::object& reg, const py::object& value);

  // Through the chassis' MII path, as the pages reach the PHY.
  int mii_read(const py::object& reg);
  void mii_write(const py::object& reg, const py::object& value);
  // Waits up to `timeout_s` for the PHY's link (read through the chassis);
  // whether it is up.
  bool wait_for_link(double timeout_s);

  std::vector<std::string> take_messages() { return messages_.take(); }

 private:
  static const char* core_name(int core) { return core == kCoreTs ? "TS" : "DUT"; }

  // The board answers no write: a read behind the writes returns once the
  // board has carried them out, so a write returns when the PHY holds the
  // value (another path, the chassis, then reads it) and a silent board is
  // an error.  Register 2, the MDIO master's data, reads without effect.
  bool board_caught_up() { return session_->fpga().read_fpga(kFpgaMdioData).ok; }
  SessionOptions base_options();
  void make_session(SessionOptions& options);
  void open_board();
  void setup_chassis(const std::string& address, int slot);

  // The simulated link settles as on the command line: at most the
  // negotiation time and half a second, never less than two seconds.
  void settle(std::chrono::steady_clock::time_point started);
  void require_open() const;

  // Runs `work` without the GIL, one operation of this bench at a time (a
  // bench closed meanwhile by another thread is a usage error); a
  // KeyboardInterrupt caught during it is raised after it, given first to
  // `on_interrupt` when that is set.
  void run_long(const std::function<void()>& work, const std::function<void(py::object&)>& on_interrupt = {});

  // A close() from another thread stops the operation too, also one that
  // took the lock just before (and so cleared the stop flag after it).
  bool interrupted() const {
    return session_->clock().stop_token().total_requests() != stop_mark_ || pending_interrupt_ || closed_.load();
  }

  // The session's event pump: waits up to `ms`, ends early once stopped,
  // and on the main thread lets Python see Ctrl-C every 100 ms.
  void pump(int ms);
  void check_signals();
  [[noreturn]] void board_failed(std::string message);
  [[noreturn]] void chassis_failed(std::string message);

  // The first chassis call the operation saw fail: (call, code), or None.
  py::object first_failure() const;

  // With no operation running (the constructor, close() under operation_,
  // the destructor): nothing of the library runs while it is unloaded.
  void release();

  sim::BenchOptions bench_options_;
  std::string bench_text_;
  std::string connection_;
  std::string chassis_address_;
  ChassisCalls calls_;
  BoardSerialDevice serial_device_;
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
  unsigned stop_mark_ = 0;  // the token's requests when the operation began
  bool on_main_thread_ = false;
  bool pending_interrupt_ = false;
  py::object interrupt_type_, interrupt_value_, interrupt_trace_;
  std::chrono::steady_clock::time_point last_signal_check_{};};

}  // namespace phylab::python
