/*
 * Turns a Summary reading into the texts and 0xRRGGBB colours of the Summary page's labels, with
 * no widgets involved. Each field the reading leaves empty becomes "N/A" on the bad colour. Read
 * values get fixed words and, for most fields, the good colour. Each advertisement register yields
 * a speed label and a duplex label for the best mode it holds. The power label is built separately
 * from a power reading.
 */
#include "app/page_summary_view.h"

namespace phylab::app {

namespace {

SummaryLabel no_value() { return SummaryLabel{kSummaryNoValueText, kSummaryBadColour}; }

// show is called only when the value is present.
template <typename T, typename Show>
SummaryLabel shown(const std::optional<T>& value, Show show) {
  return value ? show(*value) : no_value();
}

void fill_advertisement(const std::optional<uint16_t>& value, SummaryLabel& speed, SummaryLabel& duplex) {
  // An unreadable register gives "N/A" on both labels. That is different from a readable register
  // with no mode in it, which gives the "not Advertised" texts.
  if (!value) {
    speed = duplex = no_value();
    return;
  }
  const AdvertisementText text = advertisement_text(advertised_mode(*value));
  speed = SummaryLabel{text.speed, text.colour};
  duplex = SummaryLabel{text.duplex, text.colour};
}

}  // namespace

AdvertisementText advertisement_text(const std::optional<LinkMode>& best) {
  if (!best) return {"Speed not Advertised", "Duplex not Advertised", kSummaryBadColour};
  // Any speed other than 10 is shown as "100Mbps". Both labels share the good colour.
  return {best->speed_mbps == 10 ? "10Mbps" : "100Mbps", best->full_duplex ? "Full Duplex" : "Half Duplex",
          kSummaryGoodColour};
}

SummaryView summary_view(const SummaryReading& r) {
  SummaryView view;
  // The speed row shares the link's colour: a speed without a link is only
  // what the PHY would run at.
  const uint32_t link_colour = r.link_up.value_or(false) ? kSummaryGoodColour : kSummaryBadColour;
  view.link_summary = shown(r.link_up, [&](bool up) { return SummaryLabel{up ? "Up" : "Down", link_colour}; });
  view.speed_summary = shown(r.speed_mbps, [&](int mbps) {
    return SummaryLabel{mbps == 10 ? "10Mbps" : "100Mbps", link_colour};
  });
  view.duplex_summary = shown(r.full_duplex, [](bool full) { return SummaryLabel{full ? "Full" : "Half", kSummaryGoodColour}; });
  view.cable_swap_summary = shown(r.mdix, [](bool mdix) { return SummaryLabel{mdix ? "MDI-X" : "MDI", kSummaryGoodColour}; });
  view.MII_interface = shown(r.rmii, [](bool rmii) { return SummaryLabel{rmii ? "RMII" : "MII", kSummaryGoodColour}; });
  fill_advertisement(r.advertised, view.speed_advert, view.duplex_advert);
  fill_advertisement(r.partner, view.partner_speed_advert, view.partner_duplex_advert);
  // The address is shown in decimal, e.g. 1 becomes "1".
  view.phy_id = shown(r.phy_address, [](unsigned address) {
    return SummaryLabel{std::to_string(address), kSummaryPhyIdColour};
  });
  return view;
}

SummaryLabel summary_power_label(const PowerModeReading& reading) {
  // Three cases: a good reading of Normal shows its name in green; a good reading of any other
  // mode shows its name in light red; a failed reading shows "N/A" in light red.
  const bool normal = reading.ok && reading.mode == PowerMode::Normal;
  return SummaryLabel{reading.ok ? power_mode_label(reading.mode) : kSummaryNoValueText,
                      normal ? kSummaryGoodColour : kSummaryBadColour};
}

}  // namespace phylab::app
