/*
 * Runs PHY register transactions through the FPGA's MDIO command register. mdio_command_word packs
 * each transaction into one word, which is written to the command register and then followed by a
 * 0. A read collects the data register between those two writes. Registers from
 * kFirstIndirectBoardRegister up are first selected through REGCR and ADDAR by indirect_setup, and
 * the transaction then targets ADDAR instead.
 */
#include "phy/ReadWriteFunc_c_mdio.h"

namespace phylab {

namespace {
constexpr uint32_t kRegcrField = 13;
constexpr uint32_t kAddarField = 14;
// ADDAR is 16 bits wide; a larger address would spill into the command word's
// register, opcode and PHY address fields and reach some other register.
constexpr uint32_t kLastBoardRegister = 0xFFFF;
}  // namespace

// The fields are added, not ORed, so they must not overlap: data in bits 15..0, register from bit
// 16, bit 24 for a write or bit 25 for a read, and PHY address from bit 27. Reading register 1 of
// PHY 0 gives 0x2010000, and writing 0x001F to field 13 gives 0x10D001F.
int64_t mdio_command_word(uint32_t reg_field, bool write, uint16_t data, uint32_t phy_address) {
  return int64_t{data} + int64_t{reg_field} * (int64_t{1} << 16) + (write ? (int64_t{1} << 24) : (int64_t{1} << 25)) +
         int64_t{phy_address} * (int64_t{1} << 27);
}

uint32_t MdioAccess::phy_address(int16_t core, int16_t selector) const {
  if (selector != 0 && selector != 1) return 0;
  if (core == kCoreDut) return dut_phy_address;
  if (core == kCoreTs) return ts_phy_address;
  return 0;
}

void MdioAccess::mdio_write(uint32_t reg_field, uint16_t data, uint32_t phy) {
  fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(reg_field, true, data, phy));
  fpga_.write_fpga_register(kFpgaMdioCommand, 0);
}

void MdioAccess::indirect_setup(uint32_t reg, uint32_t phy) {
  mdio_write(kRegcrField, 0x001F, phy);
  // The address travels in the 16-bit data field.
  fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(kAddarField, true, 0, phy) + reg);
  fpga_.write_fpga_register(kFpgaMdioCommand, 0);
  mdio_write(kRegcrField, 0x401F, phy);
}

int32_t MdioAccess::read_phy_register(uint32_t reg, int16_t core, int16_t selector) {
  if (reg > kLastBoardRegister) return 0;
  const uint32_t phy = phy_address(core, selector);
  uint32_t field = reg;
  if (reg >= kFirstIndirectBoardRegister) {
    indirect_setup(reg, phy);
    field = kAddarField;
  }
  fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(field, false, 0, phy));
  // The data register is read while the read command is still in the command register; the 0
  // written next ends the transaction.
  const int32_t result = fpga_.read_fpga_register(kFpgaMdioData);
  fpga_.write_fpga_register(kFpgaMdioCommand, 0);
  return result;
}

bool MdioAccess::write_phy_register(uint32_t reg, int64_t value, int16_t core, int16_t selector) {
  if (reg > kLastBoardRegister) return false;
  const uint32_t phy = phy_address(core, selector);
  const uint16_t data = static_cast<uint16_t>(value & 0xFFFF);
  uint32_t field = reg;
  if (reg >= kFirstIndirectBoardRegister) {
    indirect_setup(reg, phy);
    field = kAddarField;
  }
  mdio_write(field, data, phy);
  return true;
}

}  // namespace phylab
