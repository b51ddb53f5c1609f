// The window's "Report" menu entry: the bring-up report (the same runner as
// phylab-cli report) with a progress dialog whose Cancel stops it and puts
// the registers back, the page written to the per-user data folder, then
// opened with the desktop opener.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace phylab {
class Session;
}

namespace phylab::app {

struct WindowReport {
  bool stopped = false;   // Cancel was pressed
  bool passed = false;    // every section passed and the PHY was put back
  QString verdict;        // "pass", "fail" or "incomplete"
  QString html_file;      // empty when it could not be written
  QString write_error;    // why the page could not be written, when it was not
  QString summary;        // the summary text, as phylab-cli prints it
};

// What the window says once a report has run: the verdict and where the
// page went (or why it did not), also after Cancel.
QString report_outcome_text(const WindowReport& report);

// Runs the report on the window's session.  The page is opened with
// `open_file` unless the report was cancelled or the file not written.
WindowReport run_report_with_progress(Session& session, QWidget* parent,
                                      const std::function<bool(const QString&)>& open_file);

}  // namespace phylab::app
