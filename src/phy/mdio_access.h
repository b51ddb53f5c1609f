// PHY register access through the board FPGA's MDIO master (module
// ReadWriteFunc_c, board path).  A transaction is a command word written to
// FPGA register 3, for a read the result collected from register 2, then 0
// written to register 3.  Addresses from 31 up go through REGCR/ADDAR.
#pragma once

#include <cstdint>

#include "link/fpga_access.h"
#include "phy/phy_selections.h"
#include "phy/register_read.h"

namespace phylab {

// The board path reaches register 31 and up through REGCR / ADDAR.
inline constexpr uint32_t kFirstIndirectBoardRegister = 31;

class MdioAccess {
 public:
  // Sets the FPGA's restart probe to look for a PHY's BMSR after reset.
  explicit MdioAccess(FpgaAccess& fpga);

  // FPGA register 2 after the read, unmasked.  Addresses above 0xFFFF do not
  // fit ADDAR: nothing is sent and the read gives 0, the write false.
  int32_t read_phy_register(uint32_t reg, int16_t core, int16_t selector);
  // The same read as a register value: ok only when every frame of the
  // transaction went out and FPGA register 2 came back in full; the value is
  // its low 16 bits.
  RegisterRead read_phy(uint32_t reg, int16_t core, int16_t selector);
  // Writes the low 16 bits; true once sent (link failures are handled below).
  bool write_phy_register(uint32_t reg, int64_t value, int16_t core, int16_t selector);

  // PHY address of a core: DUT for core 0, TS for core 1, with selector 0 or
  // 1; any other pair gives 0.
  uint32_t phy_address(int16_t core, int16_t selector) const;

  // The cores' PHY addresses on the board's MDIO bus (both 0 on this board).
  uint32_t dut_phy_address = 0;
  uint32_t ts_phy_address = 0;

 private:
  // REGCR <- 0x001F, ADDAR <- reg, REGCR <- 0x401F: the next ADDAR access
  // reaches register `reg`.
  // False when one of its frames could not be sent.
  bool indirect_setup(uint32_t reg, uint32_t phy);
  bool mdio_write(uint32_t reg_field, uint16_t data, uint32_t phy);
  FpgaRegisterRead read_raw(uint32_t reg, int16_t core, int16_t selector);

  FpgaAccess& fpga_;
};

}  // namespace phylab
