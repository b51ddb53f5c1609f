// The Summary refresh: which reads it makes, and what the labels show for
// register values, including reads that fail.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <utility>

#include "case_name.h"
#include "fake_phy.h"
#include "pages/summary_page.h"

namespace phylab::testing {
namespace {

constexpr uint32_t kGood = kSummaryGoodColour;
constexpr uint32_t kBad = kSummaryBadColour;

struct Regs {
  uint16_t bmsr, physts, rcsr, anar, anlpar, phycr;
};

SummaryView refresh(const Regs& r, FakePhy* phy_out = nullptr) {
  FakePhy phy;
  phy.registers = {{0x01, r.bmsr}, {0x10, r.physts}, {0x17, r.rcsr},
                   {0x04, r.anar}, {0x05, r.anlpar}, {0x19, r.phycr}};
  SummaryView view = refresh_summary(phy);
  if (phy_out) *phy_out = phy;
  return view;
}

void expect_label(const SummaryLabel& label, const std::string& text, uint32_t colour, const char* name) {
  EXPECT_EQ(label.text, text) << name;
  EXPECT_EQ(label.colour, colour) << name << " colour";
}

TEST(PagesSummaryRefresh, ReadsSixRegistersInOrderAndWritesNothing) {
  FakePhy phy;
  refresh({0x796D, 0x0015, 0, 0x01E1, 0x41E1, 0x0001}, &phy);
  EXPECT_EQ(phy.accesses, (std::vector<Access>{rd(0x01), rd(0x10), rd(0x17), rd(0x04), rd(0x05), rd(0x19)}));
}

struct Shown {
  const char* text;
  uint32_t colour;
};

// One refresh: the six register values and what each label shows.
struct RefreshRow {
  const char* name;
  Regs regs;
  Shown link, speed, duplex, pair_swap, interface, speed_advert, duplex_advert, partner_speed, partner_duplex,
      phy_id;
};

class PagesSummaryLabels : public ::testing::TestWithParam<RefreshRow> {};

TEST_P(PagesSummaryLabels, ShowTheDecodedRegisters) {
  const RefreshRow& row = GetParam();
  const SummaryView v = refresh(row.regs);
  const std::pair<const SummaryLabel&, const Shown&> labels[] = {
      {v.link_summary, row.link},           {v.speed_summary, row.speed},
      {v.duplex_summary, row.duplex},       {v.cable_swap_summary, row.pair_swap},
      {v.MII_interface, row.interface},     {v.speed_advert, row.speed_advert},
      {v.duplex_advert, row.duplex_advert}, {v.partner_speed_advert, row.partner_speed},
      {v.partner_duplex_advert, row.partner_duplex}, {v.phy_id, row.phy_id}};
  const char* const names[] = {"link",          "speed",         "duplex",        "pair swap",      "interface",
                               "speed advert",  "duplex advert", "partner speed", "partner duplex", "phy id"};
  for (size_t i = 0; i < std::size(labels); ++i) {
    expect_label(labels[i].first, labels[i].second.text, labels[i].second.colour, names[i]);
  }
}

constexpr Shown kNoSpeed{"Speed not Advertised", kSummaryBadColour};
constexpr Shown kNoDuplex{"Duplex not Advertised", kSummaryBadColour};

INSTANTIATE_TEST_SUITE_P(
    Rows, PagesSummaryLabels,
    ::testing::Values(
        // BMSR link up, PHYSTS 100 Mb/s full duplex MDI-X, RMII off, both ends
        // advertising everything, PHY address 1.
        RefreshRow{"link_up_100_full_mii_with_partner",
                   {0x796D, 0x4005, 0x0000, 0x01E1, 0xC1E1, 0x8001},
                   {"Up", kGood},
                   {"100Mbps", kGood},
                   {"Full", kGood},
                   {"MDI-X", kGood},
                   {"MII", kGood},
                   {"100Mbps", kGood},
                   {"Full Duplex", kGood},
                   {"100Mbps", kGood},
                   {"Full Duplex", kGood},
                   {"1", kSummaryPhyIdColour}},
        // The speed is coloured bad but keeps its text; no partner; PHY
        // address 21 shows all five bits of its field (not 5, its low four).
        RefreshRow{"link_down_10_half_rmii",
                   {0x7949, 0x0002, 0x0020, 0x0000, 0x0000, 0x0015},
                   {"Down", kBad},
                   {"10Mbps", kBad},
                   {"Half", kGood},
                   {"MDI", kGood},
                   {"RMII", kGood},
                   kNoSpeed,
                   kNoDuplex,
                   kNoSpeed,
                   kNoDuplex,
                   {"21", kSummaryPhyIdColour}},
        RefreshRow{"all_zero_reads",
                   {0, 0, 0, 0, 0, 0},
                   {"Down", kBad},
                   {"100Mbps", kBad},
                   {"Half", kGood},
                   {"MDI", kGood},
                   {"MII", kGood},
                   kNoSpeed,
                   kNoDuplex,
                   kNoSpeed,
                   kNoDuplex,
                   {"0", kSummaryPhyIdColour}}),
    CaseName{});

TEST(PagesSummaryRefresh, AdvertisementShowsTheHighestAbility) {
  struct Case {
    const char* name;
    uint16_t abilities;
    const char* speed;
    const char* duplex;
    uint32_t colour;
  };
  const Case cases[] = {
      {"all four", 0x01E1, "100Mbps", "Full Duplex", kGood},
      {"100 HD and 10 FD", 0x00C1, "100Mbps", "Half Duplex", kGood},
      {"10 FD and 10 HD", 0x0061, "10Mbps", "Full Duplex", kGood},
      {"10 HD only", 0x0021, "10Mbps", "Half Duplex", kGood},
      {"none, other bits set", 0xFE1F, "Speed not Advertised", "Duplex not Advertised", kBad},
  };
  for (const Case& c : cases) {
    const AdvertisementText text = advertisement_text(c.abilities);
    EXPECT_STREQ(text.speed, c.speed) << c.name;
    EXPECT_STREQ(text.duplex, c.duplex) << c.name;
    EXPECT_EQ(text.colour, c.colour) << c.name;
  }
  // ANAR and ANLPAR each decide their own pair of labels.
  const SummaryView v = refresh({0, 0, 0, 0x00C1, 0x0041, 0});
  EXPECT_EQ(v.speed_advert.text, "100Mbps");
  EXPECT_EQ(v.duplex_advert.text, "Half Duplex");
  EXPECT_EQ(v.partner_speed_advert.text, "10Mbps");
  EXPECT_EQ(v.partner_duplex_advert.text, "Full Duplex");
}

// A failed read must not pass for a register full of ones (link "Up" on
// green while the chassis is gone): the labels it decides show no value.
TEST(PagesSummaryRefresh, FailedReadsShowNoValueOnlyWhereTheyDecide) {
  FakePhy phy;
  phy.registers = {{0x01, 0x796D}, {0x10, 0x0005}, {0x17, 0}, {0x04, 0x01E1}, {0x05, 0}, {0x19, 3}};
  phy.failing_reads = {0x10, 0x05};
  const SummaryView v = refresh_summary(phy);
  expect_label(v.link_summary, "Up", kGood, "link");
  for (const SummaryLabel* l : {&v.speed_summary, &v.duplex_summary, &v.cable_swap_summary,
                                &v.partner_speed_advert, &v.partner_duplex_advert}) {
    expect_label(*l, kSummaryNoValueText, kBad, "from a failed read");
  }
  expect_label(v.MII_interface, "MII", kGood, "interface");
  expect_label(v.speed_advert, "100Mbps", kGood, "speed advert");
  expect_label(v.phy_id, "3", kSummaryPhyIdColour, "phy id");

  FakePhy gone;
  gone.failing_reads = {0x01, 0x10, 0x17, 0x04, 0x05, 0x19};
  const SummaryView none = refresh_summary(gone);
  for (const SummaryLabel* l :
       {&none.link_summary, &none.speed_summary, &none.duplex_summary, &none.cable_swap_summary,
        &none.MII_interface, &none.speed_advert, &none.duplex_advert, &none.partner_speed_advert,
        &none.partner_duplex_advert, &none.phy_id}) {
    expect_label(*l, kSummaryNoValueText, kBad, "every read failed");
  }
}

}  // namespace
}  // namespace phylab::testing
