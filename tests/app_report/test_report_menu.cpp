// The window's Report menu entry: it runs the bring-up report on the bench
// with a progress dialog, writes the page into the data folder and hands it
// to the desktop opener; Cancel stops it with the registers put back.
#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QProgressDialog>
#include <QTimer>

#include "app/main_window.h"
#include "app/settings_store.h"
#include "pages_fixture.h"

namespace phylab::app::testing {
namespace {

class ReportMenuOnBench : public PagesOnBench {
 protected:
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    const std::string address = "127.0.0.1:" + std::to_string(bench().chassis_port());
    ASSERT_TRUE(session().setup_chassis({address, {false, false, false, true}}).ready());
    window_ = std::make_unique<MainWindow>(session(), store_, standard_pages());
    window_->open_file = [this](const QString& file) {
      opened_.push_back(file);
      return true;
    };
  }
  void TearDown() override {
    window_.reset();
    PagesOnBench::TearDown();
  }
  QAction* report_action() {
    for (QAction* action : window_->menuBar()->actions()) {
      if (action->objectName() == "mnuReport") return action;
    }
    return nullptr;
  }
  uint16_t bmcr() { return bench().dut().read(0x00); }

  MemorySettingsStore store_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> opened_;
};

TEST_F(ReportMenuOnBench, ReportRunsWithProgressAndOpensThePage) {
  QAction* action = report_action();
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "Report");
  // Watch the dialog while the report runs (its waits let timers fire).
  int dialog_seen = 0;
  QString label;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* d = window_->findChild<QProgressDialog*>("dlgReportProgress"); d && d->isVisible()) {
      ++dialog_seen;
      label = d->labelText();
    }
  });
  watch.start(200);
  const uint16_t before = bmcr();
  action->trigger();
  watch.stop();

  EXPECT_GT(dialog_seen, 3);
  EXPECT_FALSE(label.isEmpty());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(opened_[0].startsWith(QString::fromStdString(session().data_folder().string())));
  QFile page(opened_[0]);
  ASSERT_TRUE(page.open(QIODevice::ReadOnly));
  const QString html = QString::fromUtf8(page.readAll());
  EXPECT_TRUE(html.contains("Overall: <span class=\"badge pass\">pass</span>")) << html.left(3000).toStdString();
  EXPECT_EQ(bmcr() & 0x7FFF, before & 0x7FFF);
  // The window says the verdict and where the page went; the page is private.
  EXPECT_EQ(window_->report_status()->text(), "Report: PASS. The page is " + opened_[0]);
  EXPECT_EQ(QFile::permissions(opened_[0]) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
}

TEST_F(ReportMenuOnBench, CancelStopsTheReportAndPutsTheRegistersBack) {
  const uint16_t before_biscr = bench().dut().read(0x16);
  // Cancel once the PRBS runs have a loopback set.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* d = window_->findChild<QProgressDialog*>("dlgReportProgress");
    if (d && d->labelText().startsWith("PRBS in")) d->cancel();
  });
  cancel.start(100);
  report_action()->trigger();
  cancel.stop();
  EXPECT_TRUE(opened_.empty());  // a cancelled report is not opened
  // ... but it is written, and the window says where, and that it is incomplete.
  const QString status = window_->report_status()->text();
  EXPECT_TRUE(status.startsWith("Report: INCOMPLETE (stopped before the end")) << status.toStdString();
  EXPECT_TRUE(status.contains(QString::fromStdString(session().data_folder().string()))) << status.toStdString();
  EXPECT_EQ(bench().dut().read(0x16) & 0x707F, before_biscr & 0x707F);  // no loopback, no generator
  EXPECT_EQ(bmcr() & 0x4000, 0);
}

}  // namespace
}  // namespace phylab::app::testing
