#include "pages/settings_page.h"

#include "pages/register_working_copy.h"

namespace phylab {

namespace {

// PHYCR
constexpr int kAutoMdixBit = 15;
constexpr int kForceMdixBit = 14;
// ANAR: 100Base-TX FD, 100Base-TX HD, 10Base-T FD, 10Base-T HD
constexpr int kAdvertHighBit = 8;
constexpr int k100FullBit = 8;
constexpr int k100HalfBit = 7;
constexpr int k10FullBit = 6;
// BMCR
constexpr int kSpeedSelectBit = 13;
constexpr int kAutonegEnableBit = 12;
constexpr int kRestartAutonegBit = 9;
constexpr int kDuplexModeBit = 8;
// RCSR
constexpr int kRmiiModeBit = 5;

bool bit(uint16_t value, int n) { return (value >> n) & 1u; }

// ANAR bits 8..5 for a speed and duplex: everything up to the choice.
const char* advertisement_pattern(bool speed100, bool full) {
  if (speed100) return full ? "1111" : "0101";
  return full ? "0011" : "0001";
}

}  // namespace

SettingsOptions read_back_settings(RegisterAccess& phy, RegisterImage& image) {
  SettingsOptions options{-1, -1, -1, -1, -1};

  if (const auto phycr = read_working_copy(phy, image, kSettingsPhycr)) {
    if (bit(*phycr, kAutoMdixBit)) {
      options.cable_crossover = kCableAuto;
    } else {
      options.cable_crossover = bit(*phycr, kForceMdixBit) ? kCableMdix : kCableMdi;
    }
  }

  const auto anar = read_working_copy(phy, image, kSettingsAnar);
  const auto bmcr = read_working_copy(phy, image, kSettingsBmcr);
  if (bmcr) {
    if (bit(*bmcr, kAutonegEnableBit)) {
      options.autoneg = kAutonegOn;
      // Negotiating: the best advertised ability.
      if (anar) {
        options.Speed = bit(*anar, k100FullBit) || bit(*anar, k100HalfBit) ? kSpeed100 : kSpeed10;
        options.Duplex = bit(*anar, k100FullBit) || bit(*anar, k10FullBit) ? kDuplexFull : kDuplexHalf;
      }
    } else {
      options.autoneg = kAutonegForced;
      options.Speed = bit(*bmcr, kSpeedSelectBit) ? kSpeed100 : kSpeed10;
      options.Duplex = bit(*bmcr, kDuplexModeBit) ? kDuplexFull : kDuplexHalf;
    }
  }

  if (const auto rcsr = read_working_copy(phy, image, kSettingsRcsr)) {
    options.MII_RMII = bit(*rcsr, kRmiiModeBit) ? kInterfaceRmii : kInterfaceMii;
  }
  return options;
}

namespace {

// The link group: ANAR (negotiating only) and BMCR.  False when a read
// failed, before anything is written from it.
template <typename Write>
bool update_link(RegisterAccess& phy, RegisterImage& image, const SettingsOptions& options, Write& write) {
  if (!read_working_copy(phy, image, kSettingsAnar)) return false;
  const bool speed100 = options.Speed == kSpeed100;
  const bool full = options.Duplex == kDuplexFull;

  if (options.autoneg == kAutonegOn) {
    set_entry_field(image, kSettingsAnar, kAdvertHighBit, advertisement_pattern(speed100, full));
    write(kSettingsAnar);
    if (!read_working_copy(phy, image, kSettingsBmcr)) return false;
    set_entry_bit(image, kSettingsBmcr, kAutonegEnableBit, true);
    set_entry_bit(image, kSettingsBmcr, kRestartAutonegBit, true);
    write(kSettingsBmcr);
  } else if (options.autoneg == kAutonegForced) {
    if (!read_working_copy(phy, image, kSettingsBmcr)) return false;
    // Speed, and auto-negotiation off.
    set_entry_field(image, kSettingsBmcr, kSpeedSelectBit, speed100 ? "10" : "00");
    set_entry_bit(image, kSettingsBmcr, kDuplexModeBit, full);
    write(kSettingsBmcr);
  }
  return true;
}

}  // namespace

int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const SettingsOptions& options) {
  return update_settings(phy, image, options, SettingsGroups{});
}

int32_t update_settings(RegisterAccess& phy, RegisterImage& image, const SettingsOptions& options,
                        const SettingsGroups& groups) {
  int32_t result = 0;
  auto write = [&](int address) {
    if (write_working_copy(phy, image, address) != 0) result = -1;
  };

  // Cable pairs.
  if (groups.cable) {
    if (!read_working_copy(phy, image, kSettingsPhycr)) return -1;
    switch (options.cable_crossover) {
      case kCableAuto:
        set_entry_bit(image, kSettingsPhycr, kAutoMdixBit, true);  // Force MDI/X stays as read
        break;
      case kCableMdix:
        set_entry_field(image, kSettingsPhycr, kAutoMdixBit, "01");
        break;
      default:
        set_entry_field(image, kSettingsPhycr, kAutoMdixBit, "00");
        break;
    }
    write(kSettingsPhycr);
  }

  if (groups.link && !update_link(phy, image, options, write)) return -1;

  if (groups.interface) {
    if (!read_working_copy(phy, image, kSettingsRcsr)) return -1;
    set_entry_bit(image, kSettingsRcsr, kRmiiModeBit, options.MII_RMII != kInterfaceMii);
    write(kSettingsRcsr);
  }
  return result;
}

int32_t hardware_reset(RegisterAccess& phy) {
  const bool phyrcr = phy.write(kSettingsPhyrcr, 0xC000);
  const bool bmcr = phy.write(kSettingsBmcr, 0x8000);
  return phyrcr && bmcr ? 0 : -1;
}


}  // namespace phylab
