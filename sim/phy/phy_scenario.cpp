#include "phy/phy_scenario.h"

#include <cmath>
#include <sstream>

namespace phylab::sim {

std::string check_scenario(const PhyScenario& s) {
  std::ostringstream why;
  if (!std::isfinite(s.cable_length_m) || s.cable_length_m < 0.0 || s.cable_length_m > kMaxCableMetres) {
    why << "cable length must be between 0 and " << kMaxCableMetres << " m (got " << s.cable_length_m << ")";
    return why.str();
  }
  if (s.fault != CableFault::none) {
    if (!s.cable_present) return "a cable fault needs a cable: there is none";
    if (!std::isfinite(s.fault_distance_m) || s.fault_distance_m < 0.0 || s.fault_distance_m > s.cable_length_m) {
      why << "fault distance must lie on the cable, 0 to " << s.cable_length_m << " m (got " << s.fault_distance_m
          << ")";
      return why.str();
    }
  }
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

}  // namespace phylab::sim
