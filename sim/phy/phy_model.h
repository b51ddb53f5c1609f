// The simulated PHY: one instance per core, shared by the board's MDIO master
// and the chassis port card.  All members are safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>

#include "common/sim_clock.h"

namespace phylab::sim {

class PhyModel {
 public:
  explicit PhyModel(const SimClock& clock);

  // MDIO access to a direct register (0..31); REGCR/ADDAR reach the
  // extended registers as on the real part.
  uint16_t read(unsigned reg);
  void write(unsigned reg, uint16_t value);

  // What the chassis' packet generator follows.
  struct LineState {
    bool link_up = false;
    int speed_mbps = 0;
    bool full_duplex = false;
    bool traffic_returns = false;  // a loopback mode that sends transmitted frames back
  };
  LineState line_state();

 private:
  const SimClock& clock_;
  std::mutex mutex_;
  std::array<uint16_t, 32> regs_{};
  std::array<uint16_t, 0x10000> ext_{};
};

}  // namespace phylab::sim
