/*
 * Maps the PHY's power mode to and from two registers: decoding combines PHYSCR's power-saving
 * field with BMCR's power-down bit. read_power_mode and set_power_mode both read PHYSCR and then
 * BMCR into the register image first. set_power_mode then edits those entries and writes PHYSCR
 * before BMCR, so each write keeps the other bits that were just read.
 */
#include "pages/power_modes.h"

#include "pages/register_working_copy.h"
#include "phy/register_addresses.h"

namespace phylab {

namespace {

// PHYSCR bits 14:12 written for each mode.
const char* const kWrittenCodes[kPowerModeCount] = {"000", "000", "110", "111"};

}  // namespace

PowerMode decode_power_mode(uint16_t physcr, uint16_t bmcr) {
  // Shifts the masked field down to 0..7; e.g. physcr 0x6000, with the field at bits 14:12, gives
  // 0b110.
  const unsigned code = (physcr & regs::kPhyscrPowerSaving) >> regs::low_bit(regs::kPhyscrPowerSaving);
  // BMCR power-down wins over any PHYSCR code, so code 0b110 with the power-down bit set still
  // decodes as Ieee.
  if ((bmcr & regs::kBmcrPowerDown) != 0 || code == 0b101) return PowerMode::Ieee;
  if (code == 0b110) return PowerMode::ActiveSleep;
  if (code == 0b111) return PowerMode::PassiveSleep;
  return PowerMode::Normal;
}

const char* power_mode_label(PowerMode mode) {
  switch (mode) {
    case PowerMode::Ieee:
      return "IEEE";
    case PowerMode::ActiveSleep:
      return "Active sleep";
    case PowerMode::PassiveSleep:
      return "Passive sleep";
    case PowerMode::Normal:
      break;
  }
  return "Normal";
}

const char* power_mode_key(PowerMode mode) {
  switch (mode) {
    case PowerMode::Ieee:
      return "ieee";
    case PowerMode::ActiveSleep:
      return "active_sleep";
    case PowerMode::PassiveSleep:
      return "passive_sleep";
    case PowerMode::Normal:
      break;
  }
  return "normal";
}

PowerModeReading read_power_mode(RegisterAccess& phy, RegisterImage& image) {
  PowerModeReading reading;
  const auto physcr = read_working_copy(phy, image, regs::kPhyscr);
  const auto bmcr = read_working_copy(phy, image, regs::kBmcr);
  if (!physcr || !bmcr) return reading;
  reading.ok = true;
  reading.mode = decode_power_mode(*physcr, *bmcr);
  return reading;
}

int32_t set_power_mode(RegisterAccess& phy, RegisterImage& image, PowerMode mode) {
  if (!read_working_copy(phy, image, regs::kPhyscr) || !read_working_copy(phy, image, regs::kBmcr)) return -1;
  // The enum's value indexes kWrittenCodes, so the order Normal, Ieee, ActiveSleep, PassiveSleep
  // must match the table; Ieee writes 000 there and relies on BMCR alone.
  const int option = static_cast<int>(mode);

  set_entry_field(image, regs::kPhyscr, regs::high_bit(regs::kPhyscrPowerSaving), kWrittenCodes[option]);
  const int32_t physcr_result = write_working_copy(phy, image, regs::kPhyscr);

  // Every mode other than Ieee clears the power-down bit, so leaving IEEE takes this write.
  set_entry_bit(image, regs::kBmcr, regs::low_bit(regs::kBmcrPowerDown), mode == PowerMode::Ieee);
  const int32_t bmcr_result = write_working_copy(phy, image, regs::kBmcr);

  // Both writes are attempted even when the first one fails; either failure gives -1.
  return physcr_result == 0 && bmcr_result == 0 ? 0 : -1;
}

}  // namespace phylab
