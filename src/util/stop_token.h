// The one stop request: Ctrl-C, SIGTERM and SIGHUP, a window's Stop or
// Cancel, Python's Bench.stop() all raise the same token, and whatever runs
// (a wait on the clock, a script, a report, a chassis call) looks at it.
//
// The token counts requests, since a second one means more than the first:
// the report skips the waits left once stopped twice, and the command line
// ends at the second or third.  Requesting is safe from a signal handler and
// from another thread (lock-free atomics, nothing allocated, no lock).
#pragma once

#include <atomic>

namespace phylab {

class StopToken {
 public:
  // Asks whatever runs to stop.  Async-signal-safe.
  void request() noexcept { requests_.fetch_add(1, std::memory_order_relaxed); }

  // A request came since the last clear().
  bool stop_requested() const noexcept { return requests_since_clear() > 0; }
  // Requests since the last clear(): 2 means "stopped again".
  unsigned requests_since_clear() const noexcept {
    return requests_.load(std::memory_order_relaxed) - cleared_at_.load(std::memory_order_relaxed);
  }
  // Every request the token ever had; a caller that counts from its own
  // start (a command of the command line) keeps this as its mark.
  unsigned total_requests() const noexcept { return requests_.load(std::memory_order_relaxed); }

  // Forgets the requests so far: the next run starts unstopped.  The count
  // from total_requests() goes on.
  void clear() noexcept { cleared_at_.store(requests_.load(std::memory_order_relaxed), std::memory_order_relaxed); }

  // The names the clock's cancellation had, for callers not yet moved over.
  void cancel() noexcept { request(); }
  void reset() noexcept { clear(); }
  bool cancelled() const noexcept { return stop_requested(); }

 private:
  std::atomic<unsigned> requests_{0};
  std::atomic<unsigned> cleared_at_{0};
  static_assert(std::atomic<unsigned>::is_always_lock_free);
};

}  // namespace phylab
