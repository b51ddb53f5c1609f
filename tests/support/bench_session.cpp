#include "bench_session.h"

#include <chrono>
#include <thread>

namespace phylab::testing {

BenchSession::BenchSession(sim::BenchOptions options, bool set_up_chassis) {
  options.chassis_port = 0;  // benches of parallel tests must not collide
  sim_ = start_sim_bench(options, &error_);
  if (!sim_) {
    if (error_.empty()) error_ = "the bench did not start";
    return;
  }
  SessionOptions session_options;
  sim_->point_session(session_options);
  session_options.data_folder = folder_.path() / "data";
  session_options.messages = &messages;
  session_ = std::make_unique<Session>(session_options);
  session_->serial().set_reconnect_wait_ms(5);
  if (set_up_chassis) {
    const SmartBitsSetupOutcome outcome =
        session_->setup_chassis({sim_->chassis_address, {false, false, false, true}});
    if (!outcome.ready()) {
      error_ = "chassis set-up failed: link " + std::to_string(outcome.link_result) + ", slot " +
               std::to_string(outcome.take_slot_result) + " " + outcome.library_error;
    }
  }
}

bool BenchSession::wait_for_link(int limit_ms) {
  return wait_until([this] { return sim_->bench->dut().line_state().link_up; }, limit_ms);
}

void BenchSession::pump_events_by_sleeping(std::function<void()> on_events) {
  session_->system_clock()->set_event_pump([on_events = std::move(on_events)](int max_ms) {
    if (max_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
    if (on_events) on_events();
  });
}

BenchSession::~BenchSession() {
  session_.reset();
  sim_.reset();
}

}  // namespace phylab::testing
