#include "app/screenshots.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <iostream>

#include "app/main_window.h"
#include "app/pinout_page_widget.h"
#include "app/registers_page_widget.h"
#include "app/report_dialog.h"
#include "app/setup_window.h"
#include "cli/exit_status.h"
#include "util/terminal_text.h"

namespace phylab::app {

namespace {

const char* const kPageFiles[] = {"main-0-summary",   "main-1-settings", "main-2-registers", "main-3-scripting",
                                  "main-4-lpbk-prbs", "main-5-cd",       "main-6-pinout"};

void settle() {
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Runs the event loop (timers included) for `ms` milliseconds.
void run_events_for(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

bool save(QWidget& window, const QDir& folder, const QString& name) {
  settle();
  const QString path = folder.filePath(name + QStringLiteral(".png"));
  if (window.grab().save(path, "PNG")) return true;
  std::cerr << "phylab: cannot write " << printable_text(path.toStdString()) << "\n";
  return false;
}

}  // namespace

int save_screenshots(SetupWindow& setup, MainWindow& main_window, const QString& folder) {
  QDir dir(folder);
  if (!dir.mkpath(QStringLiteral("."))) {
    std::cerr << "phylab: cannot create the folder " << printable_text(folder.toStdString()) << "\n";
    return cli::kExitFailed;
  }
  bool ok = true;
  setup.show();
  ok = save(setup, dir, QStringLiteral("frmAllGlobal")) && ok;
  setup.update_smb_connection();
  // The window at its first-start size, whatever the screen the run has.
  main_window.resize(kDefaultWidth, kDefaultHeight);
  // Give the link time to come up (auto-negotiation takes about a second and
  // a half); the Summary page refreshes itself once a second meanwhile.
  run_events_for(2500);
  for (int page = 0; page < static_cast<int>(std::size(kPageFiles)); ++page) {
    main_window.tabs()->setCurrentIndex(page);
    // Two pages show more once used: a register ticked open, a pin clicked.
    if (page == kRegistersPage) {
      if (QTreeWidgetItem* bmsr = main_window.registers_page()->node(2)) bmsr->setCheckState(0, Qt::Checked);
    }
    if (page == kCdPage) {
      // Both cable tests, so the page shows their results.
      for (const char* run : {"cmdRun_alcd", "cmdRun_TDR"}) {
        if (auto* button = main_window.findChild<QPushButton*>(QLatin1String(run))) button->click();
      }
    }
    if (page == kPinoutPage) {
      if (QPushButton* pin = main_window.pinout_page()->pin_button(26)) pin->click();
    }
    ok = save(main_window, dir, QLatin1String(kPageFiles[page])) && ok;
  }
  // The Report menu entry's dialog, as it opens.
  {
    ReportDialog dialog(main_window.store(), main_window.data_folder(), &main_window);
    dialog.show();
    ok = save(dialog, dir, QStringLiteral("report-dialog")) && ok;
    dialog.hide();
  }
  main_window.close();
  return ok ? cli::kExitOk : cli::kExitFailed;
}

}  // namespace phylab::app
