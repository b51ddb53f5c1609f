// frmUsbError: the small window that lists USB problems.  It shows the
// session's UsbErrorList: it appears with the newest line selected when a
// line arrives, and its Close button or title-bar close unloads the list.
#pragma once

#include <QWidget>

#include "link/usb_error_list.h"

class QCheckBox;
class QListWidget;
class QPushButton;

namespace phylab::app {

class UsbErrorWindow final : public QWidget {
  Q_OBJECT
 public:
  // Binds to `errors`, which outlives the window.
  explicit UsbErrorWindow(UsbErrorList& errors, QWidget* parent = nullptr);
  ~UsbErrorWindow() override;

  QListWidget* list() const { return list_; }
  QCheckBox* dont_show() const { return dont_show_; }
  QPushButton* close_button() const { return close_button_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void sync();

  UsbErrorList& errors_;
  QListWidget* list_;
  QCheckBox* dont_show_;
  QPushButton* close_button_;
  bool closing_by_button_ = false;
};

}  // namespace phylab::app
