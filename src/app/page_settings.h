// Page 1 of SSTab1, "Settings": how the PHY brings up its link (auto-
// negotiation or forced speed and duplex, cable pairs, MII or RMII), its
// power mode and the hardware reset.  The page is the window's design only;
// the read-back and the Update bind to its option groups.
#pragma once

#include <QWidget>
#include <array>

#include "app/page_interface.h"

class QPushButton;
class QRadioButton;

namespace phylab {
class Session;
}

namespace phylab::app {

class SettingsPage : public QWidget, public PageOperations {
  Q_OBJECT

 public:
  explicit SettingsPage(Session& session, QWidget* parent = nullptr);

  // The page switch: the read-back of the option groups, then the power mode.
  void page_shown() override;
  void initial_setup() override;

  // Update: the link settings, then the power mode, as the groups show them.
  void update_clicked();
  // HW Reset: the PHY's reset through its control registers.
  void reset_clicked();

  // Each option group in index order (the member's "index" property).
  struct Controls {
    std::array<QRadioButton*, 2> autoneg{};
    std::array<QRadioButton*, 2> Speed{};
    std::array<QRadioButton*, 2> Duplex{};
    std::array<QRadioButton*, 3> cable_crossover{};
    std::array<QRadioButton*, 2> MII_RMII{};
    std::array<QRadioButton*, 4> power_save_modes{};
    QPushButton* update = nullptr;
    QPushButton* reset = nullptr;
    QPushButton* device_select = nullptr;
  };
  const Controls& controls() const { return controls_; }

 private:
  Session& session_;
  Controls controls_;
};

}  // namespace phylab::app
