// The dialog of the window's "Report..." menu entry: the board's serial
// number, which sections run, the limits file, how long each PRBS run lasts
// and where the HTML page and the JSON go, with a line that says the test
// changes the PHY's state and puts it back.  Run checks the choice (a limits
// file that cannot be read or parsed keeps the dialog open with the reason)
// and remembers it in the settings store for the next report.
//
// The serial field has the focus when the dialog opens, so a barcode
// scanner (which types the text and Enter) starts the report by itself.
// With a runner set, the dialog stays open while the report runs and then
// shows the board's history from the results store; the serial field is
// emptied and focused again for the next board.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/settings_store.h"
#include "report/report_limits.h"
#include "report/report_model.h"
#include "results/record.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTableWidget;

namespace phylab::app {

// What the user chose.  Empty file names mean "not written" (JSON) and the
// limits' defaults (limits file).
struct ReportRequest {
  QString serial;  // empty: no record is stored
  report::SectionSelection sections = report::SectionSelection::all();
  QString limits_file;
  report::Limits limits;  // read from limits_file, or the defaults
  int prbs_seconds = 2;
  QString html_file;
  QString json_file;
};

// A serial number as a scanner or a person typed it: blanks and the line
// end (CR, LF) around it taken off.
QString scanned_serial(const QString& typed);

// What the dialog shows after a report: a line on the run and its record,
// and the board's records, the newest first.
struct BoardHistory {
  QString outcome;
  bool passed = false;
  std::vector<results::Record> records;
  QString error;  // the history could not be read
};

// The default names of a report's files in `folder`, stamped with the time
// (UTC): report-YYYYMMDD-HHMMSS.html and .json.
QString default_report_file(const QString& folder, const char* extension);

class ReportDialog final : public QDialog {
  Q_OBJECT
 public:
  // `data_folder` is where the files go unless the user chose another
  // folder earlier (remembered in `store`).
  ReportDialog(SettingsStore& store, const std::filesystem::path& data_folder, QWidget* parent = nullptr);

  // Valid after accept(), or during a runner's call.
  const ReportRequest& request() const { return request_; }

  // Run then calls `runner` with the checked request instead of closing
  // the dialog, and shows the history it returns.
  void set_runner(std::function<BoardHistory(const ReportRequest&)> runner) { runner_ = std::move(runner); }
  void show_history(const QString& serial, const BoardHistory& history);

  // The Run button: checks the choice; accepts it, or shows why not.
  void run_clicked();

  QLineEdit* serial() const { return serial_; }
  QLabel* history_title() const { return history_title_; }
  QTableWidget* history() const { return history_; }
  QLabel* outcome_line() const { return outcome_; }
  QCheckBox* section_box(report::SectionId id) const { return sections_[static_cast<size_t>(id)]; }
  QLineEdit* limits_file() const { return limits_; }
  QSpinBox* prbs_seconds() const { return seconds_; }
  QLineEdit* html_file() const { return html_; }
  QLineEdit* json_file() const { return json_; }
  QLabel* error_line() const { return error_; }
  QDialogButtonBox* buttons() const { return buttons_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void choose_limits();
  void choose_output(QLineEdit* box, const QString& filter);
  void show_error(const QString& text);

  SettingsStore& store_;
  QString data_folder_;
  std::array<QCheckBox*, report::kSectionCount> sections_{};
  QLineEdit* limits_ = nullptr;
  QSpinBox* seconds_ = nullptr;
  QLineEdit* html_ = nullptr;
  QLineEdit* json_ = nullptr;
  QLabel* error_ = nullptr;
  QDialogButtonBox* buttons_ = nullptr;
  QLineEdit* serial_ = nullptr;
  QLabel* outcome_ = nullptr;
  QLabel* history_title_ = nullptr;
  QTableWidget* history_ = nullptr;
  std::function<BoardHistory(const ReportRequest&)> runner_;
  bool running_ = false;
  ReportRequest request_;
};

}  // namespace phylab::app
