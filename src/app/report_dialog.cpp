/*
 * Builds the bring-up report dialog and runs it. The constructor fills the controls with the last
 * choices from the dlgReport settings section: sections, limits file, PRBS seconds, output folder
 * and whether to write JSON. run_clicked checks the inputs in order; it shows the first problem in
 * error_ and returns, and stores the choices only once all checks pass. With no runner_ set, the
 * dialog just accepts with request_ filled. With a runner, it runs the report in place with the
 * dialog disabled, shows the outcome and the board's history, then sets fresh file names and an
 * empty serial field for the next board.
 */
#include "app/report_dialog.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHeaderView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>

#include <cstring>

#include "report/report_runner.h"

namespace phylab::app {

namespace {

const QString kSection = QStringLiteral("dlgReport");
// The upper end of the PRBS seconds spin box.
constexpr int kMaxPrbsSeconds = 3600;  // as phylab-cli report --prbs-seconds

QString stored(const SettingsStore& store, const char* key, const QString& fallback = QString()) {
  return store.get(kSection, QLatin1String(key), fallback);
}

// A path box with a "..." button beside it.
QWidget* path_row(QWidget* parent, QLineEdit*& box, const char* name, QPushButton*& browse) {
  // box and browse are out-parameters, handing the new line edit and button to the caller. The
  // constructor reuses one browse variable for every row, so each button is connected before the
  // next row overwrites it.
  auto* row = new QWidget(parent);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  box = new QLineEdit(row);
  box->setObjectName(QLatin1String(name));
  box->setMinimumWidth(320);
  // A long path is cut off in the box; the tip shows all of it.
  QObject::connect(box, &QLineEdit::textChanged, box, [box](const QString& text) { box->setToolTip(text); });
  browse = new QPushButton(QStringLiteral("..."), row);
  browse->setMaximumWidth(36);
  layout->addWidget(box, 1);
  layout->addWidget(browse);
  return row;
}

// A default name no file has yet (two boards within one second).
QString unused_report_file(const QString& folder, const char* extension) {
  // Example: if report-STAMP.html exists, the loop tries report-STAMP-2.html, then -3, and so on.
  // Each try starts again from name, with chopped removing the extension and its dot (five
  // characters for "html").
  const QString name = default_report_file(folder, extension);
  QString candidate = name;
  for (int n = 2; QFileInfo::exists(candidate); ++n)
    candidate = name.chopped(static_cast<int>(std::strlen(extension)) + 1) +
                QStringLiteral("-%1.%2").arg(n).arg(QLatin1String(extension));
  return candidate;
}

}  // namespace

QString scanned_serial(const QString& typed) { return typed.trimmed(); }

QString default_report_file(const QString& folder, const char* extension) {
  // The UTC time is given to the second, so two calls within one second give the same name;
  // unused_report_file deals with that.
  const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
  return QDir(folder).filePath(QStringLiteral("report-%1.%2").arg(stamp, QLatin1String(extension)));
}

// data_folder_ holds the cleaned path, so run_clicked can compare it with a file's absolute
// folder.
ReportDialog::ReportDialog(SettingsStore& store, const std::filesystem::path& data_folder, QWidget* parent)
    : QDialog(parent), store_(store), data_folder_(QDir::cleanPath(QString::fromStdString(data_folder.string()))) {
  setObjectName(QStringLiteral("dlgReport"));
  setWindowTitle(QStringLiteral("phylab - Bring-up report"));
  setMinimumWidth(640);
  auto* root = new QVBoxLayout(this);

  auto* warning = new QLabel(
      QStringLiteral("The report changes the PHY's state while it runs (link restarts, loopback, PRBS, cable tests "
                     "and a traffic burst) and puts its registers back as it found them afterwards, also when it "
                     "is cancelled."),
      this);
  warning->setObjectName(QStringLiteral("lblReportWarning"));
  warning->setWordWrap(true);
  warning->setStyleSheet(QStringLiteral("font-weight: bold;"));
  root->addWidget(warning);

  // First, and focused when the dialog opens: a scanner types into it.
  auto* board = new QFormLayout;
  root->addLayout(board);
  serial_ = new QLineEdit(this);
  serial_->setObjectName(QStringLiteral("txtSerial"));
  serial_->setPlaceholderText(QStringLiteral("scan or type it; none: no record is stored"));
  serial_->setMaxLength(200);
  board->addRow(QStringLiteral("Board serial number:"), serial_);

  auto* sections = new QGroupBox(QStringLiteral("Sections"), this);
  auto* grid = new QGridLayout(sections);
  // When nothing is stored, the fallback is a null string and every section starts ticked;
  // otherwise only the stored keys are ticked.
  const QString chosen = stored(store_, "Sections");
  const QStringList keys = chosen.split(QLatin1Char(','), Qt::SkipEmptyParts);
  int i = 0;
  for (const report::SectionInfo& info : report::kSectionTable) {
    auto* box = new QCheckBox(QString::fromLatin1(info.title), sections);
    box->setObjectName(QStringLiteral("chkSection"));
    box->setProperty("key", QString::fromLatin1(info.key));
    box->setChecked(chosen.isNull() || keys.contains(QLatin1String(info.key)));
    // Two columns: box i goes to row i / 2, column i % 2, so the fifth box (i = 4) lands in row 2,
    // column 0.
    grid->addWidget(box, i / 2, i % 2);
    // Kept by the section's id, not by its place in the table; section_box and the tab order read
    // it that way.
    sections_[static_cast<size_t>(info.id)] = box;
    ++i;
  }
  root->addWidget(sections);

  auto* form = new QFormLayout;
  root->addLayout(form);
  QPushButton* browse = nullptr;
  form->addRow(QStringLiteral("Limits file:"), path_row(this, limits_, "txtLimitsFile", browse));
  limits_->setPlaceholderText(QStringLiteral("none: the built-in limits"));
  limits_->setText(stored(store_, "LimitsFile"));
  connect(browse, &QPushButton::clicked, this, &ReportDialog::choose_limits);

  seconds_ = new QSpinBox(this);
  seconds_->setObjectName(QStringLiteral("spnPrbsSeconds"));
  seconds_->setRange(1, kMaxPrbsSeconds);
  seconds_->setSuffix(QStringLiteral(" s"));
  bool ok = false;
  // A stored value that is not a number falls back to the default. setValue clamps to the range,
  // so a stored 5000 shows as 3600.
  const int seconds = stored(store_, "PrbsSeconds").toInt(&ok);
  seconds_->setValue(ok ? seconds : report::kDefaultPrbsSeconds);
  form->addRow(QStringLiteral("PRBS run per loopback mode:"), seconds_);

  // The files go where the last report's went (the data folder at first),
  // under new names.
  const QString data = QString::fromStdString(data_folder.string());
  // The stored folder is used, or the data folder when none or an empty one is stored.
  QString folder = stored(store_, "Folder", data);
  if (folder.isEmpty()) folder = data;
  form->addRow(QStringLiteral("HTML page:"), path_row(this, html_, "txtHtmlFile", browse));
  html_->setText(default_report_file(folder, "html"));
  connect(browse, &QPushButton::clicked, this,
          [this] { choose_output(html_, QStringLiteral("HTML pages (*.html *.htm)")); });
  form->addRow(QStringLiteral("JSON:"), path_row(this, json_, "txtJsonFile", browse));
  json_->setPlaceholderText(QStringLiteral("none: no JSON file"));
  // JSON is on by default ("1"). A stored "0" leaves the box empty, which means no JSON file.
  json_->setText(stored(store_, "WriteJson", QStringLiteral("1")) == QLatin1String("1")
                     ? default_report_file(folder, "json")
                     : QString());
  connect(browse, &QPushButton::clicked, this, [this] { choose_output(json_, QStringLiteral("JSON (*.json)")); });

  error_ = new QLabel(this);
  error_->setObjectName(QStringLiteral("lblReportError"));
  error_->setWordWrap(true);
  error_->setStyleSheet(QStringLiteral("color: #c00000;"));
  error_->hide();
  root->addWidget(error_);

  // After a report: how it went and the board's records.
  outcome_ = new QLabel(this);
  outcome_->setObjectName(QStringLiteral("lblReportOutcome"));
  outcome_->setWordWrap(true);
  outcome_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  outcome_->hide();
  root->addWidget(outcome_);
  history_title_ = new QLabel(this);
  history_title_->setObjectName(QStringLiteral("lblHistory"));
  history_title_->setStyleSheet(QStringLiteral("font-weight: bold;"));
  history_title_->hide();
  root->addWidget(history_title_);
  history_ = new QTableWidget(0, 3, this);
  history_->setObjectName(QStringLiteral("tblHistory"));
  history_->setHorizontalHeaderLabels({QStringLiteral("Started (UTC)"), QStringLiteral("Verdict"),
                                       QStringLiteral("Failed sections")});
  history_->horizontalHeader()->setStretchLastSection(true);
  history_->verticalHeader()->hide();
  history_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  history_->setSelectionMode(QAbstractItemView::NoSelection);
  history_->setFocusPolicy(Qt::NoFocus);
  history_->setMinimumHeight(140);
  history_->hide();
  root->addWidget(history_);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  QPushButton* run = buttons_->button(QDialogButtonBox::Ok);
  run->setText(QStringLiteral("Run report"));
  run->setObjectName(QStringLiteral("cmdRunReport"));
  // Enter anywhere in the dialog (the scanner's, in the serial field) runs.
  run->setDefault(true);
  root->addWidget(buttons_);
  connect(buttons_, &QDialogButtonBox::accepted, this, &ReportDialog::run_clicked);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
  // Tab goes from the serial field to the box of section id 0.
  setTabOrder(serial_, sections_[0]);
  serial_->setFocus();
}

void ReportDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Focus is set again on each show, so reopening the dialog puts the cursor back in the serial
  // field.
  serial_->setFocus();
}

void ReportDialog::show_history(const QString& serial, const BoardHistory& history) {
  outcome_->setText(history.outcome);
  outcome_->setStyleSheet(history.passed ? QStringLiteral("color: #116329; font-weight: bold;")
                                         : QStringLiteral("color: #c00000; font-weight: bold;"));
  // The outcome's colour follows passed, and the line is hidden when there is no outcome text.
  outcome_->setVisible(!history.outcome.isEmpty());
  // Without a serial the history title and table are hidden, and only the outcome line remains.
  if (serial.isEmpty()) {
    history_title_->hide();
    history_->hide();
    return;
  }
  history_title_->setText(
      history.error.isEmpty()
          ? QStringLiteral("History of %1: %2 record(s), the newest first").arg(serial).arg(history.records.size())
          : QStringLiteral("History of %1 could not be read: %2").arg(serial, history.error));
  history_title_->show();
  history_->setRowCount(static_cast<int>(history.records.size()));
  int row = 0;
  for (const results::Record& r : history.records) {
    QStringList failed;
    for (const results::SectionOutcome& s : r.sections) {
      // Only sections that failed or hit an error are listed. An error is marked "(not measured)",
      // and a reason follows after a colon, as in "link: no link".
      if (s.verdict != "fail" && s.verdict != "error") continue;
      failed << QString::fromStdString(s.section + (s.verdict == "error" ? " (not measured)" : "") +
                                       (s.reason.empty() ? "" : ": " + s.reason));
    }
    const QString verdict = QString::fromLatin1(results::record_verdict_name(r.verdict));
    auto* when = new QTableWidgetItem(QString::fromStdString(r.started_utc));
    auto* judged = new QTableWidgetItem(verdict);
    // Green for pass, red for fail, and brown for any other verdict.
    judged->setForeground(r.verdict == results::RecordVerdict::pass ? QColor(0x11, 0x63, 0x29)
                          : r.verdict == results::RecordVerdict::fail ? QColor(0xc0, 0x00, 0x00)
                                                                       : QColor(0x7d, 0x4e, 0x00));
    auto* sections = new QTableWidgetItem(failed.join(QStringLiteral("; ")));
    // The cell joins the failed sections with "; ", while the tip puts each on its own line.
    sections->setToolTip(failed.join(QLatin1Char('\n')));
    history_->setItem(row, 0, when);
    history_->setItem(row, 1, judged);
    history_->setItem(row, 2, sections);
    ++row;
  }
  history_->resizeColumnToContents(0);
  history_->resizeColumnToContents(1);
  history_->show();
}

void ReportDialog::choose_limits() {
  const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Limits file"), limits_->text());
  if (!file.isEmpty()) limits_->setText(file);
}

void ReportDialog::choose_output(QLineEdit* box, const QString& filter) {
  const QString file = QFileDialog::getSaveFileName(this, QStringLiteral("Save as"), box->text(), filter);
  if (!file.isEmpty()) box->setText(file);
}

void ReportDialog::show_error(const QString& text) {
  error_->setText(text);
  error_->show();
}

void ReportDialog::run_clicked() {
  if (running_) return;  // Enter again while a report runs
  ReportRequest request;
  request.serial = scanned_serial(serial_->text());
  // An empty serial is allowed and skips the check; its placeholder says no record is then stored.
  if (!request.serial.isEmpty()) {
    if (const std::string why = results::check_serial(request.serial.toStdString()); !why.empty())
      return show_error(QStringLiteral("Serial number: %1").arg(QString::fromStdString(why)));
  }
  QStringList keys;
  bool any = false;
  for (const report::SectionInfo& info : report::kSectionTable) {
    const bool on = section_box(info.id)->isChecked();
    request.sections.set(info.id, on);
    if (on) keys << QString::fromLatin1(info.key);
    // Every box is copied into request.sections before the check that at least one is ticked.
    any = any || on;
  }
  if (!any) return show_error(QStringLiteral("Choose at least one section."));

  request.limits_file = limits_->text().trimmed();
  // An empty limits field leaves request.limits as the request was built, which the placeholder
  // calls the built-in limits.
  if (!request.limits_file.isEmpty()) {
    const report::LimitsParse parse = report::read_limits_file(request.limits_file.toStdString());
    if (!parse.ok) return show_error(QStringLiteral("Limits file: %1").arg(QString::fromStdString(parse.error)));
    request.limits = parse.limits;
  }
  request.prbs_seconds = seconds_->value();
  // A BER bound that runs this short cannot show is refused before the run.
  if (const std::string why = report::check_limits_reachable(request.limits, request.prbs_seconds); !why.empty()) {
    return show_error(QString::fromStdString(why));
  }

  request.html_file = html_->text().trimmed();
  request.json_file = json_->text().trimmed();
  if (request.html_file.isEmpty()) return show_error(QStringLiteral("Name the file for the HTML page."));
  // The HTML name is required and the JSON one is optional. Each named file must not be a folder,
  // and its folder must exist unless it is the data folder.
  for (const QString& file : {request.html_file, request.json_file}) {
    if (file.isEmpty()) continue;
    if (QFileInfo(file).isDir()) return show_error(QStringLiteral("%1 is a folder; name a file in it.").arg(file));
    // The data folder is made when the first file goes in.
    if (!QFileInfo(file).absoluteDir().exists() && QFileInfo(file).absolutePath() != data_folder_) {
      return show_error(QStringLiteral("The folder of %1 does not exist.").arg(file));
    }
  }
  // Both paths are made absolute and cleaned first, so two spellings of one file, one relative and
  // one absolute, are still caught.
  if (!request.json_file.isEmpty() &&
      QDir::cleanPath(QFileInfo(request.json_file).absoluteFilePath()) ==
          QDir::cleanPath(QFileInfo(request.html_file).absoluteFilePath())) {
    return show_error(QStringLiteral("The HTML page and the JSON name the same file."));
  }

  // Choices are stored only after every check passed, so a refused run leaves the stored ones
  // unchanged. The folder stored is the HTML file's, which later default names use.
  store_.save(kSection, QStringLiteral("Sections"), keys.join(QLatin1Char(',')));
  store_.save(kSection, QStringLiteral("LimitsFile"), request.limits_file);
  store_.save(kSection, QStringLiteral("PrbsSeconds"), QString::number(request.prbs_seconds));
  store_.save(kSection, QStringLiteral("Folder"), QFileInfo(request.html_file).absolutePath());
  store_.save(kSection, QStringLiteral("WriteJson"), request.json_file.isEmpty() ? QStringLiteral("0")
                                                                                 : QStringLiteral("1"));
  request_ = request;
  error_->hide();
  // Without a runner the dialog closes as accepted and leaves the checked request in request_.
  if (!runner_) return accept();
  running_ = true;
  // runner_ runs synchronously and returns the history. The dialog stays disabled until it
  // returns, and running_ turns away a second run meanwhile.
  setEnabled(false);
  const BoardHistory history = runner_(request_);
  setEnabled(true);
  running_ = false;
  show_history(request_.serial, history);
  // Ready for the next board: new file names, the serial field empty.
  const QString folder = QFileInfo(request_.html_file).absolutePath();
  // New names in the folder just used, skipping existing files. JSON gets a new name only if this
  // run wrote one, and an empty JSON box stays empty.
  html_->setText(unused_report_file(folder, "html"));
  if (!request_.json_file.isEmpty()) json_->setText(unused_report_file(folder, "json"));
  // After a run, Cancel is relabelled Close.
  buttons_->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Close"));
  serial_->clear();
  serial_->setFocus();
}

}  // namespace phylab::app
