// The window's "Report..." menu entry once its dialog is accepted: the
// bring-up report (the same runner as phylab-cli report) with a progress
// dialog whose Cancel stops it and puts the registers back, the HTML page
// and the JSON written where the dialog said, the board's record stored
// (when the dialog named its serial number) as phylab-cli report --serial
// stores it, then the page opened with the desktop opener.
#pragma once

#include <QString>
#include <functional>

#include "app/report_dialog.h"

class QWidget;

namespace phylab {
class Session;
}

namespace phylab::app {

struct WindowReport {
  bool stopped = false;   // Cancel was pressed
  bool passed = false;    // every section passed and the PHY was put back
  QString verdict;        // "pass", "fail", "error" or "incomplete"
  QString html_file;      // empty when it could not be written
  QString json_file;      // empty when none was asked for or it could not be written
  QString write_errors;   // why a file could not be written, when one was not
  bool opened = false;    // the desktop took the page
  QString summary;        // the summary text, as phylab-cli prints it
  QString serial;         // the board's; empty: no record was asked for
  QString record_id;      // the stored (or spooled) record's id
  QString record_where;   // the database it went to
  bool record_spooled = false;  // kept in the station's file for results sync
  QString record_error;   // why the record could not be stored
};

// What the window says once a report has run: the verdict, where the files
// went (or why they did not) and whether the page was opened, also after
// Cancel.
QString report_outcome_text(const WindowReport& report);

// Writes a report file: into the private data folder like the other data
// files (made 0700 and checked, the file 0600, never through a link) when
// `file` lies there, else whole at the place the user chose.  Empty when
// written, else why not.
std::string write_report_file(const std::filesystem::path& data_folder, const QString& file, const std::string& text);

// The board's history after `report`: the outcome line and its records
// from the station's store, the newest first.
BoardHistory board_history_after(const WindowReport& report);

// Runs the report on the window's session.  The page is opened with
// `open_file` unless the report was cancelled or the page not written.
WindowReport run_report_with_progress(Session& session, const ReportRequest& request, QWidget* parent,
                                      const std::function<bool(const QString&)>& open_file);

}  // namespace phylab::app
