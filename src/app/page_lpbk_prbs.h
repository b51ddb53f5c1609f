// Page 4 of SSTab1, "LPBK/ PRBS": the loopback modes, the PHY's PRBS
// generator and checker, and the chassis packet generator with its
// counters.  The page is the window's design only; the loopback, PRBS and
// traffic logic bind to its controls.
#pragma once

#include <QWidget>
#include <array>

#include "app/page_interface.h"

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

  void initial_setup() override;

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
  Session& session_;
  Controls controls_;
};

}  // namespace phylab::app
