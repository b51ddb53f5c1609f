// "Serial settings" on the main menu: which serial device the board is on.
// The choice is kept in the settings store and handed to the serial link.
#pragma once

#include <QDialog>
#include <QStringList>

#include "app/settings_store.h"

class QLineEdit;
class QListWidget;

namespace phylab {
class SerialPort;
}

namespace phylab::app {

inline constexpr const char* kSerialSection = "SerialSettings";
inline constexpr const char* kSerialPortKey = "Port";

// The serial devices of the machine that exist now: /dev/ttyUSB*,
// /dev/ttyACM* and /dev/ttyS*, in that order, each group sorted by number.
QStringList serial_device_candidates(const QString& dev_folder = QStringLiteral("/dev"));

// The stored port name, empty when none was chosen.
QString stored_serial_port(const SettingsStore& store);

class SerialSettingsDialog final : public QDialog {
  Q_OBJECT
 public:
  // Lists the serial devices found in `dev_folder`; the name box starts
  // with the device in use.
  SerialSettingsDialog(SerialPort& serial, SettingsStore& store, QWidget* parent = nullptr,
                       const QString& dev_folder = QStringLiteral("/dev"));

  QListWidget* devices() const { return devices_; }
  QLineEdit* port_name() const { return port_name_; }

  void accept() override;

 private:
  SerialPort& serial_;
  SettingsStore& store_;
  QListWidget* devices_;
  QLineEdit* port_name_;
};

}  // namespace phylab::app
