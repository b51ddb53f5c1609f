#include "app/report_progress.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProgressDialog>

#include "report/report_runner.h"
#include "report/report_writers.h"
#include "session/session.h"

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
                                session.board(),           session.selections(),     session.clock()};
  report::ReportOptions options;
  options.connection = "chassis slot " + std::to_string(session.selections().smartbits_slot);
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
  out.summary = QString::fromStdString(report::report_summary_text(result));

  const QString folder = QString::fromStdString(session.data_folder().string());
  QDir().mkpath(folder);
  const QString name = QDir(folder).filePath(
      QStringLiteral("report-%1.html").arg(QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"))));
  QFile file(name);
  const std::string html = report::report_html(result);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
      file.write(html.data(), static_cast<qint64>(html.size())) == static_cast<qint64>(html.size())) {
    out.html_file = name;
  }
  file.close();
  if (!out.html_file.isEmpty() && !out.stopped && open_file) open_file(out.html_file);
  return out;
}

}  // namespace phylab::app
