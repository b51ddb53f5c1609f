/*
 * Gives board-path PHY register access over the FPGA's MDIO command and data registers, and tracks
 * whether each frame went out. Each private step returns that outcome, and read_raw folds the
 * outcomes into the FPGA read's ok flag. read_phy can therefore refuse a value from an incomplete
 * transaction, while read_phy_register keeps the raw value whatever the outcome.
 */
#include "phy/mdio_access.h"

#include "phy/register_addresses.h"

namespace phylab {

namespace {
constexpr uint32_t kRegcrField = regs::kRegcr;
constexpr uint32_t kAddarField = regs::kAddar;
// ADDAR is 16 bits wide; a larger address would spill into the command word's
// register, opcode and PHY address fields and reach some other register.
constexpr uint32_t kLastBoardRegister = 0xFFFF;
}  // namespace

MdioAccess::MdioAccess(FpgaAccess& fpga) : fpga_(fpga) { fpga_.set_restart_probe(regs::kBmsr, regs::kBmsrAtReset); }

uint32_t MdioAccess::phy_address(int16_t core, int16_t selector) const {
  if (selector != 0 && selector != 1) return 0;
  if (core == kCoreDut) return dut_phy_address;
  if (core == kCoreTs) return ts_phy_address;
  return 0;
}

bool MdioAccess::mdio_write(uint32_t reg_field, uint16_t data, uint32_t phy) {
  const bool sent = fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(reg_field, true, data, phy));
  // The clearing write is evaluated first, so it runs even when the command frame failed and
  // register 3 ends at 0 either way. indirect_setup keeps the same order.
  return fpga_.write_fpga_register(kFpgaMdioCommand, 0) && sent;
}

bool MdioAccess::indirect_setup(uint32_t reg, uint32_t phy) {
  bool sent = mdio_write(kRegcrField, regs::kRegcrAddressFunction, phy);
  // The address travels in the 16-bit data field.
  sent = fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(kAddarField, true, 0, phy) + reg) && sent;
  sent = fpga_.write_fpga_register(kFpgaMdioCommand, 0) && sent;
  return mdio_write(kRegcrField, regs::kRegcrDataFunction, phy) && sent;
}

FpgaRegisterRead MdioAccess::read_raw(uint32_t reg, int16_t core, int16_t selector) {
  // An address wider than ADDAR returns a default-constructed read and sends nothing.
  if (reg > kLastBoardRegister) return {};
  const uint32_t phy = phy_address(core, selector);
  uint32_t field = reg;
  bool sent = true;
  if (reg >= kFirstIndirectBoardRegister) {
    sent = indirect_setup(reg, phy);
    field = kAddarField;
  }
  sent = fpga_.write_fpga_register(kFpgaMdioCommand, mdio_command_word(field, false, 0, phy)) && sent;
  FpgaRegisterRead result = fpga_.read_fpga(kFpgaMdioData);
  fpga_.write_fpga_register(kFpgaMdioCommand, 0);
  // A command word that never went out leaves register 2 holding some
  // earlier transaction's data.
  result.ok = result.ok && sent;
  return result;
}

int32_t MdioAccess::read_phy_register(uint32_t reg, int16_t core, int16_t selector) {
  return read_raw(reg, core, selector).value;
}

RegisterRead MdioAccess::read_phy(uint32_t reg, int16_t core, int16_t selector) {
  const FpgaRegisterRead raw = read_raw(reg, core, selector);
  if (!raw.ok) return {};
  // Register 2 can hold more than 16 bits, and only the low half is the PHY's value, so 0x12345678
  // reads as 0x5678.
  return {true, static_cast<uint16_t>(static_cast<uint32_t>(raw.value) & 0xFFFFu)};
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
