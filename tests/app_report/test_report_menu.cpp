// The window's Report menu entry: a dialog chooses the sections, limits, PRBS
// time and files; the report then runs on the bench with a progress dialog,
// writes its files where the dialog said (the data folder privately) and
// hands the page to the desktop opener; Cancel stops it with the registers
// put back.  The status line keeps the verdict and where the files are.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <locale>

#include "app/main_window.h"
#include "app/report_dialog.h"
#include "app/settings_store.h"
#include "pages_fixture.h"
#include "phy/register_addresses.h"
#include "results/station.h"

namespace phylab::app::testing {
namespace {

using report::SectionId;

// Only the sections a case needs, so a report takes a few seconds.
ReportRequest quick_request(std::initializer_list<SectionId> sections) {
  ReportRequest request;
  for (const report::SectionInfo& info : report::kSectionTable) request.sections.set(info.id, false);
  for (SectionId id : sections) request.sections.set(id, true);
  request.prbs_seconds = 1;
  return request;
}

QString read_text(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class ReportMenuOnBench : public PagesOnBench {
 protected:
  ReportMenuOnBench() : PagesOnBench(/*set_up_chassis=*/true) {}  // and it must be ready
  void SetUp() override {
    PagesOnBench::SetUp();
    if (HasFatalFailure()) return;
    window_ = std::make_unique<MainWindow>(session(), store_, standard_pages());
    window_->open_file = [this](const QString& file) {
      opened_.push_back(file);
      return browser_opens_;
    };
  }
  void TearDown() override {
    window_.reset();
    PagesOnBench::TearDown();
  }
  uint16_t bmcr() { return bench().dut().read(regs::kBmcr); }
  QString data_folder() const { return QString::fromStdString((folder() / "data").string()); }

  MemorySettingsStore store_;
  std::unique_ptr<MainWindow> window_;
  std::vector<QString> opened_;
  bool browser_opens_ = true;
};

// The menu entry opens the dialog; Run in it runs the report with its
// progress dialog, the page and the JSON land in the data folder, private,
// and the dialog stays open with the outcome for the next board.
TEST_F(ReportMenuOnBench, MenuEntryAsksThenRunsWithProgressAndOpensThePage) {
  QAction* action = window_->action("mnuReport");
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action->text(), "&Report...");
  EXPECT_EQ(action->shortcut(), QKeySequence("Ctrl+Shift+R"));

  int dialog_seen = 0;
  QString label, refused, outcome;
  bool clicked = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* ask = window_->findChild<ReportDialog*>("dlgReport"); ask && ask->isVisible() && ask->isEnabled()) {
      if (!clicked) {
        // A few sections only: the run stays short.
        for (const report::SectionInfo& info : report::kSectionTable) {
          ask->section_box(info.id)->setChecked(info.id == SectionId::identity || info.id == SectionId::registers ||
                                                info.id == SectionId::cable_length);
        }
        // From the event loop, so this watch goes on looking during the run.
        QTimer::singleShot(0, ask->buttons()->button(QDialogButtonBox::Ok), &QPushButton::click);
        clicked = true;
      } else if (ask->error_line()->isVisibleTo(ask) || ask->outcome_line()->isVisibleTo(ask)) {
        // Refused, or run: the dialog stays open for the next board until closed.
        if (ask->error_line()->isVisibleTo(ask)) refused = ask->error_line()->text();
        outcome = ask->outcome_line()->text();
        ask->reject();
      }
    }
    if (auto* d = window_->findChild<QProgressDialog*>("dlgReportProgress"); d && d->isVisible()) {
      ++dialog_seen;
      label = d->labelText();
    }
  });
  watch.start(20);
  const uint16_t before = bmcr();
  action->trigger();
  watch.stop();

  ASSERT_TRUE(refused.isEmpty()) << refused.toStdString();
  EXPECT_TRUE(outcome.startsWith("Report: PASS")) << outcome.toStdString();
  EXPECT_GT(dialog_seen, 0);
  EXPECT_FALSE(label.isEmpty());
  ASSERT_EQ(opened_.size(), 1u);
  EXPECT_TRUE(opened_[0].startsWith(data_folder())) << opened_[0].toStdString();
  EXPECT_TRUE(opened_[0].endsWith(".html"));
  const QString html = read_text(opened_[0]);
  EXPECT_TRUE(html.contains("Overall: <span class=\"badge pass\">pass</span>")) << html.left(3000).toStdString();
  EXPECT_EQ(bmcr() & 0x7FFF, before & 0x7FFF);

  QString json = opened_[0];
  json.replace(".html", ".json");
  EXPECT_TRUE(QFileInfo::exists(json));
  // The head names the bench it measured, as phylab-cli report does.
  const QJsonObject bench = QJsonDocument::fromJson(read_text(json).toUtf8()).object().value("bench").toObject();
  EXPECT_EQ(bench.value("connection").toString(), "simulated bench (defaults; seed 1) slot 4");
  EXPECT_EQ(bench.value("command_line").toString(), "phylab (the window's Report menu entry)");
  EXPECT_EQ(bench.value("board_port").toString(), "");
  const QString status = window_->report_status()->text();
  EXPECT_EQ(status, "Report: PASS. Saved: " + opened_[0] + ", " + json);
  for (const QString& file : {opened_[0], json}) {
    EXPECT_EQ(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0) << file.toStdString();
  }
  EXPECT_TRUE(window_->report_status()->isVisibleTo(window_.get()));

  // Open folder hands the folder to the desktop.
  ASSERT_TRUE(window_->open_report_folder_button()->isVisibleTo(window_.get()));
  window_->open_report_folder_button()->click();
  ASSERT_EQ(opened_.size(), 2u);
  EXPECT_EQ(opened_[1], data_folder());
}

TEST_F(ReportMenuOnBench, CancelStopsTheReportAndPutsTheRegistersBack) {
  const uint16_t before_biscr = bench().dut().read(regs::kBiscr);
  // Cancel once the PRBS runs have a loopback set.
  QTimer cancel;
  QObject::connect(&cancel, &QTimer::timeout, [&] {
    auto* d = window_->findChild<QProgressDialog*>("dlgReportProgress");
    if (d && d->labelText().startsWith("PRBS in")) d->cancel();
  });
  cancel.start(50);
  ReportRequest request = quick_request({SectionId::prbs, SectionId::registers});
  request.html_file = default_report_file(data_folder(), "html");
  window_->run_report(request);
  cancel.stop();
  EXPECT_TRUE(opened_.empty());  // a cancelled report is not opened
  // ... but it is written, and the window says where, and that it is incomplete.
  const QString status = window_->report_status()->text();
  EXPECT_TRUE(status.startsWith("Report: INCOMPLETE (stopped before the end")) << status.toStdString();
  EXPECT_TRUE(status.contains(request.html_file)) << status.toStdString();
  EXPECT_TRUE(window_->open_report_folder_button()->isVisibleTo(window_.get()));
  EXPECT_EQ(bench().dut().read(regs::kBiscr) & 0x707F, before_biscr & 0x707F);  // no loopback, no generator
  EXPECT_EQ(bmcr() & regs::kBmcrLoopback, 0);
}

// Files outside the data folder go where the user said; a browser that does
// not open the page, and a file that cannot be written, are both said.
TEST_F(ReportMenuOnBench, ChosenFilesNoBrowserAndAFailedWriteAreSaid) {
  browser_opens_ = false;
  ReportRequest request = quick_request({SectionId::identity});
  request.html_file = QString::fromStdString((folder() / "mine.html").string());
  request.json_file = QString::fromStdString((folder() / "no-such-folder" / "mine.json").string());
  window_->run_report(request);

  EXPECT_TRUE(QFileInfo::exists(request.html_file));
  const QString status = window_->report_status()->text();
  EXPECT_TRUE(status.startsWith("Report: PASS. Saved: " + request.html_file + ". Not saved: "))
      << status.toStdString();
  EXPECT_TRUE(status.contains("mine.json")) << status.toStdString();
  EXPECT_TRUE(status.endsWith(". No browser opened the page")) << status.toStdString();
  window_->open_report_folder_button()->click();
  EXPECT_EQ(opened_.back(), QString::fromStdString(folder().string()));
}

// Under a decimal-comma locale every number in the files is written with a
// point: the JSON parses and no SVG attribute holds "1,5".
TEST_F(ReportMenuOnBench, FilesAreTheSameUnderADecimalCommaLocale) {
  const std::string old_numeric = std::setlocale(LC_NUMERIC, nullptr);
  const std::locale old_global;
  const char* german = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"}) {
    if (std::setlocale(LC_ALL, name)) {
      german = name;
      break;
    }
  }
  if (!german) GTEST_SKIP() << "no decimal-comma locale installed (scripts/setup-deps.sh makes de_DE.UTF-8)";
  std::locale::global(std::locale(german));
  char probe[16];
  std::snprintf(probe, sizeof probe, "%.1f", 1.5);
  EXPECT_STREQ(probe, "1,5") << "the locale must write a decimal comma, or the test shows nothing";

  // Link time, cable length and reflectometry's pictures hold fractions; a
  // link up from the start must come back after the restore, which the
  // restore line times.
  ASSERT_TRUE(wait_for_link());
  ReportRequest request =
      quick_request({SectionId::link, SectionId::cable_length, SectionId::reflectometry, SectionId::registers});
  request.html_file = default_report_file(data_folder(), "html");
  request.json_file = default_report_file(data_folder(), "json");
  window_->run_report(request);
  std::setlocale(LC_ALL, "C");
  std::setlocale(LC_NUMERIC, old_numeric.c_str());
  std::locale::global(old_global);

  QJsonParseError error;
  const QJsonDocument json = QJsonDocument::fromJson(read_text(request.json_file).toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << error.errorString().toStdString();
  const QString json_text = read_text(request.json_file);
  EXPECT_TRUE(json_text.contains(QRegularExpression(R"(\d\.\d)"))) << "the JSON holds fractions";
  // The texts hold numbers too: the restore line ("back up 1.51 s") and each
  // section's reason and threshold, never with a comma for the point.
  const QRegularExpression comma_fraction(R"(\d,\d+ (s|m|Mb/s)\b)");
  const QString link_after = json.object().value("restore").toObject().value("link_after").toString();
  EXPECT_FALSE(link_after.isEmpty()) << "the link came back after the restore";
  EXPECT_FALSE(link_after.contains(comma_fraction)) << link_after.toStdString();
  EXPECT_TRUE(link_after.contains(QRegularExpression(R"(\d\.\d\d s)"))) << link_after.toStdString();
  const QRegularExpressionMatch text_comma = comma_fraction.match(json_text);
  EXPECT_FALSE(text_comma.hasMatch()) << text_comma.captured(0).toStdString();

  const QString html = read_text(request.html_file);
  ASSERT_FALSE(html.isEmpty());
  EXPECT_TRUE(html.contains("<svg"));
  const QRegularExpression comma_number(R"(\b(x|y|x1|x2|y1|y2|cx|cy|r|width|height)="-?\d+,\d+")");
  const QRegularExpressionMatch found = comma_number.match(html);
  EXPECT_FALSE(found.hasMatch()) << found.captured(0).toStdString();
  EXPECT_TRUE(html.contains(QRegularExpression(R"(="-?\d+\.\d+")"))) << "the pictures hold fractions";
}

// A production line's station: a barcode scanner types the serial number and
// Enter into the dialog, which runs the report, stores the board's record as
// phylab-cli report --serial does, and shows the board's history; the field
// is ready for the next scan.  With PHYLAB_SCREENSHOT_DIR set, the dialog
// with a history is kept there as report-dialog-history.png.
TEST_F(ReportMenuOnBench, AScannedSerialRunsTheReportStoresTheRecordAndShowsTheHistory) {
  const std::string xdg = (folder() / "xdg").string();
  const char* old_xdg = std::getenv("XDG_DATA_HOME");
  const std::string kept_xdg = old_xdg ? old_xdg : "";
  ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
  // The first run fails the cable length against a tight limit, the second passes.
  const QString tight = QString::fromStdString(write_file("tight.limits", "cable_length_max_m = 1\n").string());
  struct Seen {
    bool focused_at_open = false;
    int runs = 0;
    int rows_after_first = -1;
    QString first_verdict, outcome_after_first;
    bool emptied_and_focused = false;
  } seen;
  bool busy = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* ask = window_->findChild<ReportDialog*>("dlgReport");
    if (busy || !ask || !ask->isVisible() || !ask->isEnabled()) return;
    busy = true;
    if (seen.runs == 0) seen.focused_at_open = ask->focusWidget() == ask->serial();
    for (const report::SectionInfo& info : report::kSectionTable)
      ask->section_box(info.id)->setChecked(info.id == SectionId::identity || info.id == SectionId::cable_length);
    ask->limits_file()->setText(seen.runs == 0 ? tight : QString());
    // The scanner: the text, then Enter.
    QTest::keyClicks(ask->serial(), "PX-0042");
    QTest::keyClick(ask->serial(), Qt::Key_Return);
    ++seen.runs;
    if (seen.runs == 1) {
      seen.rows_after_first = ask->history()->rowCount();
      seen.first_verdict = ask->history()->rowCount() ? ask->history()->item(0, 1)->text() : QString();
      seen.outcome_after_first = ask->outcome_line()->text();
      seen.emptied_and_focused = ask->serial()->text().isEmpty() && ask->focusWidget() == ask->serial();
    } else {
      if (const char* keep = std::getenv("PHYLAB_SCREENSHOT_DIR"))
        ask->grab().save(QString::fromLocal8Bit(keep) + "/report-dialog-history.png");
      EXPECT_EQ(ask->history_title()->text(), "History of PX-0042: 2 record(s), the newest first");
      EXPECT_TRUE(ask->history()->isVisibleTo(ask));
      if (ask->history()->rowCount() == 2) {
        EXPECT_EQ(ask->history()->item(0, 1)->text(), "pass");
        EXPECT_EQ(ask->history()->item(0, 2)->text(), "");
        EXPECT_EQ(ask->history()->item(1, 1)->text(), "fail");
        EXPECT_TRUE(ask->history()->item(1, 2)->text().startsWith("cable_length: "))
            << ask->history()->item(1, 2)->text().toStdString();
      } else {
        ADD_FAILURE() << "history rows: " << ask->history()->rowCount();
      }
      ask->reject();
    }
    busy = false;
  });
  watch.start(20);
  window_->action("mnuReport")->trigger();  // returns once the dialog is closed
  watch.stop();
  if (old_xdg) ::setenv("XDG_DATA_HOME", kept_xdg.c_str(), 1);
  else ::unsetenv("XDG_DATA_HOME");

  EXPECT_TRUE(seen.focused_at_open);
  ASSERT_EQ(seen.runs, 2);
  EXPECT_EQ(seen.rows_after_first, 1);
  EXPECT_EQ(seen.first_verdict, "fail");
  EXPECT_TRUE(seen.outcome_after_first.startsWith("Report: FAIL")) << seen.outcome_after_first.toStdString();
  EXPECT_TRUE(seen.outcome_after_first.contains("Record of PX-0042 stored in")) << seen.outcome_after_first.toStdString();
  EXPECT_TRUE(seen.emptied_and_focused);
  // The records are in the station's file, where phylab-cli report --serial puts them.
  const results::RecordList stored = results::board_history(xdg + "/phylab/results.sqlite", "PX-0042", 10);
  ASSERT_TRUE(stored.ok()) << stored.outcome.error;
  ASSERT_EQ(stored.records.size(), 2u);
  EXPECT_EQ(stored.records[1].verdict, results::RecordVerdict::fail);
  EXPECT_EQ(stored.records[1].limits_file, tight.toStdString());
  EXPECT_EQ(stored.records[0].station, results::default_station_name());
  EXPECT_FALSE(stored.records[0].report_json.empty());
  EXPECT_NE(stored.records[0].files.find("html: " + folder().string()), std::string::npos) << stored.records[0].files;
  EXPECT_TRUE(window_->report_status()->text().contains("Record of PX-0042 stored in"));
}

class ReportDialogChoices : public PagesOnBench {
 protected:
  MemorySettingsStore store_;
};

// What the dialog hands on, what it refuses with a reason (and stays open),
// and what it remembers for the next report.
TEST_F(ReportDialogChoices, ChecksTheChoiceAndRemembersIt) {
  ReportDialog first(store_, folder());
  EXPECT_EQ(first.windowTitle(), "phylab - Bring-up report");
  EXPECT_TRUE(first.findChild<QLabel*>("lblReportWarning")->text().contains("changes the PHY's state"));
  EXPECT_TRUE(first.findChild<QLabel*>("lblReportWarning")->text().contains("puts its registers back"));
  for (const report::SectionInfo& info : report::kSectionTable) {
    EXPECT_TRUE(first.section_box(info.id)->isChecked()) << info.key;
  }
  EXPECT_EQ(first.prbs_seconds()->value(), 2);
  EXPECT_TRUE(first.html_file()->text().startsWith(QString::fromStdString(folder().string()) + "/report-"));
  EXPECT_TRUE(first.json_file()->text().endsWith(".json"));

  const std::string good_limits = write_file("limits.txt", "prbs_errors_max = 3\n").string();
  const std::string bad_limits = write_file("bad.txt", "no_such_limit = 1\n").string();
  const std::string tight_limits = write_file("tight.txt", "prbs_ber_bound_max = 1e-12\n").string();
  const QString elsewhere = QString::fromStdString((folder() / "out").string());
  std::filesystem::create_directory(folder() / "out");
  struct Case {
    const char* name;
    std::function<void(ReportDialog&)> change;
    const char* error;  // null: accepted
  };
  const Case cases[] = {
      {"no section",
       [](ReportDialog& d) {
         for (const report::SectionInfo& info : report::kSectionTable) d.section_box(info.id)->setChecked(false);
       },
       "Choose at least one section."},
      {"unreadable limits", [](ReportDialog& d) { d.limits_file()->setText("/no/such/limits"); }, "Limits file: "},
      {"bad limits", [&](ReportDialog& d) { d.limits_file()->setText(QString::fromStdString(bad_limits)); },
       "Limits file: "},
      {"bound too low for the run", [&](ReportDialog& d) {
         d.limits_file()->setText(QString::fromStdString(tight_limits));
         d.prbs_seconds()->setValue(1);
       }, "prbs"},
      {"no page", [](ReportDialog& d) { d.html_file()->clear(); }, "Name the file for the HTML page."},
      {"page is a folder", [&](ReportDialog& d) { d.html_file()->setText(elsewhere); }, "is a folder"},
      {"missing folder", [](ReportDialog& d) { d.json_file()->setText("/no/such/folder/r.json"); }, "does not exist"},
      {"same file", [](ReportDialog& d) { d.json_file()->setText(d.html_file()->text()); }, "name the same file"},
      {"serial with a control character", [](ReportDialog& d) { d.serial()->setText("PX\x1b[2J"); }, "Serial number: "},
      {"serial too long", [](ReportDialog& d) { d.serial()->setText(QString(65, 'S')); }, "Serial number: "},
  };
  for (const Case& c : cases) {
    ReportDialog dialog(store_, folder());
    c.change(dialog);
    dialog.run_clicked();
    EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name;
    EXPECT_TRUE(dialog.error_line()->isVisibleTo(&dialog)) << c.name;
    EXPECT_TRUE(dialog.error_line()->text().contains(c.error)) << c.name << ": " << dialog.error_line()->text().toStdString();
  }
  EXPECT_EQ(store_.size(), 0) << "a refused choice is not remembered";

  ReportDialog dialog(store_, folder());
  dialog.section_box(SectionId::traffic)->setChecked(false);
  dialog.limits_file()->setText(QString::fromStdString(good_limits));
  dialog.prbs_seconds()->setValue(5);
  dialog.html_file()->setText(elsewhere + "/r.html");
  dialog.json_file()->clear();
  dialog.serial()->setText(" PX-7\r\n");  // as a scanner's line may end
  dialog.run_clicked();
  ASSERT_EQ(dialog.result(), QDialog::Accepted) << dialog.error_line()->text().toStdString();
  const ReportRequest& r = dialog.request();
  EXPECT_FALSE(r.sections.contains(SectionId::traffic));
  EXPECT_TRUE(r.sections.contains(SectionId::prbs));
  EXPECT_EQ(r.limits.prbs_errors_max, 3);
  EXPECT_EQ(r.prbs_seconds, 5);
  EXPECT_EQ(r.html_file, elsewhere + "/r.html");
  EXPECT_TRUE(r.json_file.isEmpty());
  EXPECT_EQ(r.serial, "PX-7");

  // The next dialog starts from this choice, with new names in that folder.
  ReportDialog next(store_, folder());
  EXPECT_FALSE(next.section_box(SectionId::traffic)->isChecked());
  EXPECT_TRUE(next.section_box(SectionId::identity)->isChecked());
  EXPECT_EQ(next.limits_file()->text().toStdString(), good_limits);
  EXPECT_EQ(next.prbs_seconds()->value(), 5);
  EXPECT_TRUE(next.html_file()->text().startsWith(elsewhere + "/report-"));
  EXPECT_TRUE(next.json_file()->text().isEmpty());
}

}  // namespace
}  // namespace phylab::app::testing
