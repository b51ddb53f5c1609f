/*
 * Starts a simulated bench, on real time or on a virtual time shared with the program, and points
 * a fresh Session at it, with its own data folder, recorded messages and, when asked, the chassis
 * set-up. On virtual time, SharedVirtualTime holds one millisecond counter: ProgramClock advances
 * it on each of the program's waits, and BenchClock lets the bench read it, so both sides see the
 * same time. wait_for_link reads the model's line state, and on virtual time it moves the counter
 * itself in 10 ms steps. The destructor tears down the session before the bench.
 */
#include "bench_session.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace phylab::testing {

// Instead of sleeping, the program's waits add their length to the shared counter; before_wait and
// waits_cancelled come from TickClock.
class SharedVirtualTime::ProgramClock final : public TickClock {
 public:
  explicit ProgramClock(SharedVirtualTime& time) : time_(time) {}
  uint32_t now_ms() override { return static_cast<uint32_t>(time_.now_ms()); }
  void wait(uint32_t ms, bool process_events) override {
    // A zero-length wait skips before_wait but still runs the events when asked.
    if (ms > 0) before_wait();
    if (process_events) this->process_events();
    // A cancelled wait returns almost at once; a caller that waits in a loop
    // still sees time move.
    time_.advance(waits_cancelled() ? std::min<uint32_t>(ms, 1) : ms);
  }
  // on_events is empty until pump_events_by_sleeping sets it, and then nothing runs.
  void process_events() override {
    if (time_.on_events) time_.on_events();
  }

 private:
  SharedVirtualTime& time_;
};

namespace {
// It holds only a reference, so the SharedVirtualTime must outlive the bench that owns this clock.
class BenchClock final : public sim::SimClock {
 public:
  explicit BenchClock(const SharedVirtualTime& time) : time_(time) {}
  uint64_t now_ms() const override { return time_.now_ms(); }

 private:
  const SharedVirtualTime& time_;
};
}  // namespace

SharedVirtualTime::SharedVirtualTime() : program_clock_(std::make_unique<ProgramClock>(*this)) {}

TickClock& SharedVirtualTime::program_clock() { return *program_clock_; }

// Each call makes a new clock that reads the same counter.
std::unique_ptr<sim::SimClock> SharedVirtualTime::bench_clock() const { return std::make_unique<BenchClock>(*this); }

namespace {
// The bench on virtual time, started as start_sim_bench starts one on a free
// chassis port.
std::unique_ptr<SimBench> start_bench_on(const sim::BenchOptions& options, const SharedVirtualTime& time,
                                         std::string* error) {
  auto sim = std::make_unique<SimBench>();
  sim->bench = std::make_unique<sim::Bench>(options, time.bench_clock());
  if (!sim->bench->start(error)) return nullptr;
  // The session connects to the chassis as "address:port".
  sim->chassis_address = sim->bench->chassis_address() + ":" + std::to_string(sim->bench->chassis_port());
  return sim;
}
}  // namespace

BenchSession::BenchSession(sim::BenchOptions options, bool set_up_chassis, BenchTime time) {
  options.chassis_port = 0;  // benches of parallel tests must not collide
  if (time == BenchTime::virtual_time) {
    virtual_time_ = std::make_unique<SharedVirtualTime>();
    sim_ = start_bench_on(options, *virtual_time_, &error_);
  } else {
    sim_ = start_sim_bench(options, &error_);
  }
  if (!sim_) {
    // A failed start that gave no reason still leaves ok() false.
    if (error_.empty()) error_ = "the bench did not start";
    return;
  }
  SessionOptions session_options;
  sim_->point_session(session_options);
  session_options.data_folder = folder_.path() / "data";
  session_options.messages = &messages;
  // Without this, the session's waits would take real time while the bench stood still.
  if (virtual_time_) session_options.clock = &virtual_time_->program_clock();
  session_ = std::make_unique<Session>(session_options);
  session_->serial().set_reconnect_wait_ms(5);
  if (set_up_chassis) {
    const SmartBitsSetupOutcome outcome =
        session_->setup_chassis({sim_->chassis_address, {false, false, false, true}});
    // A failed set-up keeps the session, but ok() becomes false, and the error carries the link
    // and slot result codes.
    if (!outcome.ready()) {
      error_ = "chassis set-up failed: link " + std::to_string(outcome.link_result) + ", slot " +
               std::to_string(outcome.take_slot_result) + " " + outcome.library_error;
    }
  }
}

bool BenchSession::wait_for_link(int limit_ms) {
  const auto link_up = [this] { return sim_->bench->dut().line_state().link_up; };
  // On real time, the bench's own clock runs, so waiting is just polling.
  if (!virtual_time_) return wait_until(link_up, limit_ms);
  // Each missed check adds 10 ms: a 5000 ms limit allows 500 steps, and a 50 ms negotiation shows
  // link after about 5. Link is checked before the limit, so a link that is up counts even at the
  // limit.
  constexpr uint64_t kStepMs = 10;
  const uint64_t start = virtual_time_->now_ms();
  while (!link_up()) {
    if (virtual_time_->now_ms() - start >= static_cast<uint64_t>(limit_ms)) return false;
    virtual_time_->advance(kStepMs);
  }
  return true;
}

void BenchSession::pump_events_by_sleeping(std::function<void()> on_events) {
  if (virtual_time_) {
    virtual_time_->on_events = std::move(on_events);
    return;
  }
  // On real time, each pump round sleeps up to max_ms before running the events.
  session_->system_clock()->set_event_pump([on_events = std::move(on_events)](int max_ms) {
    if (max_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(max_ms));
    if (on_events) on_events();
  });
}

// The session goes first, since it talks to the bench; virtual time and then the folder, declared
// first, are destroyed after both.
BenchSession::~BenchSession() {
  session_.reset();
  sim_.reset();
}

}  // namespace phylab::testing
