// The board's MDIO bus: the DUT core at PHY address 0, the TS core at 1.
// Nothing answers at any other address (reads 0xFFFF, writes vanish).
// The chassis reaches the DUT over a bus of its own (CardMiiBus).
#pragma once

#include "sim/common/mdio_bus.h"
#include "sim/phy/phy_model.h"

namespace phylab::sim {

class BenchMdioBus final : public MdioBus {
 public:
  static constexpr unsigned kDutAddress = 0;
  static constexpr unsigned kTsAddress = 1;

  BenchMdioBus(PhyModel& dut, PhyModel& ts) : dut_(dut), ts_(ts) {}

  uint16_t mdio_read(unsigned phy_address, unsigned reg) override {
    PhyModel* phy = at(phy_address);
    return phy && reg < 32 ? phy->read(reg) : 0xFFFF;
  }
  void mdio_write(unsigned phy_address, unsigned reg, uint16_t value) override {
    if (PhyModel* phy = at(phy_address); phy && reg < 32) phy->write(reg, value);
  }

 private:
  PhyModel* at(unsigned phy_address) {
    if (phy_address == kDutAddress) return &dut_;
    if (phy_address == kTsAddress) return &ts_;
    return nullptr;
  }

  PhyModel& dut_;
  PhyModel& ts_;
};

// The chassis card's MII bus: cabled to the DUT alone, which answers at the
// address it is strapped to (the chassis model reaches only that address).
class CardMiiBus final : public MdioBus {
 public:
  explicit CardMiiBus(PhyModel& dut) : dut_(dut) {}

  uint16_t mdio_read(unsigned, unsigned reg) override { return reg < 32 ? dut_.read(reg) : 0xFFFF; }
  void mdio_write(unsigned, unsigned reg, uint16_t value) override {
    if (reg < 32) dut_.write(reg, value);
  }

 private:
  PhyModel& dut_;
};

}  // namespace phylab::sim
