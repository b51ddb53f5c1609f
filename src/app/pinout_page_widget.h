// Page 6 of the main window, "Pinout": a drawing of the 48-pin package with a
// button on every pin and its name beside it.  Clicking a pin marks it red
// and shows its description in pin_info.  Reads nothing from the board.
#pragma once

#include <QWidget>
#include <array>

#include "app/page_interface.h"
#include "pages/pinout_table.h"

class QPlainTextEdit;
class QPushButton;

namespace phylab::app {

// Pixels the tab strip of SSTab1 takes above a page: places given for the
// tab control are placed this much higher on the page.
inline constexpr int kTabStripPixels = 24;

// A pin name label; beside the top and bottom rows it reads from bottom to
// top.
class RotatedLabel final : public QWidget {
  Q_OBJECT
 public:
  RotatedLabel(const QString& text, bool vertical, Qt::Alignment alignment, QWidget* parent = nullptr);
  QString text() const { return text_; }
  bool vertical() const { return vertical_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  bool vertical_;
  Qt::Alignment alignment_;
};

// The package body under the pin buttons.
class PackageDrawing final : public QWidget {
  Q_OBJECT
 public:
  explicit PackageDrawing(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class PinoutPageWidget final : public QWidget, public PageOperations {
  Q_OBJECT
 public:
  explicit PinoutPageWidget(QWidget* parent = nullptr);

  // pin_descr(i), i = 0..47 (package pin i + 1).
  QPushButton* pin_button(int i) const;
  QPlainTextEdit* pin_info() const { return pin_info_; }
  const PinoutSelection& selection() const { return selection_; }

 private:
  void pin_clicked(int i);
  void show_colours();

  PinoutSelection selection_;
  std::array<QPushButton*, kPinCount> buttons_{};
  QPlainTextEdit* pin_info_ = nullptr;
};

}  // namespace phylab::app
