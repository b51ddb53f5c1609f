/*
 * Runs the bring-up report behind a window-modal progress dialog and turns the result into a
 * WindowReport. run_report_with_progress builds the runner from the session and the request. It
 * ties the runner's progress and stop callbacks to the dialog and to the session's stop token,
 * writes the HTML and JSON through write_report_file, stores the board's record when a serial was
 * given, and opens the page. report_outcome_text and board_history_after then turn that
 * WindowReport into the window's line and the dialog's history.
 */
#include "app/report_progress.h"

#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>

#include "report/report_runner.h"
#include "report/report_writers.h"
#include "results/station.h"
#include "session/report_setup.h"
#include "session/session.h"
#include "util/atomic_file.h"

namespace phylab::app {

std::string write_report_file(const std::filesystem::path& data_folder, const QString& file, const std::string& text) {
  const QFileInfo info(file);
  const QString folder = QDir::cleanPath(QString::fromStdString(data_folder.string()));
  // Both sides are cleaned absolute paths, so "data/./x.html" counts as the data folder. A file in
  // a subfolder of it does not match and takes the plain atomic write.
  if (QDir::cleanPath(info.absolutePath()) == folder) {
    return write_private_file_atomically(data_folder, info.fileName().toStdString(), text);
  }
  return write_file_atomically(info.absoluteFilePath().toStdString(), text);
}

WindowReport run_report_with_progress(Session& session, const ReportRequest& request, QWidget* parent,
                                      const std::function<bool(const QString&)>& open_file) {
  // The 0..100 range only lasts until the first progress callback, which sets the maximum to the
  // runner's step count.
  QProgressDialog dialog(QStringLiteral("Saving the PHY's registers"), QStringLiteral("Cancel"), 0, 100, parent);
  dialog.setObjectName(QStringLiteral("dlgReportProgress"));
  dialog.setWindowTitle(QStringLiteral("phylab - Bring-up report"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  // With auto close and auto reset off, reaching the last step neither hides nor resets the
  // dialog. It stays until close() below, and wasCanceled() keeps its answer.
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.show();

  // The devices and the head as the command line and the Python module make
  // them: the bench (simulated or the chassis the set-up linked to, and its
  // slot) and the board's port.
  report::ReportOptions choices;
  choices.sections = request.sections;
  choices.limits = request.limits;
  choices.prbs_seconds = request.prbs_seconds;
  const report::ReportOptions options = report_options(session, choices, "phylab (the window's Report menu entry)",
                                                       request.limits_file.toStdString());
  report::ReportRunner runner(report_devices(session), options);
  runner.on_progress = [&dialog](const report::ReportProgress& p) {
    dialog.setMaximum(p.steps);
    dialog.setValue(p.step);
    dialog.setLabelText(QString::fromStdString(p.doing));
  };
  // The runner's waits let window events run, so the Cancel click arrives;
  // it raises the session's stop token, as SIGTERM and SIGHUP do, when the
  // runner next looks (the dialog says it was cancelled, also by Escape or
  // cancel()).
  StopToken& stop = session.clock().stop_token();
  // Clears a stop left over from an earlier run or signal, which would otherwise end this report
  // at the runner's first check.
  stop.clear();
  runner.stop_requested = [&dialog, &stop] {
    // The token is raised only once. Later checks just read it, so a signal that raised it also
    // stops the run without any Cancel.
    if (dialog.wasCanceled() && !stop.stop_requested()) stop.request();
    return stop.stop_requested();
  };
  const report::Report result = runner.run();
  dialog.close();

  WindowReport out;
  out.stopped = result.stopped;
  // A stopped report never counts as passed, whatever its sections said.
  out.passed = !result.stopped && result.overall() == report::Verdict::pass;
  out.verdict = QString::fromLatin1(report::verdict_name(result.overall()));
  out.summary = QString::fromStdString(report::report_summary_text(result));

  QStringList errors;
  // An empty name skips the file. `written` is set only on success, so a failed page leaves
  // out.html_file empty, which keeps it out of the stored record and out of the open step below.
  const auto put = [&](const QString& file, const std::string& text, QString& written) {
    if (file.isEmpty()) return;
    const std::string error = write_report_file(session.data_folder(), file, text);
    if (error.empty()) {
      written = QFileInfo(file).absoluteFilePath();
    } else {
      errors << QString::fromStdString(error);
    }
  };
  put(request.html_file, report::report_html(result), out.html_file);
  put(request.json_file, report::report_json(result), out.json_file);
  // Each failure's reason is kept, joined with "; ", so both files' errors can show at once.
  out.write_errors = errors.join(QStringLiteral("; "));
  if (!request.serial.isEmpty()) {
    // The record as phylab-cli report --serial stores it, also for a
    // stopped report (stored as incomplete).
    out.serial = request.serial;
    const results::RecordTarget target{request.serial.toStdString(), results::default_station_name(),
                                       results::default_operator_name(), {}};
    const results::StoredReport stored = results::store_report(
        result, target, results::record_files_text(out.json_file.toStdString(), out.html_file.toStdString()));
    out.record_id = QString::fromStdString(stored.id);
    out.record_where = QString::fromStdString(stored.delivery.where);
    out.record_spooled = stored.delivery.spooled;
    if (!stored.ok()) out.record_error = QString::fromStdString(stored.delivery.error);
  }
  // The page is offered to the opener only when it was written, the run was not cancelled and an
  // opener was given.
  if (!out.html_file.isEmpty() && !out.stopped && open_file) out.opened = open_file(out.html_file);
  return out;
}

QString report_outcome_text(const WindowReport& report) {
  QString text = QStringLiteral("Report: %1").arg(report.verdict.toUpper());
  if (report.stopped) text += QStringLiteral(" (stopped before the end; the registers were put back)");
  QStringList files;
  if (!report.html_file.isEmpty()) files << report.html_file;
  if (!report.json_file.isEmpty()) files << report.json_file;
  if (!files.isEmpty()) text += QStringLiteral(". Saved: %1").arg(files.join(QStringLiteral(", ")));
  if (!report.write_errors.isEmpty()) text += QStringLiteral(". Not saved: %1").arg(report.write_errors);
  // Mirrors the open condition above, so the note appears only when the page should have opened
  // and did not.
  if (!report.html_file.isEmpty() && !report.stopped && !report.opened) {
    text += QStringLiteral(". No browser opened the page");
  }
  if (!report.serial.isEmpty()) {
    if (!report.record_error.isEmpty())
      text += QStringLiteral(". Record of %1 NOT stored: %2").arg(report.serial, report.record_error);
    else if (report.record_spooled)
      text += QStringLiteral(". Record of %1 kept in %2 until results sync sends it").arg(report.serial, report.record_where);
    else
      text += QStringLiteral(". Record of %1 stored in %2").arg(report.serial, report.record_where);
  }
  return text;
}

BoardHistory board_history_after(const WindowReport& report) {
  BoardHistory history;
  history.outcome = report_outcome_text(report);
  // A board counts as passed only if its record was also stored.
  history.passed = report.passed && report.record_error.isEmpty();
  if (report.serial.isEmpty()) return history;
  const results::RecordList records = results::board_history({}, report.serial.toStdString(), 20);
  if (!records.ok()) history.error = QString::fromStdString(records.outcome.error);
  // The records are taken even when reading failed, next to the error text, so the dialog shows
  // whatever came back.
  history.records = records.records;
  return history;
}

}  // namespace phylab::app
