// The BIST: the PRBS checker's error count, the bursts that hit it, and
// when the generator runs and its stream comes back.
#include "sim/phy/phy_register_map.h"

#include <algorithm>
#include <cmath>

namespace phylab::sim {

using namespace phy_registers;

void PhyModel::accumulate_errors(uint64_t until) {
  if (until <= now_ || !prbs_locked_) return;
  const unsigned len = packet_length();
  const unsigned gap = regs_[kBicsr1] & 0xFF;
  const double bytes = bytes_per_ms(data_speed()) * static_cast<double>(until - now_) * len / (len + gap);
  error_carry_ += bytes * scenario_.prbs_errors_per_million_bytes / 1e6;
  const double whole = std::floor(error_carry_);
  error_carry_ -= whole;
  count_errors(whole);
}

void PhyModel::count_errors(double whole) {
  if (whole <= 0.0) return;
  if (regs_[kBiscr] & kBiscrCountMode) {
    // Continuous count: the 8-bit counter wraps.
    bist_errors_ = static_cast<unsigned>((bist_errors_ + static_cast<uint64_t>(std::fmod(whole, 256.0))) & 0xFF);
  } else {
    // Single count: it stops at its top.
    bist_errors_ = static_cast<unsigned>(std::min(255.0, bist_errors_ + whole));
  }
}

bool PhyModel::generating() const {
  if (powered_down()) return false;
  const uint16_t biscr = regs_[kBiscr];
  return ((biscr & kBiscrGenerate) && (biscr & kBiscrPrbsPackets)) || single_packet_;
}

bool PhyModel::prbs_path() const {
  const uint16_t biscr = regs_[kBiscr];
  if (!(biscr & kBiscrGenerate) || !(biscr & kBiscrPrbsPackets) || packet_length() == 0 || powered_down())
    return false;
  if (scenario_.prbs_errors_per_million_bytes >= kPrbsMaxLockablePerMillion) return false;
  if (innermost_loop() != Loop::none) return loop_returns();
  return line_up_ && scenario_.partner.echo && !(biscr & kBiscrReverse);
}

unsigned PhyModel::packet_length() const { return regs_[kBicsr2] & 0x7FF; }

// A burst of byte errors hits the checked stream; a long one knocks the
// checker out of lock until it finds the sequence again.
void PhyModel::prbs_burst() {
  prbs_burst_pending_ = false;
  if (!prbs_locked_) return;
  count_errors(scenario_.prbs_burst_errors);
  if (scenario_.prbs_burst_errors >= kPrbsSyncLossBurst) {
    prbs_locked_ = false;
    prbs_sync_loss_ = true;
    prbs_lock_pending_ = true;
    prbs_lock_at_ = now_ + phy_timing::kPrbsLockMs;
    return;
  }
  prbs_burst_pending_ = true;
  prbs_burst_at_ = now_ + scenario_.prbs_burst_every_ms;
}

}  // namespace phylab::sim
