// Page 4 of SSTab1, "LPBK/ PRBS": the loopback modes, the PHY's PRBS
// generator and checker, and the chassis packet generator with its
// counters.  The logic lives in pages/loopback_prbs_page and
// chassis/smartbits_traffic; this widget binds it to the controls.
#pragma once

#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "app/page_interface.h"
#include "pages/loopback_prbs_page.h"
#include "chassis/smartbits_traffic.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace phylab {
class Session;
}

namespace phylab::app {

class LpbkPrbsPage : public QWidget, public PageOperations {
  Q_OBJECT

 public:
  explicit LpbkPrbsPage(Session& session, QWidget* parent = nullptr);

  ~LpbkPrbsPage() override;

  void initial_setup() override;
  // Page switch: the loopback and PRBS read-back, then the chassis counters.
  void page_shown() override;
  // Timer_prbs: the PRBS status while the test runs, the chassis counters.
  void prbs_tick() override;
  // Ctrl+R: the PRBS Run / Stop button.
  bool run_action() override;

  // The click handlers, as the buttons run them.
  void update_loopback_mode();
  void run_stop_prbs();
  void clear_prbs_counters();
  void smb_transmit_click();
  void smb_clear_counters_click();

  const PrbsTest& prbs() const { return *prbs_; }
  const SmartBitsTraffic& traffic() const { return *traffic_; }

  struct Controls {
    // "Loopback Mode Select"
    std::array<QRadioButton*, 7> loopback_modes{};
    QCheckBox* tx_enable = nullptr;
    QPushButton* update_loopback = nullptr;
    // "QX410 PRBS "
    QPushButton* update_prbs = nullptr;
    QPushButton* clear_counter_prbs = nullptr;
    QLineEdit* packet_len_qx410 = nullptr;
    QLineEdit* ipg_qx410 = nullptr;
    QLineEdit* txtPrbsLock = nullptr;
    QLabel* lblBitsCntrl = nullptr;
    QLabel* lblErrorCntrl = nullptr;
    // "SMART BIT": generator
    QComboBox* mode = nullptr;
    QComboBox* single_count = nullptr;
    QComboBox* pattern = nullptr;
    QComboBox* pck_length = nullptr;
    QComboBox* ipg_list = nullptr;
    QPushButton* smb_transmit = nullptr;
    // "SMART BIT": monitor
    QLabel* smb_tx_pck_cnt = nullptr;
    QLabel* smb_rx_pck_cnt = nullptr;
    QLabel* smb_Collision_pck_cnt = nullptr;
    QLabel* smb_CRC_pck_cnt = nullptr;
    QLabel* smb_Align_pck_cnt = nullptr;
    QLabel* smb_Oversize_pck_cnt = nullptr;
    QLabel* smb_Undersize_pck_cnt = nullptr;
    QPushButton* smb_clear_cntrs = nullptr;
    QPushButton* device_select = nullptr;
  };
  const Controls& controls() const { return controls_; }

 private:
  std::optional<int> selected_loopback_mode() const;
  void apply_tx_enable_rule();
  void show_prbs();
  void show_transmit();
  void show_counters(const SmbCounterTexts& texts);
  void refresh_smb_counters(bool clear);
  // A message for the user that does not stop the window (no nested loop).
  void tell_user(const std::string& text);

  Session& session_;
  Controls controls_;
  std::unique_ptr<PrbsTest> prbs_;
  std::unique_ptr<SmartBitsTraffic> traffic_;
};

}  // namespace phylab::app
