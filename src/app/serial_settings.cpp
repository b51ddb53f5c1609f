#include "app/serial_settings.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "link/serial_port.h"

namespace phylab::app {

QStringList serial_device_candidates(const QString& dev_folder) {
  const QDir dev(dev_folder);
  QStringList found;
  for (const char* pattern : {"ttyUSB*", "ttyACM*", "ttyS*"}) {
    QStringList names = dev.entryList({QLatin1String(pattern)}, QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    // One prefix per group: the shorter number sorts first, ttyUSB2 before ttyUSB10.
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
      return a.size() != b.size() ? a.size() < b.size() : a < b;
    });
    for (const QString& name : names) found << dev.filePath(name);
  }
  return found;
}

QString stored_serial_port(const SettingsStore& store) {
  return store.get(QLatin1String(kSerialSection), QLatin1String(kSerialPortKey), QString()).trimmed();
}

SerialSettingsDialog::SerialSettingsDialog(SerialPort& serial, SettingsStore& store, QWidget* parent,
                                           const QString& dev_folder)
    : QDialog(parent), serial_(serial), store_(store) {
  setObjectName(QStringLiteral("frmSerialSettings"));
  setWindowTitle(QStringLiteral("Serial settings"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Serial device of the evaluation board (460800 baud, 8N1):"), this));
  devices_ = new QListWidget(this);
  devices_->setObjectName(QStringLiteral("lstSerialDevices"));
  devices_->addItems(serial_device_candidates(dev_folder));
  layout->addWidget(devices_);
  auto* device_label = new QLabel(QStringLiteral("Device (pick one above or type its path), or a board served over "
                                                 "the network: rfc2217://HOST:PORT or socket://HOST:PORT"),
                                  this);
  device_label->setWordWrap(true);
  layout->addWidget(device_label);
  port_name_ = new QLineEdit(QString::fromStdString(serial.port_name()), this);
  port_name_->setObjectName(QStringLiteral("txtPortName"));
  layout->addWidget(port_name_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  const QList<QListWidgetItem*> current = devices_->findItems(port_name_->text(), Qt::MatchExactly);
  if (!current.isEmpty()) devices_->setCurrentItem(current.front());
  // Only a device the user picks replaces the name.  The list's current item
  // alone is no choice: the list makes its first row current when it gets
  // the focus, and the device in use (a /dev/serial/by-id link, a
  // pseudo-terminal, a --port value) need not be listed at all.
  connect(devices_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> picked = devices_->selectedItems();
    if (!picked.isEmpty()) port_name_->setText(picked.front()->text());
  });
  connect(devices_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
  resize(380, 320);
}

void SerialSettingsDialog::accept() {
  const QString name = port_name_->text().trimmed();
  if (name.isEmpty()) {
    port_name_->setFocus();
    port_name_->setPlaceholderText(QStringLiteral("a device path, such as /dev/ttyUSB0, or rfc2217://HOST:PORT"));
    return;  // an empty name would leave the board unreachable
  }
  // Confirming the device in use changes nothing, and stores nothing.
  if (name.toStdString() != serial_.port_name()) {
    store_.save(QLatin1String(kSerialSection), QLatin1String(kSerialPortKey), name);
    serial_.set_port_name(name.toStdString());
    // The next board access reconnects on the new device.
    serial_.close_com_port();
  }
  QDialog::accept();
}

}  // namespace phylab::app
