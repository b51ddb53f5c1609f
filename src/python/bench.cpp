// Making and releasing a bench.
#include "bench.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bench_error.h"
#include "chassis/chassis_call_log.h"
#include "chassis/smartbits_library.h"
#include "session/bench_file.h"

namespace phylab::python {

// Parses the options, starts the simulated bench, points a session at it, then opens the board and
// the chassis. The start time is taken before the simulation starts, so settle's deadline also
// counts the start-up time.
Bench::Bench(const std::vector<std::string>& bench_args, bool wait_for_link) {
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
  // The library path is cleared, and chassis calls go through forwarding_calls.
  options.smartbits_library.clear();
  options.smartbits_calls = &forwarding_calls();
  make_session(options);
  std::string bench = bench_text_.empty() ? std::string("defaults") : bench_text_;
  // Without an explicit seed, the text names the seed the scenario used. With no arguments it
  // reads "simulated bench (defaults; seed N)".
  if (!bench_options_.seed_given) bench += "; seed " + std::to_string(bench_options_.dut_scenario.seed);
  connection_ = "simulated bench (" + bench + ")";
  open_board();
  setup_chassis(sim_->chassis_address, bench_options_.chassis_slot);
  if (wait_for_link) settle(started);
}

Bench::Bench(const std::string& port, const std::string& chassis, int slot, const std::string& smartbits_lib) {
  if (slot < 1 || slot > 4) usage_error("slot: expected a slot from 1 to 4, got " + std::to_string(slot));
  if (!chassis.empty() && !valid_chassis_address(chassis))
    usage_error("chassis: expected IP[:PORT], such as 192.168.1.10 or 127.0.0.1:16385, got '" + chassis + "'");
  if (!chassis.empty()) {
    // fetch_add returns the count from before this bench, so any value above 0 means another
    // real-chassis bench exists. The increment is undone before the refusal.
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

void Bench::close() {
  // Setting closed_ first stops any new operation from beginning. stop is then called, and taking
  // operation_ waits for a running operation to end before release frees the session. The GIL is
  // dropped for this wait.
  py::gil_scoped_release unlocked;
  closed_.store(true);  // no operation starts from now on
  stop();
  std::lock_guard lock(operation_);
  release();
}

SessionOptions Bench::base_options() {
  SessionOptions options;
  options.serial_device = &serial_device_;
  options.messages = &messages_;
  return options;
}

void Bench::make_session(SessionOptions& options) {
  std::unique_ptr<Session> session = std::make_unique<Session>(options);
  board_port_ = session->serial().port_name();
  simulated_ = sim_ != nullptr;
  if (sim_) chassis_port_ = sim_->bench->chassis_port();
  if (SystemClock* clock = session->system_clock()) clock->set_event_pump([this](int ms) { pump(ms); });
  std::lock_guard lock(state_);
  session_ = std::move(session);
  closed_.store(false);
}

void Bench::open_board() {
  const std::string port = session_->serial().port_name();
  // The port name is passed with a colon appended. On failure the errno text is captured before
  // release runs.
  if (!session_->serial().open_com_port(port + ":", kBoardLineSettings)) {
    const std::string why = std::strerror(serial_device_.last_error());
    release();
    link_error("cannot open the board's serial port " + port + ": " + why);
  }
}

void Bench::setup_chassis(const std::string& address, int slot) {
  CallScope scope(calls_);
  calls_.begin_operation();
  SmartBitsSetupRequest request;
  request.ip_address = address;
  // Slots are numbered from 1 here and indexed from 0 in the request, so slot 4 sets
  // slot_selected[3].
  request.slot_selected[static_cast<size_t>(slot - 1)] = true;
  const SmartBitsSetupOutcome outcome = session_->setup_chassis(request);
  if (outcome.ready()) {
    chassis_ready_ = true;
    chassis_address_ = address;
    return;
  }
  BenchError error{BenchError::chassis, {}, calls_.first_call, {}};
  // The error carries a library code only when a chassis call actually failed.
  if (calls_.failures > 0) error.code = calls_.first_code;
  const std::string slot_text = "slot " + std::to_string(slot);
  // The message names the first stage that did not complete: the link, then the slot, otherwise
  // the PHY search.
  if (!outcome.linked()) {
    error.message = "cannot link to the chassis at " + address + ": " + smb_log_line(outcome.link_result);
  } else if (outcome.take_slot_result < 0) {
    error.message =
        "cannot take " + slot_text + " of the chassis at " + address + ": " + smb_log_line(outcome.take_slot_result);
  } else {
    error.message = "no PHY answers on the port card in " + slot_text + " of the chassis at " + address;
  }
  // A link that was made is undone here, because chassis_ready_ is still false and release would
  // not unlink it.
  if (outcome.linked()) session_->chassis().smb_unlink();
  release();
  throw error;
}

void Bench::settle(std::chrono::steady_clock::time_point started) {
  // The settle time is at least 2 s, or the scenario's auto-negotiation time plus 500 ms if that
  // is longer: 3000 ms gives 3500, and 1000 ms gives 2000.
  const auto settle_ms = std::max<int64_t>(2000, static_cast<int64_t>(bench_options_.dut_scenario.autoneg_ms) + 500);
  const auto deadline = started + std::chrono::milliseconds(settle_ms);
  run_long([&] {
    // Pumps in 20 ms steps until the simulated DUT reports link up, the deadline passes or an
    // interrupt arrives.
    while (!sim_->bench->dut().line_state().link_up && std::chrono::steady_clock::now() < deadline) {
      pump(20);
      if (interrupted()) return;
    }
  });
}

void Bench::require_open() const {
  if (closed()) usage_error("the bench is closed");
}

void Bench::release() {
  // Each part is reset after it is freed, so a second release finds nothing left to do.
  closed_.store(true);
  if (session_) {
    CallScope scope(calls_);
    if (chassis_ready_) session_->chassis().smb_unlink();
    chassis_ready_ = false;
    std::unique_ptr<Session> session;
    {
      std::lock_guard lock(state_);
      // The session is moved out under state_, so other threads see it gone before it is torn
      // down.
      session = std::move(session_);
    }
    // The port belongs to the bench's device, which outlives the session:
    // closed here, so the board is free for the next bench (or program).
    if (session->serial().is_open()) session->serial().close_com_port();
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

void Bench::board_failed(std::string message) {
  const std::vector<std::string> said = messages_.take();
  if (!said.empty()) message += " (" + said.back() + ")";
  link_error(std::move(message));
}

void Bench::chassis_failed(std::string message) {
  BenchError error{BenchError::chassis, std::move(message), {}, {}};
  if (calls_.failures > 0) {
    error.call = calls_.first_call;
    error.code = calls_.first_code;
    // The first failing call and its code are attached to the error and also written into its
    // message.
    error.message += " (" + calls_.first_call + ": " + smb_log_line(calls_.first_code) + ")";
  }
  throw error;
}

py::object Bench::first_failure() const {
  // Returns None when no chassis call failed, otherwise a tuple of the first failing call's name
  // and its code.
  if (calls_.failures == 0) return py::none();
  return py::make_tuple(calls_.first_call, calls_.first_code);
}

}  // namespace phylab::python
