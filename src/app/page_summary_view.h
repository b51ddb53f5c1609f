// What the Summary page's value labels show for a Summary reading: their
// texts and background colours.  Plain data, so it is checked without
// widgets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "pages/link_status.h"
#include "pages/power_modes.h"
#include "pages/summary_page.h"

namespace phylab::app {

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

// The ten value labels a refresh owns (power_mode is summary_power_label's).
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

// The two advertisement labels for the best mode an ANAR or ANLPAR value
// holds (none: nothing advertised).
struct AdvertisementText {
  const char* speed;
  const char* duplex;
  uint32_t colour;
};
AdvertisementText advertisement_text(const std::optional<LinkMode>& best);

// A value that could not be read shows kSummaryNoValueText on the bad colour.
SummaryView summary_view(const SummaryReading& reading);

// The power_mode label: the mode's name, green for normal operation, light
// red for every saving mode and for a mode that could not be read.
SummaryLabel summary_power_label(const PowerModeReading& reading);

}  // namespace phylab::app
