// The Summary page without its widgets (module TAB_Summary): the state of
// the PHY at a glance, decoded from six register reads.  The page only
// reads; it never writes.
#pragma once

#include <cstdint>
#include <string>

#include "registers/register_access.h"

namespace phylab {

// Colours (0xRRGGBB).
inline constexpr uint32_t kSummaryGoodColour = 0x00FF00;
inline constexpr uint32_t kSummaryBadColour = 0xFF8080;
inline constexpr uint32_t kSummaryPhyIdColour = 0xC0FFC0;
// Every value label's colour before the first refresh, and phy_id's.
inline constexpr uint32_t kSummaryValueColour = 0xFFC080;
inline constexpr uint32_t kSummaryPhyIdInitialColour = 0xE0E0E0;
// The text of a value the PHY could not be read for (and phy_id's first text).
inline constexpr const char* kSummaryNoValueText = "N/A";


struct SummaryLabel {
  std::string text;
  uint32_t colour = kSummaryValueColour;  // background, 0xRRGGBB
};

// The ten value labels a refresh owns (power_mode is read_power_mode's).
struct SummaryView {
  SummaryLabel link_summary;
  SummaryLabel speed_summary;
  SummaryLabel duplex_summary;
  SummaryLabel cable_swap_summary;
  SummaryLabel MII_interface;
  SummaryLabel speed_advert;
  SummaryLabel duplex_advert;
  SummaryLabel partner_speed_advert;
  SummaryLabel partner_duplex_advert;
  SummaryLabel phy_id;
};

// The two advertisement labels for an ANAR or ANLPAR value: the highest of
// bits 8..5 that is set names speed and duplex.
struct AdvertisementText {
  const char* speed;
  const char* duplex;
  uint32_t colour;
};
AdvertisementText advertisement_text(uint16_t abilities);

// Reads BMSR, PHYSTS, RCSR, ANAR, ANLPAR and PHYCR and decodes them.  A read
// that fails (-1; none of these registers can hold 0xFFFF) turns the labels
// that register decides into kSummaryNoValueText on the bad colour.
SummaryView refresh_summary(RegisterAccess& phy);

}  // namespace phylab
