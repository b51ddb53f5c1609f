#include "phy/phy_model.h"

namespace phylab::sim {

PhyModel::PhyModel(const SimClock& clock) : clock_(clock) {
  regs_[0] = 0x3100;
  regs_[1] = 0x7949;
  regs_[2] = 0x2000;
  regs_[3] = 0x5C90;
  regs_[4] = 0x01E1;
}

uint16_t PhyModel::read(unsigned reg) {
  std::lock_guard lock(mutex_);
  if (reg >= 32) return 0xFFFF;
  if (reg == 14 && (regs_[13] & 0xC000) == 0x4000) return ext_[regs_[14]];
  return regs_[reg];
}

void PhyModel::write(unsigned reg, uint16_t value) {
  std::lock_guard lock(mutex_);
  if (reg >= 32) return;
  if (reg == 14 && (regs_[13] & 0xC000) == 0x4000) {
    ext_[regs_[14]] = value;
    return;
  }
  regs_[reg] = value;
}

PhyModel::LineState PhyModel::line_state() {
  std::lock_guard lock(mutex_);
  return {};
}

}  // namespace phylab::sim
