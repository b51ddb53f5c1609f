#include "pages/summary_page.h"

#include <optional>

#include "phy/register_addresses.h"

namespace phylab {

namespace {

bool has(uint16_t value, uint16_t mask) { return (value & mask) != 0; }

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
  if (has(abilities, regs::kAnar100Full)) return {"100Mbps", "Full Duplex", kSummaryGoodColour};
  if (has(abilities, regs::kAnar100Half)) return {"100Mbps", "Half Duplex", kSummaryGoodColour};
  if (has(abilities, regs::kAnar10Full)) return {"10Mbps", "Full Duplex", kSummaryGoodColour};
  if (has(abilities, regs::kAnar10Half)) return {"10Mbps", "Half Duplex", kSummaryGoodColour};
  return {"Speed not Advertised", "Duplex not Advertised", kSummaryBadColour};
}

SummaryView refresh_summary(RegisterAccess& phy) {
  const auto bmsr = read(phy, regs::kBmsr);
  const auto physts = read(phy, regs::kPhysts);
  const auto rcsr = read(phy, regs::kRcsr);
  const auto anar = read(phy, regs::kAnar);
  const auto anlpar = read(phy, regs::kAnlpar);
  const auto phycr = read(phy, regs::kPhycr);

  SummaryView view;
  // The speed row shares the link's colour: a speed without a link is only
  // what the PHY would run at.
  uint32_t link_colour = kSummaryBadColour;
  if (bmsr) {
    const bool up = has(*bmsr, regs::kBmsrLink);
    link_colour = up ? kSummaryGoodColour : kSummaryBadColour;
    view.link_summary = label(up ? "Up" : "Down", link_colour);
  } else {
    view.link_summary = no_value();
  }

  if (physts) {
    view.speed_summary = label(has(*physts, regs::kPhystsSpeed10) ? "10Mbps" : "100Mbps", link_colour);
    view.duplex_summary = label(has(*physts, regs::kPhystsFullDuplex) ? "Full" : "Half", kSummaryGoodColour);
    view.cable_swap_summary = label(has(*physts, regs::kPhystsMdix) ? "MDI-X" : "MDI", kSummaryGoodColour);
  } else {
    view.speed_summary = view.duplex_summary = view.cable_swap_summary = no_value();
  }

  view.MII_interface = rcsr ? label(has(*rcsr, regs::kRcsrRmiiMode) ? "RMII" : "MII", kSummaryGoodColour) : no_value();

  fill_advertisement(anar, view.speed_advert, view.duplex_advert);
  fill_advertisement(anlpar, view.partner_speed_advert, view.partner_duplex_advert);

  // The whole 5-bit address: bits 3..0 alone would show 5 for a PHY at 21.
  view.phy_id = phycr ? SummaryLabel{std::to_string(regs::phy_address_of(*phycr)), kSummaryPhyIdColour} : no_value();
  return view;
}

}  // namespace phylab
