#include "link/tick_clock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace phylab {

uint32_t SystemClock::now_ms() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void SystemClock::wait(uint32_t ms, bool process_events) {
  if (ms == 0) {
    if (process_events) this->process_events();
    return;
  }
  before_wait();
  if (process_events && pump_) {
    pump_(static_cast<int>(ms));
    return;
  }
  // A wait without window events cannot be woken by them; it sleeps in
  // slices short enough that a cancellation shows within a tenth of a second.
  constexpr uint32_t kSliceMs = 20;
  const uint32_t start = now_ms();
  uint32_t elapsed = 0;
  do {
    std::this_thread::sleep_for(std::chrono::milliseconds(std::min(kSliceMs, ms - elapsed)));
    elapsed = now_ms() - start;
  } while (elapsed < ms && !waits_cancelled());
}

void SystemClock::process_events() {
  if (pump_) pump_(0);
}

void VirtualClock::wait(uint32_t ms, bool process_events) {
  if (ms > 0) before_wait();
  if (process_events) this->process_events();
  // A cancelled wait returns almost at once; a caller that waits in a loop
  // still sees time move.
  now_ += waits_cancelled() ? std::min<uint32_t>(ms, 1) : ms;
}

void VirtualClock::process_events() {
  ++events_processed;
  if (on_events) on_events();
}

void delay_ms(TickClock& clock, uint32_t ms, bool process_events) {
  const uint32_t start = clock.now_ms();
  for (;;) {
    const uint32_t elapsed = clock.now_ms() - start;
    if (elapsed >= ms || clock.waits_cancelled()) return;
    clock.wait(ms - elapsed, process_events);
  }
}

}  // namespace phylab
