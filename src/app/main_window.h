// The main window "main": the tab control SSTab1 with the pages, the four
// one-second timers, the load that restores and refreshes everything, and
// the close procedure that unlinks the chassis and saves the window.
#pragma once

#include <QMainWindow>
#include <array>
#include <filesystem>
#include <functional>

#include "app/page_interface.h"
#include "app/report_progress.h"
#include "app/settings_store.h"

class QAction;
class QLabel;
class QPushButton;
class QTabWidget;
class QTimer;

namespace phylab {
class Session;
}

namespace phylab::app {

class RegistersPageWidget;
class PinoutPageWidget;

// Page indexes of SSTab1.
enum Page : int {
  kSummaryPage = 0,
  kSettingsPage = 1,
  kRegistersPage = 2,
  kScriptingPage = 3,
  kLpbkPrbsPage = 4,
  kCdPage = 5,
  kPinoutPage = 6,
  kSpareTab = 7,
  kPageCount = 8,
};

// Makes the widget of one page; it must also be a PageOperations.
using PageMaker = std::function<QWidget*(Session& session, QWidget* parent)>;
struct PageMakers {
  PageMaker summary;
  PageMaker settings;
  PageMaker scripting;
  PageMaker lpbk_prbs;
  PageMaker cd;
};

// The program's own page widgets.
PageMakers standard_pages();

// The main window's title, as the window's design has it.
inline constexpr const char* kMainWindowTitle = "QX411&QX40xL";

// The main window's size at a first start, and the least it can be made:
// both fit a 1366 x 768 screen with its title bar and a panel.
inline constexpr int kDefaultWidth = 900;
inline constexpr int kDefaultHeight = 660;
inline constexpr int kMinimumWidth = 640;
inline constexpr int kMinimumHeight = 480;

struct ReportRequest;

class MainWindow final : public QMainWindow {
  Q_OBJECT
 public:
  MainWindow(Session& session, SettingsStore& store, const PageMakers& pages, QWidget* parent = nullptr);
  ~MainWindow() override;

  // Showing the window the first time runs its load first.
  void setVisible(bool visible) override;

  // The window's load (runs once).
  void load();
  bool loaded() const { return loaded_; }
  // The public set-up procedure, run by the load.
  void initial_setup();
  // The close procedure: unlink, save the window, close the other windows.
  // Also the board link's failure action, after which the window stays open.
  void unload_procedure();

  QTabWidget* tabs() const { return tabs_; }
  QWidget* page(int index) const;
  PageOperations* page_operations(int index) const;
  RegistersPageWidget* registers_page() const { return registers_; }
  PinoutPageWidget* pinout_page() const { return pinout_; }

  QTimer* summary_timer() const { return summary_timer_; }
  QTimer* shell_timer() const { return shell_timer_; }
  QTimer* prbs_timer() const { return prbs_timer_; }
  QTimer* cd_timer() const { return cd_timer_; }

  // The "Report..." menu entry: the report dialog, which runs a report per
  // board and shows each board's history until it is closed.
  void open_report_dialog();
  // The bring-up report with a progress dialog, the page opened with
  // `open_file` (the desktop opener; tests put a recorder there).  The
  // timers rest meanwhile.  The status line then says the verdict and where
  // the files are (and where the board's record went), and offers their
  // folder.
  WindowReport run_report(const ReportRequest& request);
  std::function<bool(const QString&)> open_file;
  // SIGTERM or SIGHUP (the session's stop token is raised already): a
  // running script stops; a running report stops and puts the PHY back
  // first; then the window closes as if the user closed it and the program
  // ends.
  void end_on_signal();
  // The folder of the last report's files ("Open folder"); empty before one.
  const QString& report_folder() const { return report_folder_; }
  QPushButton* open_report_folder_button() const { return open_folder_; }

  // The menu's actions by objectName ("mnuReport", "mnuQuit", "mnuRefresh",
  // "mnuRun", "mnuAbout", "mnuPage0".."mnuPage6"); null for another name.
  QAction* action(const QString& name) const;
  SettingsStore& store() const { return store_; }
  std::filesystem::path data_folder() const;
  // F5: the shown page's refresh (its page switch work) and the status line.
  void refresh_page();
  // Ctrl+R: the shown page's main action; the status line says when the
  // page has none.
  void run_page_action();
  void show_about();

  // The work of one tick of each timer (the timers call these).
  void summary_timer_tick();
  void shell_timer_tick();
  void prbs_timer_tick();
  void cd_timer_tick();

  // The status line: serial port and whether the board answered, chassis
  // address, slot, link and the PHY's MII address.  Reads no link.
  void refresh_status_line();
  QLabel* board_status() const { return board_status_; }
  QLabel* chassis_status() const { return chassis_status_; }
  QLabel* report_status() const { return report_status_; }
  // The last write a page reported: its failure in red, cleared once the
  // same operation goes through.
  QLabel* operation_status() const { return operation_status_; }
  void show_operation_outcome(const std::string& operation, const std::string& error);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void page_switch(int index);
  void show_shell();
  void open_serial_settings();

  Session& session_;
  SettingsStore& store_;
  QTabWidget* tabs_ = nullptr;
  std::array<QWidget*, kPageCount> pages_{};
  RegistersPageWidget* registers_ = nullptr;
  PinoutPageWidget* pinout_ = nullptr;
  QTimer* summary_timer_ = nullptr;
  QTimer* shell_timer_ = nullptr;
  QTimer* prbs_timer_ = nullptr;
  QTimer* cd_timer_ = nullptr;
  QLabel* board_status_ = nullptr;
  QLabel* chassis_status_ = nullptr;
  QLabel* report_status_ = nullptr;
  QLabel* operation_status_ = nullptr;
  QString failed_operation_;  // the operation the shown failure belongs to
  QPushButton* open_folder_ = nullptr;
  QString report_folder_;
  bool loaded_ = false;
  bool report_running_ = false;
  bool end_after_report_ = false;
};

}  // namespace phylab::app
