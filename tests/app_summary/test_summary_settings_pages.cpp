// The Summary and Settings pages bound to the PHY: what a page switch and a
// summary_timer tick show, and what clicks on Update and HW Reset write.
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "app/control_array.h"
#include "app/page_settings.h"
#include "app/page_summary.h"
#include "pages_fixture.h"
#include "phy/register_addresses.h"

namespace phylab::app::testing {
namespace {

using namespace phylab::regs;

class AppSummaryPages : public PagesOnBench {
 protected:
  AppSummaryPages() : PagesOnBench(/*set_up_chassis=*/true) {}
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_GE(session().selections().smartbits_mii_address, 0);
  }
  sim::PhyModel& dut() { return bench().dut(); }

  // Page switches until the link is up (bring-up takes about 1.5 s).
  void show_until_link_up(SummaryPage& page) {
    phylab::testing::wait_until(
        [&page] {
          page.page_shown();
          return page.controls().link_summary->text() == "Up";
        },
        5000, 25);
  }
};

TEST_F(AppSummaryPages, SummaryPageSwitchShowsTheLinkAndThePowerModeTicksOnlyTheLink) {
  SummaryPage page(session());
  const auto& c = page.controls();
  EXPECT_EQ(c.phy_id->text(), "N/A");
  EXPECT_EQ(c.power_mode->text(), "active sleep");

  show_until_link_up(page);
  EXPECT_EQ(c.link_summary->text(), "Up");
  EXPECT_EQ(back_colour(c.link_summary), rgb_colour(0x00FF00));
  EXPECT_EQ(c.speed_summary->text(), "100Mbps");
  EXPECT_EQ(c.duplex_summary->text(), "Full");
  EXPECT_EQ(c.MII_interface->text(), "MII");
  EXPECT_EQ(c.speed_advert->text(), "100Mbps");
  EXPECT_EQ(c.partner_duplex_advert->text(), "Full Duplex");
  EXPECT_EQ(back_colour(c.phy_id), rgb_colour(0xC0FFC0));
  EXPECT_EQ(c.power_mode->text(), "Normal");
  EXPECT_EQ(back_colour(c.power_mode), rgb_colour(0x00FF00));

  // IEEE power down: the tick sees the link drop but leaves the power mode
  // to the next page switch.
  dut().write(kBmcr, static_cast<uint16_t>(dut().read(kBmcr) | kBmcrPowerDown));
  page.summary_tick();
  EXPECT_EQ(c.link_summary->text(), "Down");
  EXPECT_EQ(back_colour(c.speed_summary), rgb_colour(0xFF8080));
  EXPECT_EQ(c.power_mode->text(), "Normal");
  page.page_shown();
  EXPECT_EQ(c.power_mode->text(), "IEEE");
  EXPECT_EQ(back_colour(c.power_mode), rgb_colour(0xFF8080));
}

// The power mode label's colour is the window's: green for normal
// operation only, light red for every saving mode and a mode not read.
TEST_F(AppSummaryPages, PowerModeLabelIsGreenOnlyForNormalOperation) {
  SummaryPage page(session());
  struct Case {
    uint16_t physcr;
    const char* text;
    uint32_t colour;
  };
  for (const Case& c : {Case{0x0000, "Normal", 0x00FF00}, Case{0x6000, "Active sleep", 0xFF8080},
                        Case{0x7000, "Passive sleep", 0xFF8080}}) {
    dut().write(kPhyscr, c.physcr);
    page.page_shown();
    EXPECT_EQ(page.controls().power_mode->text(), c.text);
    EXPECT_EQ(back_colour(page.controls().power_mode), rgb_colour(c.colour)) << c.text;
  }
  bench().set_chassis_refusal("HTReadMII", -1);
  page.page_shown();
  EXPECT_EQ(page.controls().power_mode->text(), "N/A");
  EXPECT_EQ(back_colour(page.controls().power_mode), rgb_colour(0xFF8080));
  bench().clear_faults();
}

// A DUT strapped to MII address 21: the set-up window's search finds it
// there, and the Summary page shows all five bits of the address (not 5).
class AppSummaryAtAddress21 : public PagesOnBench {
 protected:
  static sim::BenchOptions at_21() {
    sim::BenchOptions options;
    options.phy_address = 21;
    return options;
  }
  AppSummaryAtAddress21() : PagesOnBench(/*set_up_chassis=*/true, at_21()) {}
};

TEST_F(AppSummaryAtAddress21, SummaryShowsTheWholeFiveBitAddress) {
  EXPECT_EQ(session().selections().smartbits_mii_address, 21);
  SummaryPage page(session());
  page.page_shown();
  EXPECT_EQ(page.controls().phy_id->text(), "21");
}

TEST_F(AppSummaryPages, SettingsPageSwitchSelectsWhatThePhyRuns) {
  SettingsPage page(session());
  const auto& c = page.controls();
  dut().write(kPhycr, 0x4000);  // forced MDI-X
  dut().write(kBmcr, 0x0000);   // forced 10 Mb/s half duplex
  dut().write(kRcsr, 0x0020);   // RMII
  dut().write(kPhyscr, 0x7000);  // passive sleep
  page.page_shown();
  EXPECT_TRUE(c.autoneg[1]->isChecked());
  EXPECT_TRUE(c.Speed[1]->isChecked());
  EXPECT_TRUE(c.Duplex[1]->isChecked());
  EXPECT_TRUE(c.cable_crossover[1]->isChecked());
  EXPECT_TRUE(c.MII_RMII[1]->isChecked());
  EXPECT_TRUE(c.power_save_modes[3]->isChecked());
}

TEST_F(AppSummaryPages, UpdateWritesTheClickedChoiceAndHwResetRestoresTheStraps) {
  SettingsPage page(session());
  page.resize(610, 640);
  page.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
  const auto& c = page.controls();
  page.page_shown();
  EXPECT_TRUE(c.autoneg[0]->isChecked());
  EXPECT_TRUE(c.MII_RMII[0]->isChecked());
  EXPECT_TRUE(c.power_save_modes[0]->isChecked());

  for (QRadioButton* option : {c.Speed[0], c.Duplex[1], c.cable_crossover[0], c.MII_RMII[1], c.power_save_modes[2]}) {
    option->click();
  }
  const uint16_t anar = dut().read(kAnar);
  QTest::mouseClick(c.update, Qt::LeftButton);
  EXPECT_EQ(dut().read(kAnar), (anar & ~kAnarAbilities) | kAnar100Half | kAnar10Half) << "100Base-TX HD and 10Base-T HD";
  EXPECT_EQ(dut().read(kBmcr) & (kBmcrAnEnable | kBmcrPowerDown), kBmcrAnEnable) << "negotiating, not powered down";
  EXPECT_EQ(dut().read(kPhycr) & (kPhycrAutoMdix | kPhycrForceMdix), 0x0000) << "MDI";
  EXPECT_EQ(dut().read(kRcsr) & kRcsrRmiiMode, kRcsrRmiiMode) << "RMII";
  EXPECT_EQ(dut().read(kPhyscr) & kPhyscrPowerSaving, 0x6000) << "active sleep";

  QTest::mouseClick(c.reset, Qt::LeftButton);
  EXPECT_EQ(dut().read(kRcsr) & kRcsrRmiiMode, 0) << "the reset reloads the registers";
  EXPECT_EQ(dut().read(kPhyscr) & kPhyscrPowerSaving, 0);
  EXPECT_TRUE(c.MII_RMII[1]->isChecked()) << "a reset changes nothing on the page";
}

}  // namespace
}  // namespace phylab::app::testing
