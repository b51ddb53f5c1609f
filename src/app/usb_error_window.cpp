/*
 * Shows a UsbErrorList in a tool window and keeps it in step through the list's on_change
 * callback, which the constructor sets and the destructor clears. While the list is loaded, sync()
 * refills the widget from the list, selects its selected row and shows the window. When the list
 * is unloaded, sync() empties the widget, clears the check box and hides the window. The Close
 * button passes the check box's state to close_clicked, while the title-bar close unloads the list
 * directly.
 */
#include "app/usb_error_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>

#include "app/form_state.h"
#include "app/control_array.h"
#include "pages/pinout_table.h"

namespace phylab::app {

namespace {
int px(int twips) { return twips_to_pixels(twips); }
}  // namespace

UsbErrorWindow::UsbErrorWindow(UsbErrorList& errors, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      errors_(errors) {
  setObjectName(QStringLiteral("frmUsbError"));
  setWindowTitle(QStringLiteral("USB Error !!!"));
  // Sizes are given in twips and converted to pixels; the child widgets are then laid out from the
  // resulting width and height.
  setFixedSize(px(4350), px(3570));
  set_back_colour(this, QColor(255, 128, 128));

  list_ = new QListWidget(this);
  list_->setObjectName(QStringLiteral("lstUsbError"));
  list_->setGeometry(8, 8, width() - 16, height() - 72);

  dont_show_ = new QCheckBox(QStringLiteral("Don't show again in this session"), this);
  dont_show_->setObjectName(QStringLiteral("chkDontShow"));
  dont_show_->setGeometry(8, height() - 60, width() - 16, 22);

  close_button_ = new QPushButton(QStringLiteral("Close"), this);
  close_button_->setObjectName(QStringLiteral("cmdClose"));
  close_button_->setGeometry((width() - 90) / 2, height() - 34, 90, 26);
  connect(close_button_, &QPushButton::clicked, this, [this] {
    // The flag stops closeEvent from unloading the list a second time if a close event arrives
    // while close_clicked is handling the button.
    closing_by_button_ = true;
    errors_.close_clicked(dont_show_->isChecked());
    closing_by_button_ = false;
  });

  register_form(this);
  errors_.on_change = [this] { sync(); };
}

UsbErrorWindow::~UsbErrorWindow() { errors_.on_change = nullptr; }

void UsbErrorWindow::closeEvent(QCloseEvent* event) {
  // The title-bar close unloads without reading the check box.
  if (!closing_by_button_ && errors_.loaded()) errors_.unload();
  event->accept();
}

void UsbErrorWindow::sync() {
  if (!errors_.loaded()) {
    // Unloading discards the list; the next load starts with the box clear.
    list_->clear();
    dont_show_->setChecked(false);
    if (isVisible()) hide();
    return;
  }
  QStringList lines;
  for (const std::string& line : errors_.lines()) lines << QString::fromStdString(line);
  list_->clear();
  list_->addItems(lines);
  // A negative selection leaves the list with no current row.
  if (errors_.selected() >= 0) list_->setCurrentRow(errors_.selected());
  if (!isVisible()) show();
}

}  // namespace phylab::app
