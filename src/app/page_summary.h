// Page 0 of SSTab1, "Summary": the state of the PHY at a glance.  The page
// is the window's design only; the Summary refresh fills its value labels.
#pragma once

#include <QWidget>

#include "app/page_interface.h"

class QLabel;
class QPushButton;

namespace phylab {
class Session;
}

namespace phylab::app {

class SummaryPage : public QWidget, public PageOperations {
  Q_OBJECT

 public:
  explicit SummaryPage(Session& session, QWidget* parent = nullptr);

  // The page switch and initial_setup: the Summary refresh, then the power
  // mode.  A summary_timer tick refreshes the summary only.
  void page_shown() override;
  void initial_setup() override;
  void summary_tick() override;

  // The Summary refresh into the ten value labels.
  void refresh_summary();
  // The power mode read back into the power_mode label.
  void refresh_power_mode();

  // The value labels (every one starts on the summary's value colour) and
  // the hidden core button.
  struct Controls {
    QLabel* link_summary = nullptr;
    QLabel* speed_summary = nullptr;
    QLabel* duplex_summary = nullptr;
    QLabel* cable_swap_summary = nullptr;
    QLabel* MII_interface = nullptr;
    QLabel* speed_advert = nullptr;
    QLabel* duplex_advert = nullptr;
    QLabel* partner_speed_advert = nullptr;
    QLabel* partner_duplex_advert = nullptr;
    QLabel* power_mode = nullptr;
    QLabel* phy_id = nullptr;
    QPushButton* device_select = nullptr;
  };
  const Controls& controls() const { return controls_; }

 private:
  Session& session_;
  Controls controls_;
};

}  // namespace phylab::app
