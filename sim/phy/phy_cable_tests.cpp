// The cable diagnostics: TDR and the cable-length engine, started by their
// registers and finished by the clock.
#include "sim/phy/phy_register_map.h"

#include <algorithm>
#include <random>

namespace phylab::sim {

using namespace phy_registers;

double PhyModel::normal() { return std::normal_distribution<double>(0.0, 1.0)(rng_); }

void PhyModel::start_tdr() {
  if (tdr_running_) return;
  tdr_done_ = tdr_fail_ = false;
  tdr_results_ = {};
  if (powered_down()) {
    // The pulse generator has no power: the test ends at once and fails.
    tdr_done_ = tdr_fail_ = true;
    return;
  }
  unsigned pulses = 1;
  if (const auto it = ext_.find(kExtTdrAveraging); it != ext_.end()) pulses = std::max(1u, (it->second >> 8) & 0xFu);
  tdr_pulses_ = pulses;
  tdr_running_ = true;
  tdr_done_at_ = now_ + phy_timing::kTdrBaseMs + pulses * phy_timing::kTdrPerPulseMs;
}

void PhyModel::start_alcd() {
  alcd_done_ = false;
  alcd_figures_ = {};
  // Without a 100 Mb/s signal to measure the engine never finishes.
  alcd_running_ = line_up_ && line_.speed == 100 && !powered_down();
  alcd_done_at_ = now_ + phy_timing::kAlcdMs;
}

}  // namespace phylab::sim
