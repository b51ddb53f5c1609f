// Time inside the bench: real for the running bench, manual in tests.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace phylab::sim {

// Time in milliseconds since the clock's own start.
class SimClock {
 public:
  virtual ~SimClock() = default;
  virtual uint64_t now_ms() const = 0;
};

// Counts from construction on the steady clock, so wall-clock changes do not move it.
class RealSimClock final : public SimClock {
 public:
  uint64_t now_ms() const override {
    using namespace std::chrono;
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start_).count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Starts at 0 and moves only by advance. The counter is atomic, so another thread may read it
// while a test advances it.
class ManualSimClock final : public SimClock {
 public:
  uint64_t now_ms() const override { return now_.load(); }
  void advance(uint64_t ms) { now_ += ms; }

 private:
  std::atomic<uint64_t> now_{0};
};

}  // namespace phylab::sim
