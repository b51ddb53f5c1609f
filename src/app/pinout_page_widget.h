// Page 6 of the main window, "Pinout": a drawing of the 48-pin package with a
// button on every pin and its name beside it.  Clicking a pin marks it red
// and shows its description in pin_info.  Reads nothing from the board.
#pragma once

#include <QWidget>
#include <array>
#include <vector>

#include "app/page_interface.h"
#include "pages/pinout_table.h"

class QPlainTextEdit;
class QPushButton;

namespace phylab::app {

// Pixels the tab strip of SSTab1 takes above a page: places given for the
// tab control are placed this much higher on the page.
inline constexpr int kTabStripPixels = 24;

// A pin's name with its number, the number on the pin's side; beside the top
// and bottom rows it reads from bottom to top.
class RotatedLabel final : public QWidget {
  Q_OBJECT
 public:
  RotatedLabel(const QString& text, int pin, bool vertical, Qt::Alignment alignment, QWidget* parent = nullptr);
  // The pin's name, as the design has it.
  QString text() const { return text_; }
  // What the label shows: the name and the pin's number.
  QString shown_text() const;
  int pin() const { return pin_; }
  bool vertical() const { return vertical_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  int pin_;
  bool vertical_;
  Qt::Alignment alignment_;
};

// The drawing with its pin buttons and names, laid out at the design's
// places and scaled as a whole to the room the page gives it.
class PinoutCanvas final : public QWidget {
  Q_OBJECT
 public:
  explicit PinoutCanvas(QWidget* parent = nullptr);
  // Takes the children's places and fonts as they are now as the design.
  void freeze_design();
  // The design's size times the scale the canvas draws at now.
  double scale() const { return scale_; }
  QSize sizeHint() const override { return design_size_; }
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  struct Placed {
    QWidget* widget;
    QRect rect;
    double font_points;
  };
  std::vector<Placed> placed_;
  QSize design_size_;
  double scale_ = 1.0;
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
  PinoutCanvas* canvas() const { return canvas_; }
  const PinoutSelection& selection() const { return selection_; }

 private:
  void pin_clicked(int i);
  void show_colours();

  PinoutSelection selection_;
  std::array<QPushButton*, kPinCount> buttons_{};
  QPlainTextEdit* pin_info_ = nullptr;
  PinoutCanvas* canvas_ = nullptr;
};

}  // namespace phylab::app
