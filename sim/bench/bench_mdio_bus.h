// The board's MDIO bus: the DUT core at PHY address 0, the TS core at 1.
// Nothing answers at any other address (reads 0xFFFF, writes vanish).
#pragma once

#include "common/mdio_bus.h"
#include "phy/phy_model.h"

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

}  // namespace phylab::sim
