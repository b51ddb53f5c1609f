/*
 * Reads back and writes the PHY's link settings through register image working copies.
 * read_back_settings reads PHYCR, ANAR, BMCR and RCSR, and leaves a setting as none when the
 * register deciding it failed. update_settings reads each register of a chosen group just before
 * editing and writing it, in the order cable pairs, link, interface. A failed read returns early,
 * while a failed write only sets the result to -1. hardware_reset writes two reset values without
 * reading first.
 */
#include "pages/settings_page.h"

#include "pages/register_working_copy.h"
#include "phy/register_addresses.h"

namespace phylab {

namespace {

bool has(uint16_t value, uint16_t mask) { return (value & mask) != 0; }
// Bit number of a one-bit mask, or of a field's highest bit.
constexpr int at(uint16_t mask) { return regs::high_bit(mask); }

// ANAR bits 8..5 for a speed and duplex: everything up to the choice.
const char* advertisement_pattern(bool speed100, bool full) {
  // Advertises every ability up to the choice; e.g. 100 Mb/s half duplex gives 0101, that is 100
  // half and 10 half but neither full-duplex ability.
  if (speed100) return full ? "1111" : "0101";
  return full ? "0011" : "0001";
}

}  // namespace

PhySettings read_back_settings(RegisterAccess& phy, RegisterImage& image) {
  PhySettings settings;

  if (const auto phycr = read_working_copy(phy, image, regs::kPhycr)) {
    if (has(*phycr, regs::kPhycrAutoMdix)) {
      settings.cable = CablePairs::automatic;
    } else {
      settings.cable = has(*phycr, regs::kPhycrForceMdix) ? CablePairs::mdix : CablePairs::mdi;
    }
  }

  // Both registers are read before either is used, since the answer comes from ANAR when
  // negotiating and from BMCR when forced.
  const auto anar = read_working_copy(phy, image, regs::kAnar);
  const auto bmcr = read_working_copy(phy, image, regs::kBmcr);
  if (bmcr) {
    if (has(*bmcr, regs::kBmcrAnEnable)) {
      settings.autoneg = true;
      // Negotiating: the best advertised ability.
      if (anar) {
        // Any 100 Mb/s ability gives 100; e.g. ANAR abilities 0101 decode as 100 Mb/s, half
        // duplex.
        settings.speed_mbps = has(*anar, regs::kAnar100Full | regs::kAnar100Half) ? 100 : 10;
        settings.full_duplex = has(*anar, regs::kAnar100Full | regs::kAnar10Full);
      }
    } else {
      settings.autoneg = false;
      settings.speed_mbps = has(*bmcr, regs::kBmcrSpeed100) ? 100 : 10;
      settings.full_duplex = has(*bmcr, regs::kBmcrFullDuplex);
    }
  }

  if (const auto rcsr = read_working_copy(phy, image, regs::kRcsr)) {
    settings.rmii = has(*rcsr, regs::kRcsrRmiiMode);
  }
  return settings;
}

namespace {

// The link group: ANAR (negotiating only) and BMCR.  False when a read
// failed, before anything is written from it.
template <typename Write>
bool update_link(RegisterAccess& phy, RegisterImage& image, const PhySettings& settings, Write& write) {
  // ANAR is read even for a forced link, so a failed ANAR read stops the update before BMCR is
  // touched.
  if (!read_working_copy(phy, image, regs::kAnar)) return false;
  const bool speed100 = settings.speed_mbps == 100;
  const bool full = settings.full_duplex.value_or(false);

  // An unset autoneg matches neither branch, so the group writes nothing and still returns true.
  if (settings.autoneg == true) {
    set_entry_field(image, regs::kAnar, at(regs::kAnarAbilities), advertisement_pattern(speed100, full));
    write(regs::kAnar);
    if (!read_working_copy(phy, image, regs::kBmcr)) return false;
    set_entry_bit(image, regs::kBmcr, at(regs::kBmcrAnEnable), true);
    set_entry_bit(image, regs::kBmcr, at(regs::kBmcrRestartAn), true);
    write(regs::kBmcr);
  } else if (settings.autoneg == false) {
    if (!read_working_copy(phy, image, regs::kBmcr)) return false;
    // Speed, and auto-negotiation off.
    set_entry_field(image, regs::kBmcr, at(regs::kBmcrSpeed100), speed100 ? "10" : "00");
    set_entry_bit(image, regs::kBmcr, at(regs::kBmcrFullDuplex), full);
    write(regs::kBmcr);
  }
  return true;
}

}  // namespace

int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const PhySettings& settings) {
  return update_settings(phy, image, settings, SettingsGroups{});
}

int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const PhySettings& settings,
                        const SettingsGroups& groups) {
  int32_t result = 0;
  // Collects write failures into result without stopping, unlike failed reads, which return at
  // once.
  auto write = [&](int address) {
    if (write_working_copy(phy, image, address) != 0) result = -1;
  };

  // Cable pairs.
  if (groups.cable) {
    if (!read_working_copy(phy, image, regs::kPhycr)) return -1;
    // A cable setting that was not chosen counts as MDI.
    switch (settings.cable.value_or(CablePairs::mdi)) {
      case CablePairs::automatic:
        set_entry_bit(image, regs::kPhycr, at(regs::kPhycrAutoMdix), true);  // Force MDI/X stays as read
        break;
      case CablePairs::mdix:
        // Auto-MDIX is written 0 and the bit below it, force MDIX, is written 1.
        set_entry_field(image, regs::kPhycr, at(regs::kPhycrAutoMdix), "01");
        break;
      case CablePairs::mdi:
        set_entry_field(image, regs::kPhycr, at(regs::kPhycrAutoMdix), "00");
        break;
    }
    write(regs::kPhycr);
  }

  // A failed write in the cable group does not stop the link group.
  if (groups.link && !update_link(phy, image, settings, write)) return -1;

  if (groups.interface) {
    if (!read_working_copy(phy, image, regs::kRcsr)) return -1;
    // An interface that was not chosen counts as RMII.
    set_entry_bit(image, regs::kRcsr, at(regs::kRcsrRmiiMode), settings.rmii.value_or(true));
    write(regs::kRcsr);
  }
  return result;
}

int32_t hardware_reset(RegisterAccess& phy) {
  // Both results are taken before they are combined, so BMCR is written even if the PHYRCR write
  // failed.
  const bool phyrcr = phy.write(regs::kPhyrcr, regs::kPhyrcrSoftwareReset | regs::kPhyrcrSoftwareRestart);
  const bool bmcr = phy.write(regs::kBmcr, regs::kBmcrReset);
  return phyrcr && bmcr ? 0 : -1;
}


}  // namespace phylab
