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

#include "app/page_lpbk_prbs.h"
#include "pages_fixture.h"
#include "phy/register_addresses.h"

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
