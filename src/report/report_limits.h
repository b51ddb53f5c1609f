// The pass thresholds of the report, their defaults, and the limits file
// that changes them.
//
// The file holds one "name = value" per line; '#' starts a comment, blank
// lines are ignored, names not given keep their default.  docs/report.md
// lists every name with its default.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace phylab::report {

struct Limits {
  double link_time_max_s = 5.0;       // auto-negotiation brings the link up within this
  double link_hold_s = 5.0;           // once up, the link is watched at least this long for drops
  int link_speed_min_mbps = 100;      // the resolved speed is at least this
  bool link_full_duplex = true;       // the resolved duplex must be full
  bool power_mode_normal = true;      // the PHY must not be in a power-saving mode
  int prbs_errors_max = 0;            // errors a PRBS run may count
  double prbs_ber_bound_max = 1e-6;   // the 95 % upper bound of a run's bit error ratio
  int prbs_lock_losses_max = 0;       // times a run's checker may lose its lock
  double cable_length_min_m = 0.0;
  double cable_length_max_m = 100.0;
  bool reflectometry_faults_allowed = false;  // an open, short or cross on a pair fails
  // The strongest echo of a discontinuity (a connector, a splice) that
  // passes, as a share of the echo an open would give at that distance.
  double reflectometry_echo_max = 1.0;
  int traffic_lost_frames_max = 0;    // frames sent but not received back
  int traffic_error_frames_max = 0;   // the sum of the receive error counters
};

// Each limit with its value as text, in the order above (for the report).
std::vector<std::pair<std::string, std::string>> describe_limits(const Limits& limits);

struct LimitsParse {
  bool ok = true;
  std::string error;  // names the line and what is wrong with it
  Limits limits;
};

// The longest PRBS run per loopback mode.
inline constexpr int kMaxPrbsSeconds = 3600;

// How long a clean PRBS run at `speed_mbps` must last to show the BER bound:
// the bits the zero-error bound needs at the loop's payload rate, plus the
// time the checker takes to lock and the looks that straddle a lock.
double prbs_seconds_needed(double ber_bound_max, int speed_mbps);

// Empty when a PRBS run of `prbs_seconds` at 100 Mb/s can show the BER
// bound; else why not, with the run length it needs (or that no run up to
// kMaxPrbsSeconds can).  Loops at 10 Mb/s are run longer when they need it.
std::string check_limits_reachable(const Limits& limits, int prbs_seconds);

// A limit's value as the report writes it: the shortest text that reads
// back as the same number, whatever the locale ("1.5e-06", "5", "0.25").
std::string limit_number_text(double value);

// Reads the text of a limits file over `defaults`.
LimitsParse parse_limits(std::string_view text, Limits defaults = {});
// Reads a limits file; a file that cannot be read is an error.
LimitsParse read_limits_file(const std::string& path, Limits defaults = {});

}  // namespace phylab::report
