// phylab: the window program.
#include <QApplication>
#include <QProcess>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "app/app_icon.h"
#include "app/display_check.h"
#include "app/main_window.h"
#include "app/program_options.h"
#include "app/qt_platform.h"
#include "app/screenshots.h"
#include "app/serial_settings.h"
#include "app/settings_store.h"
#include "app/setup_window.h"
#include "app/stop_signals.h"
#include "app/usb_error_window.h"
#include "cli/exit_status.h"
#include "session/sim_session.h"
#include "util/terminal_text.h"
#include "util/version.h"

using namespace phylab;
using namespace phylab::app;

int main(int argc, char** argv) {
  const ProgramOptions options = parse_program_options(std::vector<std::string>(argv + 1, argv + argc));
  if (!options.ok) {
    std::cerr << "phylab: " << printable_text(options.error) << "\nTry 'phylab --help'.\n";
    return cli::kExitUsage;
  }
  // The whole answer of --help and --version: a standard output that refuses
  // it (a full disk, a reader gone) ends with 1.
  auto answer = [](const std::string& text) {
    std::cout << text << std::flush;
    if (std::cout && std::fflush(stdout) == 0) return cli::kExitOk;
    std::cerr << "phylab: cannot write to standard output\n";
    return cli::kExitFailed;
  };
  if (options.help) return answer(program_usage());
  if (options.version) return answer(std::string("phylab ") + phylab::kVersion + "\n");

  if (const std::string no_display = missing_display_message([](const char* name) { return std::getenv(name); });
      !no_display.empty()) {
    std::cerr << no_display;
    return cli::kExitFailed;
  }
  int qt_argc = 1;
  std::unique_ptr<QApplication> app_holder;
  {
    const PlatformFailureGuard guard;
    app_holder = std::make_unique<QApplication>(qt_argc, argv);
  }
  // Qt took the user's locale for the C library too; the window writes every
  // number with a decimal point (as its files and the command line do), so
  // numbers go back to the C rule while texts, dates and input keep the user's.
  std::setlocale(LC_NUMERIC, "C");
  QApplication::setApplicationName(QStringLiteral("phylab"));
  QApplication::setApplicationVersion(QString::fromLatin1(phylab::kVersion));
  QApplication::setWindowIcon(phylab_icon());
  const bool screenshots = !options.screenshot_dir.empty();

  std::unique_ptr<SimBench> sim;
  if (options.sim) {
    std::string error;
    sim = start_sim_bench(options.bench, &error);
    if (!sim) {
      std::cerr << "phylab: cannot start the simulated bench: " << printable_text(error) << "\n";
      return cli::kExitFailed;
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
  // The chassis library: --smartbits-lib, else PHYLAB_SMARTBITS_LIB, else the
  // one picked in the set-up window, else libsmartbits.so.
  if (!options.smartbits_lib.empty()) {
    session_options.smartbits_library = options.smartbits_lib;
  } else if (!sim && qEnvironmentVariableIsEmpty("PHYLAB_SMARTBITS_LIB")) {
    session_options.smartbits_library = stored_chassis_library(*store).toStdString();
  }
  session_options.messages = messages.get();
  Session session(session_options);
  if (SystemClock* clock = session.system_clock()) install_event_pump(*clock);

  UsbErrorWindow usb_window(session.usb_errors());
  SetupWindow setup(session, *store);
  MainWindow main_window(session, *store, standard_pages());
  setup.set_open_main_window([&main_window] { main_window.show(); });
  if (sim) setup.offer_chassis_address(QString::fromStdString(sim->chassis_address));
  // The simulated bench from the set-up window: this program starts again
  // with --sim (the bench runs inside the new one), and this one ends.
  setup.set_start_simulated_bench([] {
    return QProcess::startDetached(QCoreApplication::applicationFilePath(), {QStringLiteral("--sim")});
  });

  if (screenshots) {
    if (!session.library().loaded()) messages->message_box(MessageKind::Warning, session.library().load_error());
    return save_screenshots(setup, main_window, QString::fromStdString(options.screenshot_dir));
  }

  // Without the chassis library the set-up window says so and offers to pick
  // it or to start the simulated bench; every chassis call fails and is
  // logged meanwhile.
  // SIGTERM and SIGHUP end the program as closing the window does, after a
  // running report has put the PHY back.
  const StopSignals stop_signals(session.clock().stop_token(), [&main_window] { main_window.end_on_signal(); });
  setup.show();
  return QApplication::exec();
}
