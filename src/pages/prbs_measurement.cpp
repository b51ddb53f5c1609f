/*
 * Runs one counted PRBS measurement as a Run object that measure_prbs builds and drives once
 * through go(). go() writes the packet length and gap, then starts the generator in single count
 * mode. It then alternates waits and looks: each look reads BISCR's lock and sync-loss bits,
 * latches and reads the 8-bit counter, and appends a cumulative sample. When a stretch's count
 * reaches 64, the generator is stopped, its final count is added to closed_errors_, and it is
 * started again. Every exit goes through finish(), which stops a running generator and derives the
 * seconds and bits checked.
 */
#include "pages/prbs_measurement.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "link/tick_clock.h"
#include "pages/link_status.h"
#include "phy/register_addresses.h"

namespace phylab {

namespace {

constexpr uint16_t kBiscrSingleCountRun = regs::kBiscrPrbsPackets | regs::kBiscrGenerate;  // count mode 0 (single)

// The single-mode counter stops here; a count at or above it marks the stretch as saturated.
constexpr unsigned kCounterTop = 255;
// A stretch ends once its count reaches this, well before the top.
constexpr unsigned kStretchEnd = 64;
// Polls while waiting for the checker to lock.
constexpr uint32_t kLockPollMs = 2;

// A register's address as the messages give it ("0x16").
std::string hex(uint16_t address) {
  // Eight bytes hold "0x", at most four hex digits of a uint16_t, and the terminator.
  char text[8];
  std::snprintf(text, sizeof text, "0x%02X", address);
  return text;
}

class Run {
 public:
  Run(RegisterAccess& phy, TickClock& clock, const PrbsMeasureRequest& request, const PrbsWait& wait)
      : phy_(phy), clock_(clock), request_(request), wait_(wait) {}

  PrbsMeasurement go() {
    out_.speed_mbps = loop_speed_mbps(phy_);
    if (!out_.speed_mbps) return fail("the loop's speed could not be read (PHYSTS, BMCR or ANAR)");
    if (!phy_.write(regs::kPrbsPacketLength, request_.packet_length)) return fail("writing the packet length (" + hex(regs::kPrbsPacketLength) + ") failed");
    if (!phy_.write(regs::kBicsr1, request_.gap & regs::kBicsr1Gap)) return fail("writing the packet gap (BICSR1) failed");
    start_ms_ = clock_.now_ms();
    // A zero sample at time 0 opens the series once both setup writes have succeeded.
    out_.samples.push_back({0.0, 0, true});
    // A failed start has already set failure; finish() then reports zero seconds, because nothing
    // was started.
    if (!start_generator()) return finish();
    bool stopped = false;
    uint32_t next_wait = kLockPollMs;
    while (!stopped && elapsed_ms() < request_.duration_ms) {
      const uint32_t left = request_.duration_ms - elapsed_ms();
      // A stop request still takes one more look, so the count up to the stop is sampled before
      // the loop ends.
      if (!wait_(std::min(next_wait, left))) stopped = true;
      const auto reading = look();
      if (!reading) return finish();
      // Until the checker is seen locked, the poll stays at 2 ms; after that, next_poll spaces the
      // reads by the error rate.
      next_wait = lock_seen_ ? next_poll(*reading) : kLockPollMs;
      // A stretch is cut only while time remains; near the end, the final end_stretch below
      // collects the count instead.
      if (*reading >= kStretchEnd && elapsed_ms() < request_.duration_ms && !stopped) {
        if (!end_stretch() || !start_generator()) return finish();
        next_wait = kLockPollMs;
      }
    }
    // The result is not checked here: failures land in out_.failure, and finish() still returns
    // the figures gathered so far.
    end_stretch();
    return finish();
  }

 private:
  std::optional<uint16_t> read(uint16_t address) {
    const RegisterRead r = phy_.read(address);
    if (!r.ok) return std::nullopt;
    return r.value;
  }

  PrbsMeasurement fail(std::string why) {
    // Keeps a failure that was already recorded, for example by start_generator, rather than
    // overwriting it.
    if (out_.failure.empty()) out_.failure = std::move(why);
    return finish();
  }

  PrbsMeasurement finish() {
    if (running_) stop_generator();
    // The subtraction in seconds_at is unsigned, so the difference stays right across a wrap of
    // the millisecond clock.
    out_.seconds = started_ ? seconds_at(clock_.now_ms()) : 0.0;
    // Falls back to 10 Mb/s when the speed was not read; locked_seconds is still 0 on that path,
    // so the result is 0 bits.
    out_.bits_checked = prbs_bits_at(out_.speed_mbps.value_or(10), out_.locked_seconds, request_.packet_length,
                                     request_.gap);
    return out_;
  }

  uint32_t elapsed_ms() { return clock_.now_ms() - start_ms_; }
  double seconds_at(uint32_t ms) const { return (ms - start_ms_) / 1000.0; }

  bool start_generator() {
    const auto biscr = read(regs::kBiscr);
    if (!biscr) {
      out_.failure = "reading BISCR (" + hex(regs::kBiscr) + ") failed";
      return false;
    }
    // Clears the whole PRBS field before setting the run bits, so the other BISCR bits keep what
    // was read.
    if (!phy_.write(regs::kBiscr, static_cast<uint16_t>((*biscr & ~regs::kBiscrPrbsField) | kBiscrSingleCountRun))) {
      out_.failure = "writing BISCR (" + hex(regs::kBiscr) + ") to start the generator failed";
      return false;
    }
    // Restarting clears the chip's counter, so the stretch count and lock tracking start over; a
    // lock seen in the previous stretch does not carry over.
    started_ = running_ = true;
    out_.started = true;
    ++out_.stretches;
    stretch_count_ = 0;
    lock_seen_ = false;
    // stretch_started_ms_ is the base for next_poll's error rate.
    last_look_ms_ = stretch_started_ms_ = clock_.now_ms();
    return true;
  }

  bool stop_generator() {
    // Cleared before the accesses, so finish() does not retry a stop that failed.
    running_ = false;
    const auto biscr = read(regs::kBiscr);
    if (!biscr || !phy_.write(regs::kBiscr, static_cast<uint16_t>(*biscr & ~regs::kBiscrPrbsField))) {
      if (out_.failure.empty()) out_.failure = "stopping the generator (BISCR " + hex(regs::kBiscr) + ") failed";
      return false;
    }
    return true;
  }

  // Latches and reads the stretch's counter.
  std::optional<unsigned> read_counter() {
    const auto bicsr1 = read(regs::kBicsr1);
    // Writes back only the gap bits plus the latch bit; any other BICSR1 bits are written as 0.
    if (!bicsr1 || !phy_.write(regs::kBicsr1, static_cast<uint16_t>((*bicsr1 & regs::kBicsr1Gap) | regs::kBicsr1LatchErrors))) {
      out_.failure = "latching the error counter (BICSR1 " + hex(regs::kBicsr1) + ") failed";
      return std::nullopt;
    }
    const auto latched = read(regs::kBicsr1);
    if (!latched) {
      out_.failure = "reading the error counter (BICSR1 " + hex(regs::kBicsr1) + ") failed";
      return std::nullopt;
    }
    // The result is 0..255.
    return (*latched & regs::kBicsr1ErrorCount) >> regs::low_bit(regs::kBicsr1ErrorCount);
  }

  // One look: the lock, then the counter.  The stretch's count, or none
  // after a failed access.
  std::optional<unsigned> look() {
    const auto biscr = read(regs::kBiscr);
    if (!biscr) {
      out_.failure = "reading BISCR (" + hex(regs::kBiscr) + ") failed";
      return std::nullopt;
    }
    const uint32_t now = clock_.now_ms();
    const bool locked = (*biscr & regs::kBiscrCheckerLock) != 0;
    const bool lost = (*biscr & regs::kBiscrSyncLoss) != 0;
    // Time counts as locked only when the lock held at the previous look and at this one, with no
    // sync loss; e.g. locked at 100 ms and at 200 ms adds 0.1 s.
    if (locked && lock_seen_ && !lost) out_.locked_seconds += (now - last_look_ms_) / 1000.0;
    // Counted only after a look that saw the lock, so a checker that has not locked yet never adds
    // a loss.
    if (lock_seen_ && (!locked || lost)) ++out_.lock_losses;
    lock_seen_ = locked;
    out_.locked = out_.locked || locked;
    last_look_ms_ = now;
    const auto count = read_counter();
    if (!count) return std::nullopt;
    stretch_count_ = *count;
    sample(now);
    return count;
  }

  void sample(uint32_t now) {
    const bool saturated = stretch_count_ >= kCounterTop;
    // A sample's count is the closed stretches plus the current one; e.g. 64 closed and 10 current
    // gives 74.
    out_.samples.push_back({seconds_at(now), closed_errors_ + stretch_count_, out_.errors_exact && !saturated});
  }

  // Stops the generator and adds the stretch's final count.
  bool end_stretch() {
    // Returns true without any access when no generator runs, so a second call does nothing.
    if (!running_) return true;
    const bool stopped = stop_generator();
    // Read after the stop so the count includes errors up to the stop; if the read fails, the
    // count from the last look is used.
    const auto count = read_counter();
    if (count) stretch_count_ = *count;
    closed_errors_ += stretch_count_;
    if (stretch_count_ >= kCounterTop) out_.errors_exact = false;
    out_.errors = closed_errors_;
    stretch_count_ = 0;
    return stopped && count.has_value();
  }

  // The next wait: short enough that the count cannot pass a quarter of
  // the counter's range at the rate seen so far in this stretch.
  uint32_t next_poll(unsigned count) {
    // Measured from the stretch start, so each restart resets the rate.
    const uint32_t since = clock_.now_ms() - stretch_start_ms();
    if (count == 0 || since == 0) return request_.poll_ms;
    const double per_ms = static_cast<double>(count) / since;
    const double room = kStretchEnd > count ? kStretchEnd - count : 1;
    // Half the time the remaining room would take at this rate, clamped to 1..poll_ms; e.g. 32
    // errors in 10 ms is 3.2 per ms, and a room of 32 gives 32 / 3.2 / 2 = 5 ms. A count at or
    // past 64 has room 1, so the wait falls to the 1 ms floor.
    return std::clamp(static_cast<uint32_t>(room / per_ms / 2.0), 1U, request_.poll_ms);
  }

  uint32_t stretch_start_ms() const { return stretch_started_ms_; }

  RegisterAccess& phy_;
  TickClock& clock_;
  const PrbsMeasureRequest& request_;
  const PrbsWait& wait_;
  PrbsMeasurement out_;
  uint32_t start_ms_ = 0;
  uint32_t stretch_started_ms_ = 0;
  uint32_t last_look_ms_ = 0;
  bool started_ = false;
  bool running_ = false;
  bool lock_seen_ = false;
  unsigned stretch_count_ = 0;
  uint64_t closed_errors_ = 0;
};

}  // namespace

// Payload share is length / (length + gap); e.g. 100 Mb/s for 2 s with 1500 and 12 gives 2e8 ×
// 1500 / 1512 ≈ 1.984e8 bits.
double prbs_bits_at(int speed_mbps, double seconds, uint16_t packet_length, uint16_t gap) {
  const double total = static_cast<double>(packet_length) + gap;
  // A zero total or non-positive seconds gives 0, which also avoids dividing by zero.
  if (total <= 0.0 || seconds <= 0.0) return 0.0;
  return speed_mbps * 1e6 * seconds * packet_length / total;
}

PrbsMeasurement measure_prbs(RegisterAccess& phy, TickClock& clock, const PrbsMeasureRequest& request,
                             const PrbsWait& wait) {
  return Run(phy, clock, request, wait).go();
}

}  // namespace phylab
