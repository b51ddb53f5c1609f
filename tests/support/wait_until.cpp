/*
 * Polls a predicate against a steady-clock deadline, sleeping in steps between tries.
 */
#include "wait_until.h"

#include <chrono>
#include <thread>

namespace phylab::testing {

bool wait_until(const std::function<bool()>& done, int limit_ms, int step_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  for (;;) {
    if (done()) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return false;
    // The last sleep is cut short at the deadline, so done() gets one more try there before false.
    std::this_thread::sleep_until(std::min(deadline, now + std::chrono::milliseconds(step_ms)));
  }
}

}  // namespace phylab::testing
