// phylab: the window program.
#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <memory>

#include "app/main_window.h"
#include "app/program_options.h"
#include "app/qt_platform.h"
#include "app/screenshots.h"
#include "app/serial_settings.h"
#include "app/settings_store.h"
#include "app/setup_window.h"
#include "app/usb_error_window.h"
#include "session/sim_session.h"
#include "util/version.h"

using namespace phylab;
using namespace phylab::app;

int main(int argc, char** argv) {
  const ProgramOptions options = parse_program_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok) {
    std::cerr << "phylab: " << options.error << "\nTry 'phylab --help'.\n";
    return 2;
  }
  if (options.help) {
    std::cout << program_usage();
    return 0;
  }
  if (options.version) {
    std::cout << "phylab " << phylab::kVersion << "\n";
    return 0;
  }

  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  QApplication::setApplicationName(QStringLiteral("phylab"));
  const bool screenshots = !options.screenshot_dir.empty();

  std::unique_ptr<SimBench> sim;
  if (options.sim) {
    std::string error;
    sim = start_sim_bench(options.bench, &error);
    if (!sim) {
      std::cerr << "phylab: cannot start the simulated bench: " << error << "\n";
      return 1;
    }
  }

  // A screenshot run starts from nothing saved and leaves the user's
  // settings alone.
  std::unique_ptr<SettingsStore> store;
  if (screenshots) {
    store = std::make_unique<MemorySettingsStore>();
  } else {
    store = std::make_unique<QSettingsStore>();
  }
  std::unique_ptr<MessageSink> messages;
  if (screenshots) {
    messages = std::make_unique<StderrMessageSink>();
  } else {
    messages = std::make_unique<QtMessageSink>();
  }

  SessionOptions session_options;
  if (sim) sim->point_session(session_options);
  // The board's port: --port, else PHYLAB_PORT, else the one chosen under
  // Serial settings, else the usual device.
  if (!options.port.empty()) {
    session_options.port_name = options.port;
  } else if (!sim && qEnvironmentVariableIsEmpty("PHYLAB_PORT")) {
    session_options.port_name = stored_serial_port(*store).toStdString();
  }
  if (!options.smartbits_lib.empty()) session_options.smartbits_library = options.smartbits_lib;
  session_options.messages = messages.get();
  Session session(session_options);
  if (SystemClock* clock = session.system_clock()) install_event_pump(*clock);

  UsbErrorWindow usb_window(session.usb_errors());
  SetupWindow setup(session, *store);
  MainWindow main_window(session, *store, standard_pages());
  setup.set_open_main_window([&main_window] { main_window.show(); });
  if (sim) setup.offer_chassis_address(QString::fromStdString(sim->chassis_address));

  if (screenshots) {
    if (!session.library().loaded()) messages->message_box(MessageKind::Warning, session.library().load_error());
    return save_screenshots(setup, main_window, QString::fromStdString(options.screenshot_dir));
  }

  setup.show();
  // Said once; every chassis call then fails and is logged.
  if (!session.library().loaded()) messages->message_box(MessageKind::Warning, session.library().load_error());
  return QApplication::exec();
}
