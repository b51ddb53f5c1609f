#include "pages/summary_page.h"

#include <optional>

namespace phylab {

namespace {

bool bit(uint16_t value, int n) { return (value >> n) & 1u; }

std::optional<uint16_t> read(RegisterAccess& phy, int address) {
  const RegisterRead read = phy.read(static_cast<uint16_t>(address));
  if (!read.ok) return std::nullopt;
  return read.value;
}

SummaryLabel label(const char* text, uint32_t colour) { return SummaryLabel{text, colour}; }

SummaryLabel no_value() { return label(kSummaryNoValueText, kSummaryBadColour); }

void fill_advertisement(const std::optional<uint16_t>& value, SummaryLabel& speed, SummaryLabel& duplex) {
  if (!value) {
    speed = duplex = no_value();
    return;
  }
  const AdvertisementText text = advertisement_text(*value);
  speed = label(text.speed, text.colour);
  duplex = label(text.duplex, text.colour);
}

}  // namespace

AdvertisementText advertisement_text(uint16_t abilities) {
  if (bit(abilities, 8)) return {"100Mbps", "Full Duplex", kSummaryGoodColour};
  if (bit(abilities, 7)) return {"100Mbps", "Half Duplex", kSummaryGoodColour};
  if (bit(abilities, 6)) return {"10Mbps", "Full Duplex", kSummaryGoodColour};
  if (bit(abilities, 5)) return {"10Mbps", "Half Duplex", kSummaryGoodColour};
  return {"Speed not Advertised", "Duplex not Advertised", kSummaryBadColour};
}

SummaryView refresh_summary(RegisterAccess& phy) {
  const auto bmsr = read(phy, kSummaryBmsr);
  const auto physts = read(phy, kSummaryPhysts);
  const auto rcsr = read(phy, kSummaryRcsr);
  const auto anar = read(phy, kSummaryAnar);
  const auto anlpar = read(phy, kSummaryAnlpar);
  const auto phycr = read(phy, kSummaryPhycr);

  SummaryView view;
  // The speed row shares the link's colour: a speed without a link is only
  // what the PHY would run at.
  uint32_t link_colour = kSummaryBadColour;
  if (bmsr) {
    const bool up = bit(*bmsr, 2);
    link_colour = up ? kSummaryGoodColour : kSummaryBadColour;
    view.link_summary = label(up ? "Up" : "Down", link_colour);
  } else {
    view.link_summary = no_value();
  }

  if (physts) {
    view.speed_summary = label(bit(*physts, 1) ? "10Mbps" : "100Mbps", link_colour);
    view.duplex_summary = label(bit(*physts, 2) ? "Full" : "Half", kSummaryGoodColour);
    view.cable_swap_summary = label(bit(*physts, 14) ? "MDI-X" : "MDI", kSummaryGoodColour);
  } else {
    view.speed_summary = view.duplex_summary = view.cable_swap_summary = no_value();
  }

  view.MII_interface = rcsr ? label(bit(*rcsr, 5) ? "RMII" : "MII", kSummaryGoodColour) : no_value();

  fill_advertisement(anar, view.speed_advert, view.duplex_advert);
  fill_advertisement(anlpar, view.partner_speed_advert, view.partner_duplex_advert);

  view.phy_id = phycr ? SummaryLabel{std::to_string(*phycr & 0xFu), kSummaryPhyIdColour} : no_value();
  return view;
}

}  // namespace phylab
