// The CD page against the bench: Run clicks reach the PHY, the results land
// in the page's boxes, and the notice blinks on the cd_timer ticks.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "app/page_cd.h"
#include "pages_fixture.h"
#include "phy/register_addresses.h"

namespace phylab::app::testing {
namespace {

// Fixture that builds one CdPage on a bench whose chassis set-up has already run, so each test
// starts with a fresh page and session.
class CdPageOnBench : public PagesOnBench {
 protected:
  CdPageOnBench() : PagesOnBench(/*set_up_chassis=*/true) {}
  void SetUp() override {
    PagesOnBench::SetUp();
    // If the base SetUp failed an assertion there is no usable session, so no page is built;
    // TearDown still runs and resets the empty pointer.
    if (HasFatalFailure()) return;
    page_ = std::make_unique<CdPage>(session());
  }
  void TearDown() override {
    // The page was built from the session that the base TearDown releases, so the page is
    // destroyed first.
    page_.reset();
    PagesOnBench::TearDown();
  }
  int32_t read(int reg) {
    // Reads a PHY register through the chassis at the selected MII address and keeps only the low
    // 16 bits, so the result compares directly with the register masks.
    return session().chassis().smb_read_mii(session().selections().smartbits_mii_address, reg) & 0xFFFF;
  }
  const CdPage::Controls& c() const { return page_->controls(); }

  std::unique_ptr<CdPage> page_;
};

TEST_F(CdPageOnBench, RunAlcdShowsTheLengthAndReceiveChannel) {
  // ALCD needs a live link; without one the length box would not hold a number.
  ASSERT_TRUE(wait_for_link());
  QTest::mouseClick(c().cmdRun_alcd, Qt::LeftButton);
  bool ok = false;
  // toInt clears ok for any text that is not a whole number, such as a message saying there is no
  // length.
  const int metres = c().txtCableLen->text().toInt(&ok);
  ASSERT_TRUE(ok) << c().txtCableLen->text().toStdString();
  EXPECT_NEAR(metres, 30, 2);  // the bench's default cable
  // The label follows the MDIX bit read back from the chip: with the bit set it must say "A", and
  // with it clear "B".
  EXPECT_EQ(c().ch_1_2_label->text(), (read(regs::kPhysts) & regs::kPhystsMdix) != 0 ? "A" : "B");
  // Both Run buttons are enabled again as soon as the click returns, so the whole run completes
  // inside the click.
  EXPECT_TRUE(c().cmdRun_alcd->isEnabled());
  EXPECT_TRUE(c().cmdRun_TDR->isEnabled());
}

// The captions are the window design's own words; the unit "m" follows a
// length and never a text that says there is none.
TEST_F(CdPageOnBench, CaptionsAsDesignedAndTheUnitOnlyBesideALength) {
  const std::pair<const char*, const char*> captions[] = {
      {"lblCableLength", "Cable Length"}, {"lblDistanceReflection", "Distance Reflection"}, {"lblImpedance", "Impedance"}};
  for (const auto& [name, caption] : captions) {
    auto* label = page_->findChild<QLabel*>(name);
    ASSERT_NE(label, nullptr) << name;
    EXPECT_EQ(label->text(), caption);
    EXPECT_FALSE(label->toolTip().isEmpty()) << name << ": the unit or meaning is in its tip";
  }
  // isVisibleTo judges visibility relative to the page, which itself is never shown in this test.
  EXPECT_FALSE(c().lblCableLenUnit->isVisibleTo(page_.get())) << "no unit beside an empty box";

  ASSERT_TRUE(wait_for_link());
  QTest::mouseClick(c().cmdRun_alcd, Qt::LeftButton);
  EXPECT_TRUE(c().lblCableLenUnit->isVisibleTo(page_.get()));
  EXPECT_EQ(c().lblCableLenUnit->text(), "m");
  // The tip repeats the box with the unit: a length of "30" gives "30 m".
  EXPECT_EQ(c().txtCableLen->toolTip(), c().txtCableLen->text() + " m");

  // Powered down, the PHY never finishes: a text and no unit after it.
  session().chassis().smb_write_mii(session().selections().smartbits_mii_address, regs::kBmcr, regs::kBmcrPowerDown);
  // With power-down written to BMCR, the ALCD run cannot produce a length.
  QTest::mouseClick(c().cmdRun_alcd, Qt::LeftButton);
  bool number = false;
  c().txtCableLen->text().toInt(&number);
  EXPECT_FALSE(number) << c().txtCableLen->text().toStdString();
  EXPECT_FALSE(c().lblCableLenUnit->isVisibleTo(page_.get()));
  EXPECT_FALSE(c().txtCableLen->toolTip().endsWith(" m")) << c().txtCableLen->toolTip().toStdString();
}

TEST_F(CdPageOnBench, RunTdrFillsTheTableAndBlinksMeanwhile) {
  sim::PhyScenario open;
  open.fault = sim::CableFault::open;
  open.fault_distance_m = 12;
  // An open fault 12 m down the cable; the checks below expect 12 within 1 m.
  ASSERT_TRUE(bench().dut().set_scenario(open));
  // The checkbox must be set before the run, because the run writes the averaging field that the
  // register check below reads.
  c().average->setChecked(true);

  // A fast stand-in for cd_timer, seen through the waits' event pump.
  struct Seen {
    QString text;
    bool visible;
    QColor base;
    bool run_enabled;
  };
  std::vector<Seen> seen;
  QTimer ticks;
  // The click blocks until the run ends, so these ticks fire only when the page's waits pump
  // events during the run.
  ticks.setInterval(10);
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    page_->cd_tick();
    // Each tick records the notice's text, visibility and colour, and whether either Run button is
    // enabled.
    seen.push_back({c().txtTDRFail->text(), c().txtTDRFail->isVisibleTo(page_.get()),
                    c().txtTDRFail->palette().color(QPalette::Base),
                    c().cmdRun_alcd->isEnabled() || c().cmdRun_TDR->isEnabled()});
  });
  ticks.start();
  QTest::mouseClick(c().cmdRun_TDR, Qt::LeftButton);
  ticks.stop();

  // At least two ticks are needed to see both phases of the blink.
  ASSERT_GE(seen.size(), 2U) << "no cd_timer tick during the run";
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].text, "Test Running");
    EXPECT_EQ(seen[i].base, QColor(0xFF, 0xE0, 0xC0));
    // The notice starts visible on the first tick and alternates after that: ticks 0, 2 and 4 show
    // it, while ticks 1 and 3 hide it.
    EXPECT_EQ(seen[i].visible, i % 2 == 0);
    EXPECT_FALSE(seen[i].run_enabled);
  }
  // Bits 8 to 11 of the TDR averaging register must read 6 when "Averaging" is checked.
  EXPECT_EQ((read(regs::kTdrAveraging) >> 8) & 0xF, 6);  // "Averaging" checked

  EXPECT_NEAR(c().txtReflection[0]->text().toInt(), 12, 1);
  EXPECT_NEAR(c().txtReflection[5]->text().toInt(), 12, 1);
  // A row with no reflection reads "0" and gets an empty tip, not "0 m".
  EXPECT_EQ(c().txtReflection[1]->text(), "0");
  EXPECT_EQ(c().txtReflection[0]->toolTip(), c().txtReflection[0]->text() + " m");
  EXPECT_TRUE(c().txtReflection[1]->toolTip().isEmpty());
  EXPECT_FALSE(c().txtImpedance[0]->text().isEmpty());
  EXPECT_EQ(c().txtTDRFail->text(), "Test is OK");
  EXPECT_TRUE(c().txtTDRFail->isVisibleTo(page_.get()));
  EXPECT_EQ(c().txtTDRFail->palette().color(QPalette::Base), QColor(0xC0, 0xFF, 0xC0));
  // The explanation has one line per channel, joined with newlines and with no trailing newline.
  EXPECT_EQ(c().TDR_explanation->toPlainText(), "channel A is open\nchannel B is open");
  EXPECT_TRUE(c().cmdRun_alcd->isEnabled());
  EXPECT_TRUE(c().cmdRun_TDR->isEnabled());

  // A failing run empties the table and turns the notice red.
  session().chassis().smb_write_mii(session().selections().smartbits_mii_address, regs::kBmcr, regs::kBmcrPowerDown);
  // With the PHY powered down, the TDR run fails; the table and the explanation are cleared rather
  // than keeping the previous results.
  QTest::mouseClick(c().cmdRun_TDR, Qt::LeftButton);
  EXPECT_EQ(c().txtTDRFail->text(), "Test Fail");
  EXPECT_EQ(c().txtTDRFail->palette().color(QPalette::Base), QColor(0xFF, 0x80, 0x80));
  EXPECT_TRUE(c().txtReflection[0]->text().isEmpty());
  EXPECT_TRUE(c().TDR_explanation->toPlainText().isEmpty());
}

}  // namespace
}  // namespace phylab::app::testing
