// The dialog of the window's "Report..." menu entry: which sections run, the
// limits file, how long each PRBS run lasts and where the HTML page and the
// JSON go, with a line that says the test changes the PHY's state and puts
// it back.  Run checks the choice (a limits file that cannot be read or
// parsed keeps the dialog open with the reason) and remembers it in the
// settings store for the next report.
#pragma once

#include <QDialog>
#include <QString>
#include <array>
#include <filesystem>

#include "app/settings_store.h"
#include "report/report_limits.h"
#include "report/report_model.h"

class QCheckBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace phylab::app {

// What the user chose.  Empty file names mean "not written" (JSON) and the
// limits' defaults (limits file).
struct ReportRequest {
  report::SectionSelection sections = report::SectionSelection::all();
  QString limits_file;
  report::Limits limits;  // read from limits_file, or the defaults
  int prbs_seconds = 2;
  QString html_file;
  QString json_file;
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

  // Valid after accept().
  const ReportRequest& request() const { return request_; }

  // The Run button: checks the choice; accepts it, or shows why not.
  void run_clicked();

  QCheckBox* section_box(report::SectionId id) const { return sections_[static_cast<size_t>(id)]; }
  QLineEdit* limits_file() const { return limits_; }
  QSpinBox* prbs_seconds() const { return seconds_; }
  QLineEdit* html_file() const { return html_; }
  QLineEdit* json_file() const { return json_; }
  QLabel* error_line() const { return error_; }
  QDialogButtonBox* buttons() const { return buttons_; }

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
  ReportRequest request_;
};

}  // namespace phylab::app
