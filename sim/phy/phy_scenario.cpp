/*
 * Validates a cable-and-partner scenario before the model uses it, and maps its faults onto the
 * two pairs. check_scenario tests the fields in a fixed order and returns the first problem as a
 * sentence, or an empty string when everything passes. pair_fault and cable_faulty rely on the
 * layering it enforces: a second fault exists only beside a first fault that sits on a single
 * pair.
 */
#include "sim/phy/phy_scenario.h"

#include <cmath>
#include <sstream>

namespace phylab::sim {

std::string check_scenario(const PhyScenario& s) {
  std::ostringstream why;
  // The test is written so that a NaN fails too, since every comparison with NaN is false.
  if (!std::isfinite(s.cable_length_m) || s.cable_length_m < 0.0 || s.cable_length_m > kMaxCableMetres) {
    why << "cable length must be between 0 and " << kMaxCableMetres << " m (got " << s.cable_length_m << ")";
    return why.str();
  }
  if (s.fault != CableFault::none) {
    if (!s.cable_present) return "a cable fault needs a cable: there is none";
    // The fault distance is checked only when there is a fault, and only against this scenario's
    // own cable length.
    if (!std::isfinite(s.fault_distance_m) || s.fault_distance_m < 0.0 || s.fault_distance_m > s.cable_length_m) {
      why << "fault distance must lie on the cable, 0 to " << s.cable_length_m << " m (got " << s.fault_distance_m
          << ")";
      return why.str();
    }
  }
  if (s.second_fault != CableFault::none) {
    // A crossed-pairs fault spans both pairs, so, like a fault on both, it leaves no free pair for
    // a second fault.
    if (s.fault == CableFault::none || s.fault == CableFault::crossed_pairs || s.fault_pairs == FaultPairs::both)
      return "a second fault goes on the pair the first leaves free: the first fault must sit on pair a or b";
    if (s.second_fault == CableFault::crossed_pairs) return "crossed pairs take both pairs: it cannot be a second fault";
    if (!std::isfinite(s.second_fault_distance_m) || s.second_fault_distance_m < 0.0 ||
        s.second_fault_distance_m > s.cable_length_m) {
      why << "second fault distance must lie on the cable, 0 to " << s.cable_length_m << " m (got "
          << s.second_fault_distance_m << ")";
      return why.str();
    }
  }
  for (const Reflection& r : s.reflections) {
    if (!std::isfinite(r.distance_m) || r.distance_m < 0.0 || r.distance_m > s.cable_length_m) {
      why << "a reflection must lie on the cable, 0 to " << s.cable_length_m << " m (got " << r.distance_m << ")";
      return why.str();
    }
    if (r.amplitude < -127 || r.amplitude > 127) {
      why << "a reflection's amplitude runs from -127 to 127 (got " << r.amplitude << ")";
      return why.str();
    }
  }
  // Each share alone must lie from 0 to 1, and their sum is checked next; for example, 0.6 and 0.5
  // pass here but fail below.
  for (const double share : {s.partner.echo_drop_share, s.partner.echo_corrupt_share}) {
    if (!std::isfinite(share) || share < 0.0 || share > 1.0) {
      why << "the share of echoed frames lost or damaged runs from 0 to 1 (got " << share << ")";
      return why.str();
    }
  }
  if (s.partner.echo_drop_share + s.partner.echo_corrupt_share > 1.0)
    return "the echoed frames lost and damaged add up to more than all of them";
  // The time is unsigned, so only the upper bound needs checking.
  if (s.autoneg_ms > kMaxAutoNegMs) {
    why << "auto-negotiation time must be at most " << kMaxAutoNegMs << " ms (got " << s.autoneg_ms << ")";
    return why.str();
  }
  if (!std::isfinite(s.noise_m) || s.noise_m < 0.0 || s.noise_m > kMaxNoiseMetres) {
    why << "measurement noise must be between 0 and " << kMaxNoiseMetres << " m (got " << s.noise_m << ")";
    return why.str();
  }
  // Size and period must both be zero or both be set; for example, 10 errors with a period of 0 is
  // rejected.
  if ((s.prbs_burst_errors == 0) != (s.prbs_burst_every_ms == 0))
    return "a PRBS error burst needs both its size and how often it comes";
  // The forced speed matters only when the partner does not negotiate.
  if (!s.partner.autoneg && s.partner.forced_speed_mbps != 10 && s.partner.forced_speed_mbps != 100) {
    why << "a forced partner runs at 10 or 100 Mb/s (got " << s.partner.forced_speed_mbps << ")";
    return why.str();
  }
  if (!std::isfinite(s.prbs_errors_per_million_bytes) || s.prbs_errors_per_million_bytes < 0.0 ||
      s.prbs_errors_per_million_bytes > 1e6) {
    why << "PRBS error rate must be between 0 and 1000000 errors per million bytes (got "
        << s.prbs_errors_per_million_bytes << ")";
    return why.str();
  }
  return {};
}

bool fault_on_pair(const PhyScenario& s, bool channel_a) {
  return s.fault_pairs == FaultPairs::both || (channel_a ? s.fault_pairs == FaultPairs::a : s.fault_pairs == FaultPairs::b);
}

// For example, an open on pair a at 12 m with a short as the second fault at 40 m gives channel A
// the open at 12 m and channel B the short at 40 m. Crossed pairs, or a fault on both pairs, give
// both channels the first fault.
PairFault pair_fault(const PhyScenario& s, bool channel_a) {
  if (s.fault == CableFault::none) return {};
  if (s.fault == CableFault::crossed_pairs || fault_on_pair(s, channel_a)) return {s.fault, s.fault_distance_m};
  return {s.second_fault, s.second_fault_distance_m};
}

// Only the first fault is tested; a checked scenario never has a second fault without a first.
bool cable_faulty(const PhyScenario& s) { return s.fault != CableFault::none; }

}  // namespace phylab::sim
