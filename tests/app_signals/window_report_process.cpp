// The window program's report, as a process of its own on a bench reached
// as real hardware is (phylab-sim's serial device and chassis), with the
// window program's SIGTERM and SIGHUP handling: the tests send it signals.
//
//   window_report_process PORT CHASSIS_IP:PORT SMARTBITS_LIB SLOT JSON_FILE
//
// Says "report running PRBS" on standard output once the report has put the
// PHY in loopback for its PRBS run, and "ended" when the event loop ended.
#include <QApplication>
#include <QProgressDialog>
#include <QTimer>
#include <cstdlib>
#include <iostream>
#include <string>

#include "app/main_window.h"
#include "app/report_dialog.h"
#include "app/qt_platform.h"
#include "app/settings_store.h"
#include "app/stop_signals.h"
#include "link/posix_serial_device.h"
#include "session/session.h"

using namespace phylab;
using namespace phylab::app;

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: window_report_process PORT CHASSIS SMARTBITS_LIB SLOT JSON_FILE\n";
    return 2;
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  StderrMessageSink messages;
  PosixSerialDevice serial_device;
  SessionOptions options;
  options.port_name = argv[1];
  options.smartbits_library = argv[3];
  options.serial_device = &serial_device;
  options.messages = &messages;
  Session session(options);
  if (SystemClock* clock = session.system_clock()) install_event_pump(*clock);

  SmartBitsSetupRequest setup;
  const std::string chassis = argv[2];
  setup.ip_address = chassis;
  setup.slot_selected[static_cast<size_t>(std::atoi(argv[4]) - 1)] = true;
  if (!session.setup_chassis(setup).ready()) {
    std::cerr << "the chassis at " << chassis << " is not ready\n";
    return 3;
  }

  MemorySettingsStore store;
  MainWindow window(session, store, standard_pages());
  window.open_file = [](const QString&) { return false; };
  const StopSignals stop_signals(session.clock().stop_token(), [&window] { window.end_on_signal(); });

  ReportRequest request;
  for (const report::SectionInfo& info : report::kSectionTable) request.sections.set(info.id, false);
  request.sections.set(report::SectionId::prbs, true);
  request.prbs_seconds = 60;
  request.json_file = QString::fromLocal8Bit(argv[5]);

  bool said = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    const auto* dialog = window.findChild<QProgressDialog*>(QStringLiteral("dlgReportProgress"));
    if (!said && dialog && dialog->labelText().startsWith(QStringLiteral("PRBS in"))) {
      said = true;
      std::cout << "report running PRBS" << std::endl;
    }
  });
  watch.start(20);
  QTimer::singleShot(0, &window, [&] { window.run_report(request); });
  const int status = QApplication::exec();
  std::cout << "ended" << std::endl;
  return status;
}
