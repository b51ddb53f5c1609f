// The millisecond tick counter and "let pending window events run".
//
// Everything runs on one thread.  Long waits must never spin: they block in
// the event pump (the window program) or sleep (the command line) with a
// timeout, and tests substitute a virtual clock that only moves when asked.
#pragma once

#include <cstdint>
#include <functional>

#include "util/stop_token.h"

namespace phylab {

// Stop and Ctrl-C: while the clock's stop token is raised, every wait on the
// clock ends at once, so a long `delay`, a poll's wait, a reconnect's pause or
// a burst waiting for USB data gives up within a fraction of a second.  The
// front end that owns the session raises it (a signal handler may); the
// script engine clears it when the run it stopped has ended.
using WaitCancellation = StopToken;

class TickClock {
 public:
  virtual ~TickClock() = default;
  // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
  virtual uint32_t now_ms() = 0;
  // Block for at most `ms`; with process_events, pending window events run
  // while waiting (and the call may return early after handling some).
  virtual void wait(uint32_t ms, bool process_events) = 0;
  // Run the window events already pending, without waiting.
  virtual void process_events() = 0;

  // The session's one stop token.
  StopToken& stop_token() { return stop_token_; }
  StopToken& cancellation() { return stop_token_; }
  bool waits_cancelled() const { return stop_token_.stop_requested(); }

  // Runs before every wait of a millisecond or more: output held back for a
  // batch (the script engine's results) goes out before the program sits
  // still.  Empty: nothing runs.
  void set_before_wait(std::function<void()> hook) { before_wait_ = std::move(hook); }

 protected:
  void before_wait() {
    if (before_wait_) before_wait_();
  }

 private:
  StopToken stop_token_;
  std::function<void()> before_wait_;
};

// Real time.  The event pump is installed by the window program; without one,
// waiting is a sleep (in short slices, so a cancellation raised from a signal
// handler is seen) and processing events does nothing.
class SystemClock final : public TickClock {
 public:
  // pump(max_ms): handle pending events, blocking at most max_ms for new ones.
  using EventPump = std::function<void(int max_ms)>;

  uint32_t now_ms() override;
  void wait(uint32_t ms, bool process_events) override;
  void process_events() override;
  void set_event_pump(EventPump pump) { pump_ = std::move(pump); }

 private:
  EventPump pump_;
};

// Time that only moves when something waits: tests run a four-second
// reconnect in no real time.  `on_events` lets a test act during a wait; a
// wait whose events raised the cancellation moves time by 1 ms only, as a
// real wait returns once the event that stopped it was handled.
class VirtualClock final : public TickClock {
 public:
  uint32_t now_ms() override { return now_; }
  void wait(uint32_t ms, bool process_events) override;
  void process_events() override;
  void advance(uint32_t ms) { now_ += ms; }

  std::function<void()> on_events;  // called whenever events would be processed
  uint32_t events_processed = 0;

 private:
  uint32_t now_ = 0;
};

// Wait until `ms` milliseconds have passed on the tick counter, letting window
// events run meanwhile when process_events is set.  Returns early once the
// clock's waits are cancelled.
void delay_ms(TickClock& clock, uint32_t ms, bool process_events);

}  // namespace phylab
