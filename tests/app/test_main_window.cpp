// The main window's load, page switch, timers and close procedure.  Most
// tests put recording pages where the other pages go, so they see exactly
// which hooks the window calls and when.
#include <QComboBox>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include "app/GeneralFunc_forms.h"
#include "app/main_window.h"
#include "app/qt_platform.h"
#include "app_fixture.h"

using namespace phylab;
using namespace phylab::app;
using namespace phylab::app::testing;

namespace {

class RecordingPage final : public QWidget, public PageOperations {
 public:
  RecordingPage(std::string name, std::vector<std::string>& log, QWidget* parent)
      : QWidget(parent), name_(std::move(name)), log_(log) {}
  void page_shown() override { log_.push_back(name_ + ":shown"); }
  void initial_setup() override { log_.push_back(name_ + ":setup"); }
  void summary_tick() override { log_.push_back(name_ + ":summary"); }
  void prbs_tick() override { log_.push_back(name_ + ":prbs"); }
  void cd_tick() override { log_.push_back(name_ + ":cd"); }

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

class AppMainWindow : public OfflineSessionTest {
 protected:
  PageMakers recording_pages() {
    auto page = [this](const char* name) {
      return [this, name](Session&, QWidget* parent) -> QWidget* { return new RecordingPage(name, log_, parent); };
    };
    return {page("summary"), page("settings"), page("scripting"), page("lpbk"), page("cd")};
  }
  std::vector<std::string> take_log() { return std::exchange(log_, {}); }

  std::vector<std::string> log_;
  MemorySettingsStore store_;
};

}  // namespace

TEST_F(AppMainWindow, LoadShowsTheSummaryBeforeTheInitialSetup) {
  MainWindow window(*session_, store_, recording_pages());
  EXPECT_TRUE(take_log().empty()) << "nothing runs before the load";
  EXPECT_FALSE(window.summary_timer()->isActive());
  EXPECT_TRUE(window.prbs_timer()->isActive());
  EXPECT_TRUE(window.cd_timer()->isActive());

  window.show();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"summary:shown", "summary:setup", "settings:setup",
                                                  "scripting:setup", "lpbk:setup", "cd:setup"}));
  EXPECT_EQ(window.tabs()->currentIndex(), kSummaryPage);
  EXPECT_EQ(window.tabs()->count(), 8);
  EXPECT_EQ(window.tabs()->tabText(4), "LPBK/ PRBS");
  EXPECT_FALSE(window.tabs()->isTabVisible(kSpareTab));
  EXPECT_EQ(window.tabs()->tabText(kSpareTab), "Tab 7");
  EXPECT_TRUE(window.summary_timer()->isActive());
  EXPECT_EQ(window.summary_timer()->interval(), 1000);
  EXPECT_TRUE(window.shell_timer()->isActive());
  EXPECT_EQ(session_->transcript().text(), ">");
  EXPECT_EQ(window.windowTitle(), "QX411&QX40xL");

  window.hide();
  window.show();
  EXPECT_TRUE(take_log().empty()) << "the load runs once";
}

TEST_F(AppMainWindow, PageSwitchRunsTheShownPagesWork) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  take_log();
  const std::pair<int, const char*> switches[] = {{kSettingsPage, "settings:shown"}, {kScriptingPage, "scripting:shown"},
                                                  {kLpbkPrbsPage, "lpbk:shown"},     {kCdPage, "cd:shown"},
                                                  {kSummaryPage, "summary:shown"}};
  for (auto [index, expected] : switches) {
    window.tabs()->setCurrentIndex(index);
    EXPECT_EQ(take_log(), std::vector<std::string>{expected});
  }
  window.tabs()->setCurrentIndex(kPinoutPage);
  EXPECT_TRUE(take_log().empty());
}

TEST_F(AppMainWindow, TimerTicksReachTheirPages) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  take_log();
  window.summary_timer_tick();
  EXPECT_EQ(take_log(), std::vector<std::string>{"summary:summary"});
  window.tabs()->setCurrentIndex(kPinoutPage);
  window.summary_timer_tick();
  EXPECT_TRUE(take_log().empty()) << "the summary refresh runs only while its page is shown";

  // The PRBS status and the TDR notice go on whatever page is shown.
  window.prbs_timer_tick();
  window.cd_timer_tick();
  EXPECT_EQ(take_log(), (std::vector<std::string>{"summary:prbs", "settings:prbs", "scripting:prbs", "lpbk:prbs",
                                                  "cd:prbs", "summary:cd", "settings:cd", "scripting:cd", "lpbk:cd",
                                                  "cd:cd"}));
}

TEST_F(AppMainWindow, ShellTimerRunsOnceAfterTheSetUp) {
  MainWindow window(*session_, store_, recording_pages());
  window.show();
  session_->transcript().set_caret(0);
  window.shell_timer_tick();
  EXPECT_FALSE(window.shell_timer()->isActive());
  EXPECT_EQ(session_->transcript().caret(), session_->transcript().text().size());
}

TEST_F(AppMainWindow, CloseSavesTheWindowAndClosesTheOthers) {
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
    session_->fpga().link_failure_action();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(store_.get("main", "Left", ""), "495");

    other.show();
    window.move(20, 30);
    window.close();
    EXPECT_FALSE(other.isVisible());
    EXPECT_EQ(store_.get("main", "Left", ""), "300");
    EXPECT_EQ(store_.get("main", "Top", ""), "450");
  }
  EXPECT_FALSE(session_->fpga().link_failure_action) << "a closed window leaves no action behind";
}

// The real pages, first start and restart.
TEST_F(AppMainWindow, FirstStartThenRestartWithTheRealPages) {
  {
    MainWindow window(*session_, store_, standard_pages());
    window.show();
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(window.pos(), QPoint(screen.x() + (screen.width() - window.width()) / 2,
                                   screen.y() + (screen.height() - window.height()) / 2));
    auto* shell = window.findChild<QPlainTextEdit*>("txtShell");
    ASSERT_TRUE(shell);
    EXPECT_EQ(shell->toPlainText(), ">");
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
    for (const QComboBox* list : window.findChildren<QComboBox*>()) {
      if (!list->isEditable()) {
        EXPECT_EQ(list->currentIndex(), 0) << list->objectName().toStdString();
      }
    }

    address->setText("1f");
    session_->transcript().set_text(">rd 1\r\n>");
    window.close();
  }
  session_->transcript().set_text("");
  MainWindow again(*session_, store_, standard_pages());
  again.show();
  EXPECT_EQ(again.findChild<QLineEdit*>("txtRegAddress")->text(), "1f");
  EXPECT_EQ(session_->transcript().text(), ">rd 1\r\n>") << "the shell transcript comes back";
}

// A script still running when the window closes must end with it; the
// program would otherwise go on working the bench with no window left.
TEST_F(AppMainWindow, CloseDuringAScriptRunEndsTheRun) {
  install_event_pump(*session_->system_clock());
  const std::string script = (folder_.path / "slow.txt").string();
  std::ofstream(script, std::ios::binary) << "delay 300\r\necho reached the end\r\n";
  const std::string output = (folder_.path / "out.txt").string();

  MainWindow window(*session_, store_, standard_pages());
  window.show();
  window.findChild<QLineEdit*>("txtScriptFile")->setText(QString::fromStdString(script));
  window.findChild<QLineEdit*>("txtOutputFile")->setText(QString::fromStdString(output));
  auto* run = window.findChild<QPushButton*>("cmdRunScript");
  ASSERT_TRUE(run);
  QTimer::singleShot(50, &window, [&window] { window.close(); });
  run->click();

  EXPECT_FALSE(window.isVisible());
  EXPECT_EQ(session_->transcript().text().find("reached the end"), std::string::npos);
  EXPECT_FALSE(session_->scripts().is_running());
}
