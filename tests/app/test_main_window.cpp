// The main window's load, page switch, timers and close procedure.  Most
// tests put recording pages where the other pages go, so they see exactly
// which hooks the window calls and when.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSet>
#include <QStatusBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "app/form_state.h"
#include "app/main_window.h"
#include "app/registers_page_widget.h"
#include "app/qt_platform.h"
#include "app/setup_window.h"
#include "app_fixture.h"
#include "util/version.h"

using namespace phylab;
using namespace phylab::app;
using namespace phylab::app::testing;

namespace {

// A page that appends "name:hook" to the test's log for each hook the window calls, so a test can
// compare both which calls happened and their order.
class RecordingPage final : public QWidget, public PageOperations {
 public:
  // The log is held by reference, so the fixture's vector must outlive every page the window
  // makes.
  RecordingPage(std::string name, std::vector<std::string>& log, QWidget* parent)
      : QWidget(parent), name_(std::move(name)), log_(log) {}
  void page_shown() override { log_.push_back(name_ + ":shown"); }
  void initial_setup() override { log_.push_back(name_ + ":setup"); }
  void summary_tick() override { log_.push_back(name_ + ":summary"); }
  void prbs_tick() override { log_.push_back(name_ + ":prbs"); }
  void cd_tick() override { log_.push_back(name_ + ":cd"); }
  // Only the Scripting page has a main action among the recording pages.
  bool run_action() override {
    // Returning false tells the window this page has nothing to run; the keyboard test checks the
    // status message that follows.
    if (name_ != "scripting") return false;
    log_.push_back(name_ + ":run");
    return true;
  }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

// An offline session plus a settings store kept in memory, so saved window state stays inside the
// test and a second window in the same test reads what the first one saved.
class AppMainWindow : public OfflineSessionTest {
 protected:
  // Five makers in the order summary, settings, scripting, lpbk, cd; the initial setup calls
  // arrive in this same order.
  PageMakers recording_pages() {
    auto page = [this](const char* name) {
      // Each maker keeps the name pointer, which points at a string literal, so it stays valid
      // after recording_pages returns.
      return [this, name](Session&, QWidget* parent) -> QWidget* { return new RecordingPage(name, log_, parent); };
    };
    return {page("summary"), page("settings"), page("scripting"), page("lpbk"), page("cd")};
  }
  // Returns the calls since the last take and leaves the log empty, so each check sees only what
  // its own step caused.
  std::vector<std::string> take_log() { return std::exchange(log_, {}); }

  std::vector<std::string> log_;
  MemorySettingsStore store_;
};

}  // namespace

TEST_F(AppMainWindow, LoadShowsTheSummaryBeforeTheInitialSetup) {
  // Constructing the window must run no hook: the load waits for the first show.
  MainWindow window(*session_, store_, recording_pages());
  EXPECT_TRUE(take_log().empty()) << "nothing runs before the load";
  // Nothing ticks before the load: a tick would reach the chassis before
  // the set-up window linked it.
  EXPECT_FALSE(window.summary_timer()->isActive());
  EXPECT_FALSE(window.prbs_timer()->isActive());
  EXPECT_FALSE(window.cd_timer()->isActive());

  // The first show makes the summary page the shown one, then runs every page's initial setup in
  // page order.
  window.show();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"summary:shown", "summary:setup", "settings:setup",
                                                  "scripting:setup", "lpbk:setup", "cd:setup"}));
  EXPECT_EQ(window.tabs()->currentIndex(), kSummaryPage);
  // Eight tabs; the spare one stays hidden but keeps its name.
  EXPECT_EQ(window.tabs()->count(), 8);
  EXPECT_EQ(window.tabs()->tabText(4), "LPBK/ PRBS");
  EXPECT_FALSE(window.tabs()->isTabVisible(kSpareTab));
  EXPECT_EQ(window.tabs()->tabText(kSpareTab), "Tab 7");
  // All four timers start only on load, each at one second.
  for (const QTimer* timer : {window.summary_timer(), window.shell_timer(), window.prbs_timer(), window.cd_timer()}) {
    EXPECT_TRUE(timer->isActive()) << timer->objectName().toStdString();
    EXPECT_EQ(timer->interval(), 1000) << timer->objectName().toStdString();
  }
  // The shell transcript starts as the prompt alone.
  EXPECT_EQ(session_->transcript().text(), ">");
  EXPECT_EQ(window.windowTitle(), "QX411&QX40xL");

  // Hiding and showing again must not repeat the load or restart any hook.
  window.hide();
  window.show();
  EXPECT_TRUE(take_log().empty()) << "the load runs once";
}

TEST_F(AppMainWindow, PageSwitchRunsTheShownPagesWork) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  // Discards the load's calls so only the switches are compared.
  take_log();
  // Each switch must call page_shown on the newly current page and on no other page.
  const std::pair<int, const char*> switches[] = {{kSettingsPage, "settings:shown"}, {kScriptingPage, "scripting:shown"},
                                                  {kLpbkPrbsPage, "lpbk:shown"},     {kCdPage, "cd:shown"},
                                                  {kSummaryPage, "summary:shown"}};
  for (auto [index, expected] : switches) {
    window.tabs()->setCurrentIndex(index);
    EXPECT_EQ(take_log(), std::vector<std::string>{expected});
  }
  // Switching to the pin-out tab reaches none of the five recording pages.
  window.tabs()->setCurrentIndex(kPinoutPage);
  EXPECT_TRUE(take_log().empty());
}

TEST_F(AppMainWindow, TimerTicksReachTheirPages) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  take_log();
  // The summary tick reaches the summary page while it is the current tab.
  window.summary_timer_tick();
  EXPECT_EQ(take_log(), std::vector<std::string>{"summary:summary"});
  window.tabs()->setCurrentIndex(kPinoutPage);
  window.summary_timer_tick();
  EXPECT_TRUE(take_log().empty()) << "the summary refresh runs only while its page is shown";

  // The PRBS status and the TDR notice go on whatever page is shown.
  window.prbs_timer_tick();
  window.cd_timer_tick();
  // Each tick goes to all five pages in page order, whatever tab is current.
  EXPECT_EQ(take_log(), (std::vector<std::string>{"summary:prbs", "settings:prbs", "scripting:prbs", "lpbk:prbs",
                                                  "cd:prbs", "summary:cd", "settings:cd", "scripting:cd", "lpbk:cd",
                                                  "cd:cd"}));
}

TEST_F(AppMainWindow, ShellTimerRunsOnceAfterTheSetUp) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  // The caret is put at the start so that the tick's move to the end can be seen.
  session_->transcript().set_caret(0);
  // One tick moves the caret to the transcript's end and stops the shell timer, so it runs once
  // per load.
  window.shell_timer_tick();
  EXPECT_FALSE(window.shell_timer()->isActive());
  EXPECT_EQ(session_->transcript().caret(), session_->transcript().text().size());
}

TEST_F(AppMainWindow, CloseSavesTheWindowAndClosesTheOthers) {
  // A separate top-level widget registered as a form, which the close procedure must hide.
  QWidget other;
  other.setObjectName("frmAllGlobal");
  register_form(&other);
  other.show();
  {
    MainWindow window(*session_, store_, recording_pages());
    window.show();
    window.move(33, 44);

    // The board's link failure runs the same procedure but the window stays.
    ASSERT_TRUE(session_->fpga().link_failure_action);
    // Runs the close procedure without closing the window: other forms hide and the position is
    // saved; the store holds fifteen times the pixel value, so x = 33 becomes 495.
    session_->fpga().link_failure_action();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(store_.get("main", "Left", ""), "495");

    // Shown again so the real close can be seen hiding it too; the new position 20, 30 is saved as
    // 300 and 450.
    other.show();
    window.move(20, 30);
    window.close();
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(store_.get("main", "Left", ""), "300");
    EXPECT_EQ(store_.get("main", "Top", ""), "450");
  }
  // Checked once the window's block has ended and the window is gone.
  EXPECT_FALSE(session_->fpga().link_failure_action) << "a closed window leaves no action behind";
}

// The real pages, first start and restart.
TEST_F(AppMainWindow, FirstStartThenRestartWithTheRealPages) {
  {
    // standard_pages builds the real pages, so the saved-state walk runs over real controls.
    MainWindow window(*session_, store_, standard_pages());
    window.show();
    // With nothing stored, the first show centres the window on the primary screen.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.pos(), QPoint(screen.x() + (screen.width() - window.width()) / 2,
                                   screen.y() + (screen.height() - window.height()) / 2));
    auto* shell = window.findChild<QPlainTextEdit*>("txtShell");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->toPlainText(), ">");
    // Five core buttons, all hidden and captioned " DUT ", with DUT as the selected core.
    const QList<QPushButton*> cores = window.findChildren<QPushButton*>("device_select");
    EXPECT_EQ(cores.size(), 5);
    for (QPushButton* core : cores) {
      EXPECT_TRUE(core->isHidden());
      EXPECT_EQ(core->text(), " DUT ");
    }
    EXPECT_EQ(session_->selections().selected_core, kCoreDut);
    auto* address = window.findChild<QLineEdit*>("txtRegAddress");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), "") << "a first start empties every unlocked text box";
    EXPECT_EQ(window.findChild<QPlainTextEdit*>("pin_info")->toPlainText(), "");
    // The walk reaches the other pages' controls without knowing them.
    for (const QRadioButton* option : window.findChildren<QRadioButton*>()) {
      EXPECT_FALSE(option->isChecked()) << option->objectName().toStdString();
    }
    // Lists that are not editable start on their first entry.
    for (const QComboBox* list : window.findChildren<QComboBox*>()) {
      if (!list->isEditable()) {
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString();
      }
    }

    // A text box and the transcript are changed before the close, so the restart can show both
    // were saved.
    address->setText("1f");
    session_->transcript().set_text(">rd 1\r\n>");
    window.close();
  }
  // Emptying the session's transcript leaves the store as the only place it can come back from.
  session_->transcript().set_text("");
  MainWindow again(*session_, store_, standard_pages());
  again.show();
  EXPECT_EQ(again.findChild<QLineEdit*>("txtRegAddress")->text(), "1f");
  EXPECT_EQ(session_->transcript().text(), ">rd 1\r\n>") << "the shell transcript comes back";
}

// Closed maximised, the window keeps the shell transcript, the file names
// and the options, and opens maximised again over its normal size.
TEST_F(AppMainWindow, AMaximisedCloseKeepsTheTranscriptAndOptions) {
  {
    MainWindow window(*session_, store_, standard_pages());
    window.show();
    const QSize normal(700, 500);  // within the offscreen screen and above the least size
    window.resize(normal);
    window.findChild<QLineEdit*>("txtScriptFile")->setText("bringup.txt");
    auto* average = window.findChild<QCheckBox*>("average");
    ASSERT_NE(average, nullptr);
    average->setChecked(true);
    session_->transcript().set_text(">rd 1\r\n7949\r\n>");
    // The state change resizes the window only once events are processed, so the test waits up to
    // five seconds for the size to move.
    window.setWindowState(Qt::WindowMaximized);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.size() != normal; }, 5000));
    window.close();
  }
  // While maximised the store keeps the normal size, 700 x 500 saved as 10500 and 7500 at fifteen
  // per pixel, beside the Maximized flag.
  EXPECT_EQ(store_.get("main", "Maximized", ""), "True");
  EXPECT_EQ(store_.get("main", "Width", ""), "10500");
  EXPECT_EQ(store_.get("main", "Height", ""), "7500");
  session_->transcript().set_text("");
  MainWindow again(*session_, store_, standard_pages());
  again.show();
  EXPECT_TRUE(again.isMaximized());
  EXPECT_EQ(session_->transcript().text(), ">rd 1\r\n7949\r\n>");
  EXPECT_EQ(again.findChild<QLineEdit*>("txtScriptFile")->text(), "bringup.txt");
  EXPECT_TRUE(again.findChild<QCheckBox*>("average")->isChecked());
  // Leaving the maximised state must bring back the saved normal size.
  again.setWindowState(Qt::WindowNoState);
  ASSERT_TRUE(QTest::qWaitFor([&] { return again.size() == QSize(700, 500); }, 5000)) << again.width();
  again.close();
}

// Every button a page shows has a key that presses it, named in its tip and
// unique on its page; the captions stay as designed.
TEST_F(AppMainWindow, PageButtonsHaveTheirShortcuts) {
  MainWindow window(*session_, store_, standard_pages());
  window.show();
  // Every tab before the pin-out tab, indices 0 to kPinoutPage - 1.
  for (int i = 0; i < kPinoutPage; ++i) {
    window.tabs()->setCurrentIndex(i);
    // Keys are gathered per page: one key may appear on two pages but never twice on one.
    QSet<QString> keys;
    for (QPushButton* button : window.page(i)->findChildren<QPushButton*>()) {
      // Buttons not shown on the page are skipped; only shown ones need a key.
      if (!button->isVisibleTo(window.page(i))) continue;
      const std::string name = window.tabs()->tabText(i).toStdString() + ": " + button->objectName().toStdString();
      if (button->objectName() == "reset") continue;  // HW Reset: never a key away
      const QString key = button->shortcut().toString();
      EXPECT_FALSE(key.isEmpty()) << name;
      EXPECT_FALSE(keys.contains(key)) << name << " shares " << key.toStdString();
      keys.insert(key);
      // The tip must name the key in the platform's own spelling, hence NativeText.
      EXPECT_TRUE(button->toolTip().contains(button->shortcut().toString(QKeySequence::NativeText))) << name;
      // An ampersand would make Qt draw a mnemonic and change the designed caption.
      EXPECT_FALSE(button->text().contains('&')) << name;
    }
  }
  window.close();
}

// The window follows its size: a 1366 x 768 screen holds it, and at its
// least size every page still gets the room its layout asks for.
TEST_F(AppMainWindow, ResizableWindowFitsASmallScreenAndItsPagesFollow) {
  MainWindow window(*session_, store_, standard_pages());
  window.show();
  EXPECT_NE(window.minimumSize(), window.maximumSize()) << "the window can be resized";
  EXPECT_TRUE(window.windowFlags() & Qt::WindowMaximizeButtonHint);
  const QSize laptop(1366, 768 - 30 - 40);  // the screen less a title bar and a panel
  EXPECT_LE(window.minimumSizeHint().width(), laptop.width());
  EXPECT_LE(window.minimumSizeHint().height(), laptop.height());
  EXPECT_LE(kDefaultWidth, laptop.width());
  EXPECT_LE(kDefaultHeight, laptop.height());

  // At the first-start size every page has the room its layout needs; at
  // the least size a page scrolls rather than squeeze its controls.
  for (const QSize size : {QSize(kDefaultWidth, kDefaultHeight), QSize(kMinimumWidth, kMinimumHeight)}) {
    // The same checks run first at the default size, then at the least size.
    window.resize(size);
    for (int i = 0; i < kSpareTab; ++i) {
      window.tabs()->setCurrentIndex(i);
      // Events are processed so the layouts apply the new size before the page is measured.
      QApplication::processEvents();
      const std::string name = window.tabs()->tabText(i).toStdString() + " at " + std::to_string(size.width()) + "x" +
                               std::to_string(size.height());
      const QSize needed = window.page(i)->minimumSizeHint();
      EXPECT_GE(window.page(i)->width(), needed.width()) << name;
      EXPECT_GE(window.page(i)->height(), needed.height()) << name;
      // Only at the default size must the page fit its tab without scrolling; at the least size a
      // scroll area may hold it.
      if (size.width() == kDefaultWidth) {
        const QSize room = window.tabs()->currentWidget()->size();
        EXPECT_LE(needed.width(), room.width()) << name;
        EXPECT_LE(needed.height(), room.height()) << name;
      }
    }
  }
  window.tabs()->setCurrentIndex(kRegistersPage);
  // The register tree is measured at the least size, the loop's last, and must widen by more than
  // 400 pixels at 1300 x 700.
  const int narrow = window.registers_page()->tree()->width();
  window.resize(1300, 700);
  QApplication::processEvents();
  EXPECT_GT(window.registers_page()->tree()->width(), narrow + 400) << "the register list takes the new width";
  window.close();
}

// The keyboard reaches the pages, the refresh and the run; Ctrl+R on a page
// without a main action says so instead of doing nothing.
TEST_F(AppMainWindow, ShortcutsSwitchRefreshAndRunThePages) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  // Window shortcuts fire only in the active window, so the keys are sent after activation.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  take_log();
  struct Step {
    QKeySequence keys;
    int page;                        // current afterwards
    std::vector<std::string> calls;  // what reached the pages
  };
  // Ctrl with a digit picks a tab, F5 shows the current page again, Ctrl+R runs its action; Ctrl+R
  // on Settings reaches no hook because its run_action returns false, and Ctrl+7 lands on the
  // pin-out tab, which logs nothing.
  const Step steps[] = {
      {QKeySequence("Ctrl+2"), kSettingsPage, {"settings:shown"}},
      {QKeySequence(Qt::Key_F5), kSettingsPage, {"settings:shown"}},
      {QKeySequence("Ctrl+R"), kSettingsPage, {}},
      {QKeySequence("Ctrl+4"), kScriptingPage, {"scripting:shown"}},
      {QKeySequence("Ctrl+R"), kScriptingPage, {"scripting:run"}},
      {QKeySequence("Ctrl+7"), kPinoutPage, {}},
      {QKeySequence("Ctrl+1"), kSummaryPage, {"summary:shown"}},
  };
  for (const Step& step : steps) {
    // Any failure in this step carries the key sequence's text.
    SCOPED_TRACE(step.keys.toString().toStdString());
    QTest::keySequence(&window, step.keys);
    EXPECT_EQ(window.tabs()->currentIndex(), step.page);
    EXPECT_EQ(take_log(), step.calls);
  }
  // Ctrl+R is pressed again on Settings to read the status bar message the false return leads to.
  window.tabs()->setCurrentIndex(kSettingsPage);
  take_log();
  QTest::keySequence(&window, QKeySequence("Ctrl+R"));
  EXPECT_TRUE(window.statusBar()->currentMessage().contains("Settings has nothing to run"))
      << window.statusBar()->currentMessage().toStdString();
  window.close();
}

TEST_F(AppMainWindow, AboutNamesTheVersionAndQuitRunsTheCloseProcedure) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  EXPECT_EQ(window.windowTitle(), "QX411&QX40xL");
  EXPECT_FALSE(window.windowIcon().isNull());
  // The About action opens a message box found by its object name; its text must carry the
  // version.
  window.action("mnuAbout")->trigger();
  auto* about = window.findChild<QMessageBox*>("dlgAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(about->isVisible());
  EXPECT_TRUE(about->text().contains(QString("phylab ") + kVersion)) << about->text().toStdString();
  about->close();

  QAction* quit = window.action("mnuQuit");
  ASSERT_NE(quit, nullptr);
  EXPECT_EQ(quit->shortcut(), QKeySequence("Ctrl+Q"));
  // Quit runs the close procedure: the window hides and x = 60 is saved as 900.
  window.move(60, 90);
  quit->trigger();
  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(store_.get("main", "Left", ""), "900") << "the close procedure saved the window";
}

// A script still running when the window closes must end with it; the
// program would otherwise go on working the bench with no window left.
TEST_F(AppMainWindow, CloseDuringAScriptRunEndsTheRun) {
  // run->click() does not return until the script ends, so the session clock must process Qt
  // events while the script waits, or the close timer below could not fire.
  install_event_pump(*session_->system_clock());
  const std::string script = (folder_.path() / "slow.txt").string();
  // A delay followed by an echo: finding the echo in the transcript would mean the run outlived
  // the close.
  std::ofstream(script, std::ios::binary) << "delay 300\r\necho reached the end\r\n";
  const std::string output = (folder_.path() / "out.txt").string();

  MainWindow window(*session_, store_, standard_pages());
  window.show();
  window.findChild<QLineEdit*>("txtScriptFile")->setText(QString::fromStdString(script));
  window.findChild<QLineEdit*>("txtOutputFile")->setText(QString::fromStdString(output));
  auto* run = window.findChild<QPushButton*>("cmdRunScript");
  ASSERT_TRUE(run);
  // Queued before the click and firing 50 ms in, while the script is still in its delay.
  QTimer::singleShot(50, &window, [&window] { window.close(); });
  run->click();

  EXPECT_FALSE(window.isVisible());
  // The echo never ran and no script is left running.
  EXPECT_EQ(session_->transcript().text().find("reached the end"), std::string::npos);
  EXPECT_FALSE(session_->scripts().is_running());
}

// The status line names where the program is connected, from what the links
// already know: it reads nothing itself.  Without the chassis library it and
// the chassis log name the library and where it was looked for.
TEST_F(AppMainWindow, StatusLineAndLogNameTheMissingLibrary) {
  MainWindow window(*session_, store_, recording_pages());
  // Before the set-up window links anything, both labels give their first texts.
  EXPECT_EQ(window.chassis_status()->text(), "Chassis: not set up");
  const QString board = QString::fromStdString("Board " + session_->serial().port_name() + ": ");
  EXPECT_EQ(window.board_status()->text(), board + "not accessed yet");

  SetupWindow setup(*session_, store_);
  setup.set_open_main_window([&window] { window.show(); });
  setup.show();
  // Typing an address and pressing update tries the link through the missing library; the main
  // window opens anyway.
  QTest::keyClicks(setup.ip_address_text(), "10.0.0.9");
  QTest::mouseClick(setup.update_button(), Qt::LeftButton);
  ASSERT_TRUE(window.isVisible()) << "a failed link still opens the main window";
  const std::string log = (folder_.path() / "SMBControlLog.txt").string();
  const std::string library = (folder_.path() / "no-such-library.so").string();
  // The text names the library file, the path searched and the chassis log file.
  EXPECT_EQ(window.chassis_status()->text().toStdString(),
            "Chassis 10.0.0.9 slot 4: no chassis library (no-such-library.so, looked for at " + library + "), see " + log);
  EXPECT_TRUE(window.chassis_status()->property("failed").toBool());
  // The log's first three lines are its header, the load failure note and the first failed call,
  // which reports number -1.
  std::ifstream in(log);
  std::string header, note, first_call;
  ASSERT_TRUE(std::getline(in, header) && std::getline(in, note) && std::getline(in, first_call)) << log;
  EXPECT_EQ(header, "--- Errors --------------------------------");
  // rfind(x, 0) == 0 tests that the line starts with x.
  EXPECT_EQ(note.rfind("Cannot load the chassis library \"" + library + "\", looked for at " + library + ": ", 0), 0U)
      << note;
  EXPECT_EQ(first_call.rfind("Number: -1, Name: UNSPECIFIED ERROR", 0), 0U) << first_call;

  // No board behind the port: the next tick says so.
  session_->fpga().read_fpga_register(0);
  window.prbs_timer_tick();
  EXPECT_EQ(window.board_status()->text(), board + "did not answer");
  EXPECT_TRUE(window.board_status()->property("failed").toBool());
  window.close();
}

// The same window on the simulated bench, where the chassis links and the board answers.
class AppMainWindowOnBench : public BenchSessionTest {
 protected:
  MemorySettingsStore store_;
};

TEST_F(AppMainWindowOnBench, StatusLineNamesPortChassisSlotAndMiiAddress) {
  MainWindow window(*session_, store_, standard_pages());
  window.show();
  const std::string chassis = "Chassis " + sim_->chassis_address + " slot 4: linked, PHY at MII address " +
                              std::to_string(session_->selections().smartbits_mii_address);
  EXPECT_EQ(window.chassis_status()->text().toStdString(), chassis);
  EXPECT_FALSE(window.chassis_status()->property("failed").toBool());

  // After a read the board answers, a tab switch rather than a tick brings the answer onto the
  // status line.
  session_->fpga().read_fpga_register(0);
  window.tabs()->setCurrentIndex(kScriptingPage);
  EXPECT_EQ(window.board_status()->text().toStdString(), "Board " + sim_->bench->serial_path() + ": answered");
  EXPECT_FALSE(window.board_status()->property("failed").toBool());
  // The whole line fits the window's width.
  const QRect line = window.statusBar()->geometry();
  for (const QLabel* label : {window.chassis_status(), window.board_status()}) {
    EXPECT_GE(label->width(), label->sizeHint().width()) << label->objectName().toStdString();
    // The last pixel column of each label, mapped into the window, must lie within the status bar,
    // so no label is cut off.
    EXPECT_TRUE(line.contains(label->mapTo(&window, QPoint(label->width() - 1, 0))));
  }
  window.close();
}

// A write the PHY refuses is said on the status line in the command line's
// words; the next write of the same kind that goes through clears it.
TEST_F(AppMainWindowOnBench, FailedWritesAreSaidOnTheStatusLine) {
  MainWindow window(*session_, store_, standard_pages());
  window.show();
  struct Case {
    int page;
    const char* button;
    const char* said;
  };
  // The PRBS case gives only the prefix; the endsWith check still demands some reason after it.
  const Case cases[] = {
      {kSettingsPage, "update",
       "Settings Update failed: the settings update failed; setting the power mode failed"},
      {kLpbkPrbsPage, "update_loopback", "Loopback Update failed: the loopback mode was not set completely"},
      {kLpbkPrbsPage, "update_prbs", "PRBS Run failed: "},
      {kSettingsPage, "reset", "HW Reset failed: the PHY did not take the reset writes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.button);
    window.tabs()->setCurrentIndex(c.page);
    // The simulated chassis refuses MII writes with the code -28 until the faults are cleared; set
    // again on every pass since each pass clears it.
    sim_->bench->set_chassis_refusal("HTWriteMII", -28);
    auto* button = window.page(c.page)->findChild<QPushButton*>(c.button);
    ASSERT_NE(button, nullptr);
    button->click();
    EXPECT_TRUE(window.operation_status()->isVisibleTo(&window));
    EXPECT_TRUE(window.operation_status()->text().startsWith(c.said)) << window.operation_status()->text().toStdString();
    EXPECT_FALSE(window.operation_status()->text().endsWith(": ")) << "with the reason";

    // With the faults cleared the same button succeeds and the status message hides.
    sim_->bench->clear_faults();
    button->click();
    EXPECT_FALSE(window.operation_status()->isVisibleTo(&window)) << window.operation_status()->text().toStdString();
  }
  window.close();
}

namespace {

// A chassis library that records every call by name and fails it.
std::vector<std::string>& chassis_calls() {
  // A function-local static: the call table holds plain function pointers, which cannot capture,
  // so all recorders share this one vector.
  static std::vector<std::string> calls;
  return calls;
}

// The primary template is left undefined; only the function-pointer form below exists, so any
// other call type fails to compile.
template <const char* Name, class Fn>
struct RecordedCall;
// Deduces the argument list from each library call's function-pointer type, so one template makes
// a matching recorder for each call.
template <const char* Name, class... Args>
struct RecordedCall<Name, int32_t (*)(Args...)> {
  // Ignores its arguments, records Name and returns kLibraryUnavailable.
  static int32_t call(Args...) {
    chassis_calls().emplace_back(Name);
    return kLibraryUnavailable;
  }
};

// Defines a char array holding each call's name; a named constexpr array can be a template
// argument where a string literal cannot.
#define PHYLAB_CALL_NAME(name) constexpr char name##_name[] = #name;
PHYLAB_SMARTBITS_CALLS(PHYLAB_CALL_NAME)
#undef PHYLAB_CALL_NAME

SmartBitsCalls recording_chassis() {
  // Clears the shared record so each test starts with no calls.
  chassis_calls().clear();
  SmartBitsCalls calls;
// Fills each table entry with its recorder through the same list macro, so a call added to the
// list gets a recorder too.
#define PHYLAB_RECORD_CALL(name) calls.name = &RecordedCall<name##_name, name##_fn>::call;
  PHYLAB_SMARTBITS_CALLS(PHYLAB_RECORD_CALL)
#undef PHYLAB_RECORD_CALL
  return calls;
}

bool called(const char* name) {
  return std::find(chassis_calls().begin(), chassis_calls().end(), name) != chassis_calls().end();
}

}  // namespace

// The program's start as main() makes it: the set-up window waits while the
// main window exists unshown.  Not one chassis call may happen before
// "update" (a counters tick on an unlinked chassis logged a false error line
// every second).
TEST(AppStart, NoChassisCallWhileTheSetUpWindowWaits) {
  TempFolder folder;
  const SmartBitsCalls table = recording_chassis();
  SessionOptions options;
  // The session uses the recording table instead of loading a library.
  options.smartbits_calls = &table;
  options.port_name = (folder.path() / "no-such-tty").string();
  options.data_folder = folder.path();
  RecordingMessages messages;
  options.messages = &messages;
  Session session(options);
  // A 1 ms reconnect wait keeps retries on the missing port quick.
  session.serial().set_reconnect_wait_ms(1);
  MemorySettingsStore store;

  SetupWindow setup(session, store);
  MainWindow main_window(session, store, standard_pages());
  setup.set_open_main_window([&main_window] { main_window.show(); });
  setup.show();
  // Waits longer than a second, so any one-second timer would have ticked at least once.
  QTest::qWait(1300);
  EXPECT_TRUE(chassis_calls().empty()) << chassis_calls().front();
  // No chassis log file has been written either.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "SMBControlLog.txt"));

  // Update must make the link call before any other chassis call.
  QTest::mouseClick(setup.update_button(), Qt::LeftButton);
  ASSERT_FALSE(chassis_calls().empty());
  EXPECT_EQ(chassis_calls().front(), "NSSocketLink");
  // Another second later the counters timer has started calling the chassis.
  QTest::qWait(1300);
  EXPECT_TRUE(called("HTGetCounters")) << "once loaded, the counters tick";
  main_window.close();
}
