// A counted PRBS run: the PHY's generator and checker over a loopback or a
// cable, with an error count that can be trusted.
//
// The chip's error counter has 8 bits.  Counted continuously it wraps
// unseen, so a run here counts in single mode, where the counter stops at
// 255 instead, and reads it often: when it passes a quarter of its range the
// generator is stopped, the count of that stretch read, and the generator
// started again (which clears the counter).  A stretch whose counter reached
// 255 makes the total a lower bound, and the result says so.
//
// Bits checked are counted at the data rate the loop runs at (10 or
// 100 Mb/s, not the 125 Mbaud line rate), times the share of each packet
// that is payload (length / (length + gap)), over the time the checker was
// seen locked at both ends of a polling interval; an interval in which the
// lock was lost counts no bits but keeps its errors.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "registers/register_access.h"

namespace phylab {

class TickClock;

struct PrbsMeasureRequest {
  uint16_t packet_length = 1500;  // bytes, written to 0x7B
  uint16_t gap = 12;              // bytes, written to BICSR1
  uint32_t duration_ms = 2000;
  uint32_t poll_ms = 100;         // longest time between two counter reads
};

// The error count `seconds` into the run; `exact` false once a stretch's
// counter saturated (the count is then at least this).
struct PrbsCountSample {
  double seconds = 0.0;
  uint64_t errors = 0;
  bool exact = true;
};

struct PrbsMeasurement {
  // Empty, or which access failed (the figures then cover the run up to it).
  std::string failure;
  bool started = false;              // the generator was started
  std::optional<int> speed_mbps;     // the data rate the loop ran at
  bool locked = false;               // the checker locked at least once
  double seconds = 0.0;              // from the start to the stop
  double locked_seconds = 0.0;       // time counted as checked
  double bits_checked = 0.0;
  uint64_t errors = 0;
  bool errors_exact = true;          // false: the counter saturated, `errors` is a lower bound
  int lock_losses = 0;               // times the checker was found out of lock after holding it
  int stretches = 0;                 // counter stretches the run was split into
  std::vector<PrbsCountSample> samples;
};

// Waits `ms`; false when the caller wants the run stopped.
using PrbsWait = std::function<bool(uint32_t ms)>;

// Bits a loop at `speed_mbps` carries in `seconds` with the given packets.
double prbs_bits_at(int speed_mbps, double seconds, uint16_t packet_length, uint16_t gap);

// Runs the generator and checker in the loopback mode the PHY is in for
// request.duration_ms (less when `wait` says stop), then stops the generator.
PrbsMeasurement measure_prbs(RegisterAccess& phy, TickClock& clock, const PrbsMeasureRequest& request,
                             const PrbsWait& wait);

}  // namespace phylab
