#include "app/main_window.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QScreen>
#include <QScrollArea>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>
#include <vector>

#include "app/app_icon.h"
#include "app/form_state.h"
#include "app/control_array.h"
#include "app/desktop_opener.h"
#include "app/pinout_page_widget.h"
#include "app/registers_page_widget.h"
#include "app/report_dialog.h"
#include "app/report_progress.h"
#include "app/serial_settings.h"
#include "pages/pinout_table.h"
#include "session/connection_status.h"
#include "session/session.h"
#include "util/version.h"

namespace phylab::app {

namespace {

constexpr int kTimerIntervalMs = 1000;
constexpr unsigned kCoreButtonColour = 0x008000;  // &H8000, green

const char* const kPageCaptions[kPageCount] = {"Summary",    "Settings", "Registers", "Scripting",
                                               "LPBK/ PRBS", "CD",       "Pinout",    "Tab 7"};

// The keys that press the pages' buttons.  A key works on the page shown,
// so pages may share one.
struct ButtonShortcut {
  int page;
  const char* button;
  const char* keys;
};
const ButtonShortcut kButtonShortcuts[] = {
    {kSettingsPage, "update", "Alt+U"},
    {kRegistersPage, "read_from_reg", "Alt+R"},
    {kRegistersPage, "write_to_specific_reg", "Alt+W"},
    {kRegistersPage, "read_all_registers", "Alt+A"},
    {kRegistersPage, "write_to_registers", "Alt+L"},
    {kScriptingPage, "cmdRunScript", "Alt+R"},
    {kScriptingPage, "cmdEditScript", "Alt+E"},
    {kScriptingPage, "cmdScriptFile", "Alt+S"},
    {kScriptingPage, "cmdOutputFile", "Alt+T"},
    {kScriptingPage, "open_output_file", "Alt+O"},
    {kLpbkPrbsPage, "update_loopback", "Alt+U"},
    {kLpbkPrbsPage, "update_prbs", "Alt+R"},
    {kLpbkPrbsPage, "clear_counter_prbs", "Alt+C"},
    {kLpbkPrbsPage, "smb_transmit", "Alt+S"},
    {kLpbkPrbsPage, "smb_clear_cntrs", "Alt+L"},
    {kCdPage, "cmdRun_alcd", "Alt+L"},
    {kCdPage, "cmdRun_TDR", "Alt+T"},
};

QTimer* make_timer(const char* name, QObject* parent) {
  auto* timer = new QTimer(parent);
  timer->setObjectName(QLatin1String(name));
  timer->setInterval(kTimerIntervalMs);
  return timer;
}

}  // namespace

MainWindow::MainWindow(Session& session, SettingsStore& store, const PageMakers& makers, QWidget* parent)
    : QMainWindow(parent), session_(session), store_(store) {
  setObjectName(QStringLiteral("main"));
  setWindowTitle(QLatin1String(kMainWindowTitle));
  setWindowIcon(phylab_icon());
  open_file = open_with_desktop;

  const auto add = [this](QMenu* menu, const char* name, const QString& text, const QKeySequence& keys,
                          auto slot) {
    QAction* a = menu->addAction(text);
    a->setObjectName(QLatin1String(name));
    if (!keys.isEmpty()) a->setShortcut(keys);
    connect(a, &QAction::triggered, this, slot);
    return a;
  };
  QMenu* file = menuBar()->addMenu(QStringLiteral("&File"));
  add(file, "mnuSerialSettings", QStringLiteral("&Serial settings..."), QKeySequence(),
      [this] { open_serial_settings(); });
  add(file, "mnuReport", QStringLiteral("&Report..."), QKeySequence(QStringLiteral("Ctrl+Shift+R")),
      [this] { open_report_dialog(); });
  file->addSeparator();
  add(file, "mnuQuit", QStringLiteral("&Quit"), QKeySequence(QStringLiteral("Ctrl+Q")), [this] { close(); });
  QMenu* pages = menuBar()->addMenu(QStringLiteral("&Page"));
  add(pages, "mnuRefresh", QStringLiteral("Re&fresh"), QKeySequence(Qt::Key_F5), [this] { refresh_page(); });
  add(pages, "mnuRun", QStringLiteral("&Run"), QKeySequence(QStringLiteral("Ctrl+R")),
      [this] { run_page_action(); });
  pages->addSeparator();
  for (int i = 0; i < kSpareTab; ++i) {
    const QByteArray name = "mnuPage" + QByteArray::number(i);
    add(pages, name.constData(), QLatin1String(kPageCaptions[i]),
        QKeySequence(QStringLiteral("Ctrl+%1").arg(i + 1)), [this, i] { tabs_->setCurrentIndex(i); });
  }
  QMenu* help = menuBar()->addMenu(QStringLiteral("&Help"));
  add(help, "mnuAbout", QStringLiteral("&About phylab"), QKeySequence(), [this] { show_about(); });

  tabs_ = new QTabWidget(this);
  tabs_->setObjectName(QStringLiteral("SSTab1"));
  tabs_->setUsesScrollButtons(false);
  tabs_->setDocumentMode(false);
  setCentralWidget(tabs_);

  const PageMaker* external[kPageCount] = {&makers.summary, &makers.settings, nullptr, &makers.scripting,
                                           &makers.lpbk_prbs, &makers.cd, nullptr, nullptr};
  for (int i = 0; i < kPageCount; ++i) {
    QWidget* page = nullptr;
    if (i == kRegistersPage) {
      page = registers_ = new RegistersPageWidget(session_, tabs_);
    } else if (i == kPinoutPage) {
      page = pinout_ = new PinoutPageWidget(tabs_);
    } else if (external[i] && *external[i]) {
      page = (*external[i])(session_, tabs_);
    }
    if (!page) page = new QWidget(tabs_);  // "Tab 7" holds nothing
    pages_[static_cast<size_t>(i)] = page;
    // A window lower or narrower than a page's layout needs scrolls the page
    // instead of squeezing its controls.
    auto* scroll = new QScrollArea(tabs_);
    scroll->setObjectName(QStringLiteral("page_scroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(page);
    tabs_->addTab(scroll, QLatin1String(kPageCaptions[i]));
    if (PageOperations* ops = dynamic_cast<PageOperations*>(page)) {
      ops->on_outcome = [this](const std::string& operation, const std::string& error) {
        show_operation_outcome(operation, error);
      };
    }
  }
  for (const ButtonShortcut& shortcut : kButtonShortcuts) {
    if (QWidget* on = page(shortcut.page)) {
      if (auto* button = find_control<QAbstractButton>(on, QLatin1String(shortcut.button))) {
        give_shortcut(button, QKeySequence(QLatin1String(shortcut.keys)));
      }
    }
  }
  // The window's design has the Pinout page in front.
  tabs_->setCurrentIndex(kPinoutPage);
  connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::page_switch);

  // The status line, in two rows: where the chassis and the board are.
  auto* status = new QWidget(statusBar());
  auto* rows = new QVBoxLayout(status);
  rows->setContentsMargins(2, 0, 2, 0);
  rows->setSpacing(0);
  chassis_status_ = new QLabel(status);
  chassis_status_->setObjectName(QStringLiteral("lblChassisStatus"));
  board_status_ = new QLabel(status);
  board_status_->setObjectName(QStringLiteral("lblBoardStatus"));
  // A write a page could not make; hidden until one fails.
  operation_status_ = new QLabel(status);
  operation_status_->setObjectName(QStringLiteral("lblOperationStatus"));
  operation_status_->setStyleSheet(QStringLiteral("color: #c00000;"));
  operation_status_->hide();
  // The last report's verdict and where its files went, with a button to
  // their folder; hidden until one ran.
  auto* report_row = new QWidget(status);
  auto* report_layout = new QHBoxLayout(report_row);
  report_layout->setContentsMargins(0, 0, 0, 0);
  report_status_ = new QLabel(report_row);
  report_status_->setObjectName(QStringLiteral("lblReportStatus"));
  report_status_->setWordWrap(true);
  open_folder_ = new QPushButton(QStringLiteral("Open folder"), report_row);
  open_folder_->setObjectName(QStringLiteral("cmdOpenReportFolder"));
  connect(open_folder_, &QPushButton::clicked, this, [this] {
    if (open_file && !report_folder_.isEmpty() && !open_file(report_folder_)) {
      show_operation_outcome("Open folder", "no file manager opened " + report_folder_.toStdString());
    }
  });
  report_layout->addWidget(report_status_, 1);
  report_layout->addWidget(open_folder_, 0, Qt::AlignTop);
  report_row->hide();
  for (QLabel* label : {chassis_status_, board_status_, operation_status_, report_status_}) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);  // the log's path can be copied
    // A narrow window cuts a long line short; its tip holds all of it.
    label->setMinimumWidth(1);
  }
  rows->addWidget(chassis_status_);
  rows->addWidget(board_status_);
  rows->addWidget(operation_status_);
  rows->addWidget(report_row);
  statusBar()->addWidget(status, 1);
  refresh_status_line();

  setMinimumSize(kMinimumWidth, kMinimumHeight);
  resize(kDefaultWidth, kDefaultHeight);

  summary_timer_ = make_timer("summary_timer", this);
  shell_timer_ = make_timer("shell_timer", this);
  prbs_timer_ = make_timer("Timer_prbs", this);
  cd_timer_ = make_timer("cd_timer", this);
  connect(summary_timer_, &QTimer::timeout, this, &MainWindow::summary_timer_tick);
  connect(shell_timer_, &QTimer::timeout, this, &MainWindow::shell_timer_tick);
  connect(prbs_timer_, &QTimer::timeout, this, &MainWindow::prbs_timer_tick);
  connect(cd_timer_, &QTimer::timeout, this, &MainWindow::cd_timer_tick);
  // Only the shell timer runs from the start: it touches no link.  The
  // others wait for the load, which runs after the set-up window's "update"
  // (a tick before it would call an unlinked chassis and log a false error).
  shell_timer_->start();

  register_form(this);
  session_.fpga().link_failure_action = [this] { unload_procedure(); };
}

MainWindow::~MainWindow() { session_.fpga().link_failure_action = nullptr; }

QWidget* MainWindow::page(int index) const {
  return index >= 0 && index < kPageCount ? pages_[static_cast<size_t>(index)] : nullptr;
}

PageOperations* MainWindow::page_operations(int index) const { return dynamic_cast<PageOperations*>(page(index)); }

void MainWindow::setVisible(bool visible) {
  if (visible && !loaded_) load();
  QMainWindow::setVisible(visible);
}

void MainWindow::load() {
  if (loaded_) return;
  loaded_ = true;
  // The tab bar holds all seven visible pages in one row.  The first-start
  // size, or a size saved on a larger screen, is cut down to this screen.
  const auto fit_screen = [this] {
    if (const QScreen* shown_on = screen()) {
      const QSize room = shown_on->availableGeometry().size().expandedTo(minimumSize());
      if (width() > room.width() || height() > room.height()) resize(size().boundedTo(room));
    }
  };
  fit_screen();
  persist_form_state(this, false, store_);
  fit_screen();
  tabs_->setTabVisible(kSpareTab, false);

  auto* shell = findChild<QPlainTextEdit*>(QStringLiteral("txtShell"));
  if (session_.transcript().text().empty() && (!shell || shell->toPlainText().isEmpty())) {
    session_.transcript().set_text(">");
  }

  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("device_select"))) {
    button->setText(QStringLiteral(" DUT "));
    set_back_colour(button, rgb_colour(kCoreButtonColour));
    button->setEnabled(false);
  }
  // Every page works on the DUT core from here on.
  session_.selections().selected_core = kCoreDut;

  // The register list was built with its page.  Showing the Summary page
  // runs its page switch.
  tabs_->setCurrentIndex(kSummaryPage);
  initial_setup();
  summary_timer_->start();
  prbs_timer_->start();
  cd_timer_->start();
  refresh_status_line();
  // The shell history was created with its one empty entry.
}

void MainWindow::initial_setup() {
  for (QPushButton* button : findChildren<QPushButton*>(QStringLiteral("device_select"))) button->hide();
  // Each page hides its design-only controls and refreshes what it shows.
  for (int i = 0; i < kPageCount; ++i) {
    if (PageOperations* ops = page_operations(i)) ops->initial_setup();
  }
  session_.transcript().enable_shell_timer();
  shell_timer_->start();
  session_.transcript().caret_to_end();
  show_shell();
}

void MainWindow::page_switch(int index) {
  if (PageOperations* ops = page_operations(index)) ops->page_shown();
  refresh_status_line();
}

void MainWindow::summary_timer_tick() {
  if (tabs_->currentIndex() != kSummaryPage) return;
  if (PageOperations* ops = page_operations(kSummaryPage)) ops->summary_tick();
}

void MainWindow::shell_timer_tick() {
  ShellTranscript& transcript = session_.transcript();
  if (transcript.shell_timer_enabled()) {
    transcript.shell_timer_tick();
    show_shell();
  }
  if (!transcript.shell_timer_enabled()) shell_timer_->stop();
}

void MainWindow::prbs_timer_tick() {
  for (int i = 0; i < kPageCount; ++i) {
    if (PageOperations* ops = page_operations(i)) ops->prbs_tick();
  }
  // Once a second is soon enough for what the status line shows.
  refresh_status_line();
}

void MainWindow::refresh_status_line() {
  const ConnectionStatus status = connection_status(session_);
  const auto show = [](QLabel* label, const std::string& text, bool failed) {
    const QString shown = QString::fromStdString(text);
    if (label->text() == shown && label->property("failed").toBool() == failed) return;
    label->setText(shown);
    label->setToolTip(shown);
    label->setProperty("failed", failed);
    label->setStyleSheet(failed ? QStringLiteral("color: #c00000;") : QString());
  };
  show(board_status_, status.board, status.board_silent);
  show(chassis_status_, status.chassis, status.chassis_failed);
}

void MainWindow::cd_timer_tick() {
  for (int i = 0; i < kPageCount; ++i) {
    if (PageOperations* ops = page_operations(i)) ops->cd_tick();
  }
}

void MainWindow::show_shell() {
  // The shell widget shows the transcript again on its change notice (the
  // caret moved without the text changing).
  if (session_.transcript().on_changed) session_.transcript().on_changed();
}

void MainWindow::unload_procedure() {
  session_.chassis().smb_unlink();
  persist_form_state(this, true, store_);
  unload_other_forms(this);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // A script run still in progress below this event ends at its next check
  // instead of going on with no window to stop it.
  session_.scripts().request_stop();
  unload_procedure();
  summary_timer_->stop();
  shell_timer_->stop();
  prbs_timer_->stop();
  cd_timer_->stop();
  event->accept();
}

void MainWindow::open_serial_settings() {
  SerialSettingsDialog dialog(session_.serial(), store_, this);
  dialog.exec();
  refresh_status_line();
}

std::filesystem::path MainWindow::data_folder() const { return session_.data_folder(); }

QAction* MainWindow::action(const QString& name) const {
  return name.startsWith(QLatin1String("mnu")) ? findChild<QAction*>(name) : nullptr;
}

void MainWindow::refresh_page() {
  if (PageOperations* ops = page_operations(tabs_->currentIndex())) ops->page_shown();
  refresh_status_line();
}

void MainWindow::run_page_action() {
  PageOperations* ops = page_operations(tabs_->currentIndex());
  if (!ops || !ops->run_action()) {
    statusBar()->showMessage(
        QStringLiteral("%1 has nothing to run (Ctrl+R runs the script, PRBS or the cable length test)")
            .arg(tabs_->tabText(tabs_->currentIndex())),
        4000);
  }
}

void MainWindow::show_about() {
  auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("About phylab"),
                              QStringLiteral("<b>phylab %1</b><p>Brings up and tests a 10/100 Ethernet PHY, the "
                                             "%3: registers, link, loopback, PRBS, cable tests and "
                                             "chassis traffic, all of it scriptable.</p>"
                                             "<p>Qt %2</p>")
                                  .arg(QLatin1String(kVersion), QLatin1String(qVersion()), QLatin1String(kChipName)),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("dlgAbout"));
  box->setIconPixmap(phylab_icon().pixmap(64, 64));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

void MainWindow::show_operation_outcome(const std::string& operation, const std::string& error) {
  const QString name = QString::fromStdString(operation);
  if (error.empty()) {
    // A success clears only the failure of the same operation.
    if (failed_operation_ == name) {
      failed_operation_.clear();
      operation_status_->clear();
      operation_status_->hide();
    }
    return;
  }
  failed_operation_ = name;
  const QString text = QStringLiteral("%1 failed: %2").arg(name, QString::fromStdString(error));
  operation_status_->setText(text);
  operation_status_->setToolTip(text);
  operation_status_->show();
}

void MainWindow::open_report_dialog() {
  // The dialog stays open across reports: board after board, each one's
  // history shown once its report has run.
  ReportDialog dialog(store_, session_.data_folder(), this);
  dialog.set_runner([this](const ReportRequest& request) { return board_history_after(run_report(request)); });
  dialog.exec();
}

WindowReport MainWindow::run_report(const ReportRequest& request) {
  // The pages' timers would read registers between the report's steps.
  std::vector<QTimer*> resting;
  for (QTimer* timer : {summary_timer_, shell_timer_, prbs_timer_, cd_timer_}) {
    if (timer && timer->isActive()) {
      timer->stop();
      resting.push_back(timer);
    }
  }
  report_running_ = true;
  const WindowReport report = run_report_with_progress(session_, request, this, open_file);
  report_running_ = false;
  if (end_after_report_) {
    end_on_signal();
    return report;
  }
  for (QTimer* timer : resting) timer->start();
  // The verdict and where the files are stay on the status line, also after
  // Cancel or when no browser opened the page.
  const QString text = report_outcome_text(report);
  report_status_->setText(text);
  report_status_->setToolTip(text);
  report_status_->setStyleSheet(report.passed ? QString() : QStringLiteral("color: #c00000;"));
  const QString saved = !report.html_file.isEmpty() ? report.html_file : report.json_file;
  report_folder_ = saved.isEmpty() ? QString() : QFileInfo(saved).absolutePath();
  open_folder_->setVisible(!report_folder_.isEmpty());
  report_status_->parentWidget()->show();
  return report;
}

void MainWindow::end_on_signal() {
  session_.scripts().request_stop();
  if (report_running_) {
    end_after_report_ = true;  // the report sees the stop token; this ends once it returns
    return;
  }
  if (isVisible()) close();
  QCoreApplication::quit();
}

}  // namespace phylab::app
