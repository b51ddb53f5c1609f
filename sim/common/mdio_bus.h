// The management bus as the bench's masters (the board FPGA and the chassis
// port card) see it: PHYs by address, registers 0..31.
#pragma once

#include <cstdint>

namespace phylab::sim {

class MdioBus {
 public:
  virtual ~MdioBus() = default;
  // An address with no PHY reads 0xFFFF (the bus is pulled up) and ignores writes.
  virtual uint16_t mdio_read(unsigned phy_address, unsigned reg) = 0;
  virtual void mdio_write(unsigned phy_address, unsigned reg, uint16_t value) = 0;
};

}  // namespace phylab::sim
