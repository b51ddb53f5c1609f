// Page 5 of SSTab1, "CD": cable diagnostics, the cable length (ALCD) and
// time-domain reflectometry (TDR).  The measurements live in
// CableDiagnostics; the page forwards its Run clicks and cd_timer ticks and
// shows the diagnostics' view on its controls.
#pragma once

#include <QWidget>
#include <array>

#include "app/page_interface.h"
#include "pages/cable_tests.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace phylab {
class Session;
}

namespace phylab::app {

class CdPage : public QWidget, public PageOperations {
  Q_OBJECT

 public:
  explicit CdPage(Session& session, QWidget* parent = nullptr);

  void initial_setup() override;
  void cd_tick() override;
  // Ctrl+R: the cable length's Run, while the tests are idle.
  bool run_action() override;

  struct Controls {
    // "ALCD- Cable Length"
    QPushButton* cmdRun_alcd = nullptr;
    QLineEdit* txtCableLen = nullptr;
    QLabel* lblCableLenUnit = nullptr;  // "m", shown beside a length only
    QLabel* ch_1_2_label = nullptr;
    // "TDR": rows 0 to 4 are channel A, rows 5 to 9 channel B.
    QPushButton* cmdRun_TDR = nullptr;
    QCheckBox* average = nullptr;
    std::array<QLineEdit*, 10> txtReflection{};
    std::array<QLineEdit*, 10> txtImpedance{};
    QLineEdit* txtTDRFail = nullptr;
    QPlainTextEdit* TDR_explanation = nullptr;
    QPushButton* device_select = nullptr;
  };
  const Controls& controls() const { return controls_; }
  const CableDiagnostics& diagnostics() const { return cable_; }

 private:
  void show_view();

  Session& session_;
  Controls controls_;
  CableDiagnostics cable_;
};

}  // namespace phylab::app
