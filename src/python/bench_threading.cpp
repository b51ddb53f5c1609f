// An operation without the GIL, one at a time per bench, and its stop:
// stop() and close() from another thread, Ctrl-C on the main thread.
#include <thread>

#include "bench.h"
#include "bench_error.h"

namespace phylab::python {

void Bench::stop() {
  // The session's one stop token, as Ctrl-C raises it on the command line:
  // lock-free, so safe while the operation's thread looks at it.
  std::lock_guard lock(state_);
  if (session_) session_->clock().stop_token().request();
}

void Bench::run_long(const std::function<void()>& work, const std::function<void(py::object&)>& on_interrupt) {
  require_open();
  const bool on_main_thread = python_thread_id() == g_main_thread;
  {
    py::gil_scoped_release unlocked;
    std::lock_guard lock(operation_);
    if (closed_.load() || !session_) usage_error("the bench is closed");
    on_main_thread_ = on_main_thread;
    CallScope scope(calls_);
    calls_.begin_operation();
    pending_interrupt_ = false;
    last_signal_check_ = std::chrono::steady_clock::now();
    // Requests counted from here, so a stop() is not lost when the script
    // engine clears the token as its run starts.
    StopToken& token = session_->clock().stop_token();
    stop_mark_ = token.total_requests();
    token.clear();
    session_->scripts().stop_requested = false;
    work();
    token.clear();
  }
  if (pending_interrupt_) {
    pending_interrupt_ = false;
    if (on_interrupt && interrupt_value_) on_interrupt(interrupt_value_);
    PyErr_Restore(interrupt_type_.release().ptr(), interrupt_value_.release().ptr(),
                  interrupt_trace_.release().ptr());
    throw py::error_already_set();
  }
}

void Bench::pump(int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  for (;;) {
    check_signals();
    if (interrupted()) {
      // stop() from another thread only raised the token: the engine
      // hears of it here, on its own thread.
      if (!session_->scripts().stop_requested) session_->scripts().request_stop();
      return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now >= end) return;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(20)));
  }
}

void Bench::check_signals() {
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
    session_->clock().stop_token().request();
    session_->scripts().request_stop();
  }
}

}  // namespace phylab::python
