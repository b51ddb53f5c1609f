// What the Summary page's labels show for a reading: texts and colours,
// values that could not be read, and the power mode's label.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "app/page_summary_view.h"

namespace phylab::app::testing {
namespace {

// Short aliases for the view's two label colours, used in the expected tables below.
constexpr uint32_t kGood = kSummaryGoodColour;
constexpr uint32_t kBad = kSummaryBadColour;

// The text and colour expected on one label.
struct Shown {
  const char* text;
  uint32_t colour;
};

// The label's name goes into each failure message, so a failing row shows which of its ten labels
// differs.
void expect_label(const SummaryLabel& label, const Shown& shown, const char* name) {
  EXPECT_EQ(label.text, shown.text) << name;
  EXPECT_EQ(label.colour, shown.colour) << name << " colour";
}

// Shared expectations for labels with nothing advertised and for values that were not read.
constexpr Shown kNoSpeed{"Speed not Advertised", kBad};
constexpr Shown kNoDuplex{"Duplex not Advertised", kBad};
constexpr Shown kNoValue{"N/A", kBad};

// Each reading lists, in order, link, speed, full duplex, MDI-X, RMII, ANAR, ANLPAR and PHY
// address; any of these may be left unread.
TEST(AppSummaryView, LabelsShowTheReading) {
  struct Row {
    const char* name;
    SummaryReading reading;
    Shown link, speed, duplex, pair_swap, interface, speed_advert, duplex_advert, partner_speed, partner_duplex,
        phy_id;
  };
  const Row rows[] = {
      {"up 100 full mdix mii, partner",
       {true, 100, true, true, false, 0x01E1, 0xC1E1, 1},
       {"Up", kGood}, {"100Mbps", kGood}, {"Full", kGood}, {"MDI-X", kGood}, {"MII", kGood},
       {"100Mbps", kGood}, {"Full Duplex", kGood}, {"100Mbps", kGood}, {"Full Duplex", kGood},
       {"1", kSummaryPhyIdColour}},
      // The speed takes the link's colour but keeps its text.
      {"down 10 half mdi rmii, nothing advertised",
       {false, 10, false, false, true, 0x0000, 0x0000, 21},
       {"Down", kBad}, {"10Mbps", kBad}, {"Half", kGood}, {"MDI", kGood}, {"RMII", kGood},
       kNoSpeed, kNoDuplex, kNoSpeed, kNoDuplex, {"21", kSummaryPhyIdColour}},
      // ANAR and ANLPAR each decide their own pair of labels.
      {"each advertisement its own",
       {true, 100, false, false, false, 0x00C1, 0x0041, 0},
       {"Up", kGood}, {"100Mbps", kGood}, {"Half", kGood}, {"MDI", kGood}, {"MII", kGood},
       {"100Mbps", kGood}, {"Half Duplex", kGood}, {"10Mbps", kGood}, {"Full Duplex", kGood},
       {"0", kSummaryPhyIdColour}},
      // A failed read must not pass for a value: N/A on the bad colour, and
      // a speed without a known link is not shown as good.
      {"BMSR and ANLPAR unread",
       {std::nullopt, 100, true, false, false, 0x0021, std::nullopt, 3},
       kNoValue, {"100Mbps", kBad}, {"Full", kGood}, {"MDI", kGood}, {"MII", kGood},
       {"10Mbps", kGood}, {"Half Duplex", kGood}, kNoValue, kNoValue, {"3", kSummaryPhyIdColour}},
      {"nothing read", {}, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue, kNoValue,
       kNoValue, kNoValue},
  };
  // Each row is checked label by label against its expected entries.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // summary_view takes only the reading, so the check needs no PHY and no widgets.
    const SummaryView v = summary_view(row.reading);
    // The pairs hold references into v and row, which live through this iteration only.
    const std::pair<const SummaryLabel&, const Shown&> labels[] = {
        {v.link_summary, row.link},           {v.speed_summary, row.speed},
        {v.duplex_summary, row.duplex},       {v.cable_swap_summary, row.pair_swap},
        {v.MII_interface, row.interface},     {v.speed_advert, row.speed_advert},
        {v.duplex_advert, row.duplex_advert}, {v.partner_speed_advert, row.partner_speed},
        {v.partner_duplex_advert, row.partner_duplex}, {v.phy_id, row.phy_id}};
    // Must stay in the same order as labels, since both are indexed by the same i.
    const char* const names[] = {"link",         "speed",         "duplex",        "pair swap",      "interface",
                                 "speed advert", "duplex advert", "partner speed", "partner duplex", "phy id"};
    for (size_t i = 0; i < std::size(labels); ++i) expect_label(labels[i].first, labels[i].second, names[i]);
  }
}

// A reading marked not read shows N/A on the bad colour, whatever mode it carries.
TEST(AppSummaryView, PowerLabelIsGreenOnlyForNormal) {
  struct Case {
    PowerModeReading reading;
    Shown shown;
  };
  const Case cases[] = {
      {{true, PowerMode::Normal}, {"Normal", kGood}},
      {{true, PowerMode::Ieee}, {"IEEE", kBad}},
      {{true, PowerMode::ActiveSleep}, {"Active sleep", kBad}},
      {{true, PowerMode::PassiveSleep}, {"Passive sleep", kBad}},
      {{false, PowerMode::Normal}, kNoValue},
  };
  // The expected text also names the case in a failure message.
  for (const Case& c : cases) expect_label(summary_power_label(c.reading), c.shown, c.shown.text);
}

}  // namespace
}  // namespace phylab::app::testing
