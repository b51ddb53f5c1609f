#include "app/report_progress.h"

#include <QDateTime>
#include <QProgressDialog>

#include "report/report_runner.h"
#include "report/report_writers.h"
#include "session/session.h"
#include "util/atomic_file.h"
#include "util/version.h"

namespace phylab::app {

WindowReport run_report_with_progress(Session& session, QWidget* parent,
                                      const std::function<bool(const QString&)>& open_file) {
  QProgressDialog dialog(QStringLiteral("Saving the PHY's registers"), QStringLiteral("Cancel"), 0, 100, parent);
  dialog.setObjectName(QStringLiteral("dlgReportProgress"));
  dialog.setWindowTitle(QStringLiteral("Bring-up report"));
  dialog.setWindowModality(Qt::WindowModal);
  dialog.setMinimumDuration(0);
  dialog.setAutoClose(false);
  dialog.setAutoReset(false);
  dialog.show();

  report::ReportDevices devices{session.register_access(), session.register_image(), session.chassis(),
                                session.board(),           session.selections(),     session.clock(),
                                &session.smb_log()};
  report::ReportOptions options;
  options.connection = "chassis slot " + std::to_string(session.selections().smartbits_slot);
  options.head.tool_version = std::string("phylab ") + kVersion;
  options.head.command_line = "phylab (the window's Report menu entry)";
  report::ReportRunner runner(devices, options);
  runner.on_progress = [&dialog](const report::ReportProgress& p) {
    dialog.setMaximum(p.steps);
    dialog.setValue(p.step);
    dialog.setLabelText(QString::fromStdString(p.doing));
  };
  // The runner's waits let window events run, so the Cancel click arrives.
  runner.stop_requested = [&dialog] { return dialog.wasCanceled(); };
  const report::Report result = runner.run();
  dialog.close();

  WindowReport out;
  out.stopped = result.stopped;
  out.passed = !result.stopped && result.overall() == report::Verdict::pass;
  out.verdict = QString::fromLatin1(report::verdict_name(result.overall()));
  out.summary = QString::fromStdString(report::report_summary_text(result));

  // The page goes to the private data folder like the other data files:
  // made 0700 and checked, the file 0600, never written through a link.
  const std::string name =
      "report-" + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")).toStdString() + ".html";
  const std::string error = write_private_file_atomically(session.data_folder(), name, report::report_html(result));
  if (error.empty()) {
    out.html_file = QString::fromStdString((session.data_folder() / name).string());
  } else {
    out.write_error = QString::fromStdString(error);
  }
  if (!out.html_file.isEmpty() && !out.stopped && open_file) open_file(out.html_file);
  return out;
}

QString report_outcome_text(const WindowReport& report) {
  QString text = QStringLiteral("Report: %1").arg(report.verdict.toUpper());
  if (report.stopped) text += QStringLiteral(" (stopped before the end; the registers were put back)");
  if (!report.html_file.isEmpty()) {
    text += QStringLiteral(". The page is %1").arg(report.html_file);
  } else {
    text += QStringLiteral(". The page could not be written: %1").arg(report.write_error);
  }
  return text;
}

}  // namespace phylab::app
