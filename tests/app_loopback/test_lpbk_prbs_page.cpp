// The LPBK/ PRBS page's controls bound to the loopback, PRBS and chassis
// generator logic, clicked offscreen against the bench.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <clocale>
#include <string>

#include "app/page_lpbk_prbs.h"
#include "pages_fixture.h"
#include "phy/register_addresses.h"
#include "wait_until.h"

namespace phylab::app::testing {
namespace {

class LpbkPrbsPageOnBench : public PagesOnBench {
 protected:
  LpbkPrbsPageOnBench() : PagesOnBench(/*set_up_chassis=*/true) {}  // and it must be ready
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    page_ = std::make_unique<LpbkPrbsPage>(session());
    page_->initial_setup();
  }
  void TearDown() override {
    page_.reset();
    PagesOnBench::TearDown();
  }
  const LpbkPrbsPage::Controls& c() const { return page_->controls(); }
  QColor button_colour(QWidget* w) const { return w->palette().color(QPalette::Button); }

  std::unique_ptr<LpbkPrbsPage> page_;
};

TEST_F(LpbkPrbsPageOnBench, LoopbackOptionsUpdateAndReadBack) {
  c().loopback_modes[kLoopbackMii]->click();
  EXPECT_TRUE(c().tx_enable->isEnabled());
  c().tx_enable->setChecked(true);
  // Another option disables TX Enable but keeps its check for a later MII Update.
  c().loopback_modes[kLoopbackAnalog]->click();
  EXPECT_FALSE(c().tx_enable->isEnabled());
  EXPECT_TRUE(c().tx_enable->isChecked());
  c().loopback_modes[kLoopbackMii]->setChecked(true);
  c().update_loopback->click();

  // The user wanders off to another option; showing the page reads the chip.
  c().loopback_modes[kLoopbackReverse]->setChecked(true);
  c().tx_enable->setChecked(false);
  page_->page_shown();
  EXPECT_TRUE(c().loopback_modes[kLoopbackMii]->isChecked());
  EXPECT_TRUE(c().tx_enable->isEnabled());
  EXPECT_TRUE(c().tx_enable->isChecked());
  EXPECT_EQ(bench().dut().read(regs::kBmcr) & regs::kBmcrLoopback, regs::kBmcrLoopback);
}

TEST_F(LpbkPrbsPageOnBench, PrbsRunStopAndARefusedStart) {
  // The design caption until the page has read the PHY, then the window's
  // " Run " and " Stop " on green and red.
  EXPECT_EQ(c().update_prbs->text(), "Run");
  EXPECT_EQ(button_colour(c().update_prbs), QColor(0, 255, 0));
  page_->page_shown();
  EXPECT_EQ(c().update_prbs->text(), " Run ");
  EXPECT_EQ(c().packet_len_qx410->text(), "1518");

  c().packet_len_qx410->setText("ten");
  c().update_prbs->click();
  EXPECT_EQ(c().update_prbs->text(), " Run ");
  auto* box = page_->findChild<QMessageBox*>("lpbk_prbs_message");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->text().contains("Packet length"));
  box->close();

  c().packet_len_qx410->setText("100");
  c().update_prbs->click();
  EXPECT_EQ(c().update_prbs->text(), " Stop ");
  EXPECT_EQ(button_colour(c().update_prbs), QColor(255, 0, 0));
  EXPECT_FALSE(c().clear_counter_prbs->isEnabled());
  EXPECT_EQ(bench().dut().read(regs::kBiscr) & 0x7000, 0x7000);

  c().update_prbs->click();
  EXPECT_EQ(c().update_prbs->text(), " Run ");
  EXPECT_EQ(button_colour(c().update_prbs), QColor(0, 255, 0));
  EXPECT_TRUE(c().clear_counter_prbs->isEnabled());
  c().clear_counter_prbs->click();
  EXPECT_EQ(c().lblErrorCntrl->text(), "0");
  EXPECT_EQ(c().lblBitsCntrl->text(), "0");
}

// The byte estimate counts at the speed the loop runs at, with no Summary
// page in the window to read a caption from; under a decimal-comma locale
// (when one is installed) it is written with a point, as every number the
// window shows.
TEST_F(LpbkPrbsPageOnBench, ByteEstimateFollowsTheLoopSpeedWithoutASummaryPage) {
  ASSERT_EQ(page_->window()->findChild<QLabel*>(QStringLiteral("speed_summary")), nullptr);
  const std::string old_numeric = std::setlocale(LC_NUMERIC, nullptr);
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8"}) {
    if (std::setlocale(LC_NUMERIC, name)) break;
  }
  struct RestoreLocale {
    std::string numeric;
    ~RestoreLocale() { std::setlocale(LC_NUMERIC, numeric.c_str()); }
  } restore{old_numeric};
  struct Case {
    uint16_t bmcr;  // forced, full duplex
    const char* one_tick;  // 100-byte packets, 12-byte gap
  };
  for (const Case& c : {Case{regs::kBmcrSpeed100 | regs::kBmcrFullDuplex, "1.40e+07"},
                        Case{regs::kBmcrFullDuplex, "1.12e+06"}}) {
    SCOPED_TRACE(c.one_tick);
    if (this->c().update_prbs->text() == " Stop ") this->c().update_prbs->click();
    bench().dut().write(regs::kBmcr, c.bmcr);
    this->c().loopback_modes[kLoopbackMii]->setChecked(true);
    this->c().update_loopback->click();
    this->c().packet_len_qx410->setText("100");
    this->c().ipg_qx410->setText("12");
    this->c().clear_counter_prbs->click();
    this->c().update_prbs->click();
    ASSERT_EQ(this->c().update_prbs->text(), " Stop ");
    // The first tick that finds the checker locked adds one tick's bytes.
    ASSERT_TRUE(phylab::testing::wait_until([this] {
      page_->prbs_tick();
      const QString shown = this->c().lblBitsCntrl->text();
      return !shown.isEmpty() && shown != QStringLiteral("0");
    }));
    EXPECT_EQ(this->c().lblBitsCntrl->text().toStdString(), c.one_tick);
  }
}

TEST_F(LpbkPrbsPageOnBench, TransmitAndTheTickRefreshCounters) {
  EXPECT_EQ(c().smb_tx_pck_cnt->text(), "Label33");
  c().loopback_modes[kLoopbackPcsInput]->setChecked(true);
  c().update_loopback->click();
  c().smb_transmit->click();
  EXPECT_EQ(c().smb_transmit->text(), "stop");
  EXPECT_EQ(button_colour(c().smb_transmit), QColor(255, 0, 0));
  EXPECT_TRUE(c().smb_transmit->isEnabled());

  QTest::qWait(50);
  c().mode->setCurrentText("Continuous");
  page_->prbs_tick();
  EXPECT_GT(c().smb_tx_pck_cnt->text().toLong(), 0);
  EXPECT_GT(c().smb_rx_pck_cnt->text().toLong(), 0);
  EXPECT_FALSE(c().single_count->isEnabled());
  EXPECT_TRUE(c().txtPrbsLock->isHidden());
  c().mode->setCurrentText("Single Burst");
  page_->prbs_tick();
  EXPECT_TRUE(c().single_count->isEnabled());
}

}  // namespace
}  // namespace phylab::app::testing
