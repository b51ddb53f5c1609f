// A PHY model on a hand-driven clock, reached the way the program reaches it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "sim/common/sim_clock.h"
#include "phy/register_addresses.h"
#include "sim/phy/phy_model.h"

namespace phylab::sim::testing {

struct PhyBench {
  ManualSimClock clock;
  PhyModel phy{clock};

  uint16_t rd(unsigned reg) { return phy.read(reg); }
  void wr(unsigned reg, uint16_t value) { phy.write(reg, value); }

  // The indirect route: REGCR 0x001F, ADDAR address, REGCR 0x401F, data.
  uint16_t ext_rd(uint16_t address) {
    select(address);
    return phy.read(regs::kAddar);
  }
  void ext_wr(uint16_t address, uint16_t value) {
    select(address);
    phy.write(regs::kAddar, value);
  }
  void select(uint16_t address) {
    phy.write(regs::kRegcr, regs::kRegcrAddressFunction);
    phy.write(regs::kAddar, address);
    phy.write(regs::kRegcr, regs::kRegcrDataFunction);
  }

  void wait(uint64_t ms) { clock.advance(ms); }

  // Waits in 10 ms steps, as a poll would, until `bit` of `read()` is set;
  // false when `limit_ms` runs out first.
  template <class Read>
  bool poll(Read read, uint16_t bit, uint64_t limit_ms) {
    for (uint64_t waited = 0; waited <= limit_ms; waited += 10) {
      if (read() & bit) return true;
      clock.advance(10);
    }
    return false;
  }

  void use(const PhyScenario& s) {
    std::string why;
    ASSERT_TRUE(phy.set_scenario(s, &why)) << why;
  }

  bool link_now() {
    rd(regs::kBmsr);  // let a latched drop go
    return (rd(regs::kBmsr) & regs::kBmsrLink) != 0;
  }
};

inline PhyScenario no_partner(double metres = 30.0) {
  PhyScenario s;
  s.cable_length_m = metres;
  s.partner.present = false;
  return s;
}

}  // namespace phylab::sim::testing
