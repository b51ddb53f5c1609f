// frmAllGlobal: the program's first window.  The user types the chassis
// address and picks a slot; "update" sets the chassis up, opens the main
// window and hides this one.
#pragma once

#include <QWidget>
#include <array>
#include <functional>

#include "app/settings_store.h"
#include "chassis/smartbits_setup.h"
#include "session/bench_file.h"

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace phylab {
class Session;
}

namespace phylab::app {

// The set-up window's caption, as the window's design has it.
inline constexpr const char* kSetupWindowTitle = "QX411 / QX40xL";

// Where the set-up window remembers the chassis library the user picked; the
// program loads it at start unless --smartbits-lib or PHYLAB_SMARTBITS_LIB
// names another.
inline constexpr const char* kLibrarySection = "frmAllGlobal";
inline constexpr const char* kLibraryKey = "ChassisLibrary";
QString stored_chassis_library(const SettingsStore& store);

class SetupWindow final : public QWidget {
  Q_OBJECT
 public:
  // The window's load runs here: LastChip is read from the store and the
  // window's saved state restored.
  SetupWindow(Session& session, SettingsStore& store, QWidget* parent = nullptr);

  // Puts `address` into the IP address box whatever it holds (the simulated
  // bench's chassis).  The offered address is not saved: when "update" runs
  // with it, the store keeps the address restored at load.
  void offer_chassis_address(const QString& address);

  // Shows the main window (its load runs) once the set-up is done.
  void set_open_main_window(std::function<void()> open) { open_main_window_ = std::move(open); }

  // Without the chassis library the window says so under its frame and
  // offers two ways on: pick the library (loaded at once and remembered for
  // the next start) or start the simulated bench, which `start` does (the
  // program starts again with --sim); true when it started.
  void set_start_simulated_bench(std::function<bool()> start) { start_simulated_bench_ = std::move(start); }
  // Loads the library at `path` into the session; remembered when it loads.
  // Empty when loaded, else why not (also shown in the window).
  QString use_chassis_library(const QString& path);
  QGroupBox* library_frame() const { return library_frame_; }
  QLabel* library_notice() const { return library_notice_; }
  QPushButton* choose_library_button() const { return choose_library_; }
  QPushButton* simulated_bench_button() const { return simulated_bench_; }

  // The benches of the bench file (bench_file.h), shown when it names any or
  // was refused: picking one fills the address and slot, points the board
  // port at the bench's and loads its chassis library.
  QGroupBox* bench_frame() const { return bench_frame_; }
  QComboBox* bench_list() const { return bench_list_; }
  QLabel* bench_notice() const { return bench_notice_; }
  void use_bench(int index);

  QLineEdit* ip_address_text() const { return ip_address_text_; }
  QLineEdit* slot_num() const { return slot_num_; }
  QRadioButton* slot_option(int i) const { return slots_.at(static_cast<size_t>(i)); }
  QPushButton* update_button() const { return update_; }
  const SmartBitsSetupOutcome& last_outcome() const { return outcome_; }

  // Click of update_smb_connection.
  void update_smb_connection();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void show_slot_used();
  void build_library_frame();
  void show_library_state();
  void build_bench_frame();
  // Places the frames under the set-up and sizes the window to them.
  void arrange_frames();
  // Loads the library at `path`; remembered when it loads and `remember`.
  QString load_chassis_library(const QString& path, bool remember);
  void choose_library();
  void start_bench_clicked();

  Session& session_;
  SettingsStore& store_;
  QGroupBox* setup_frame_;
  QLineEdit* slot_num_;
  QLineEdit* ip_address_text_;
  std::array<QRadioButton*, 4> slots_{};
  QPushButton* update_;
  SmartBitsSetupOutcome outcome_;
  QString offered_address_;  // null until an address is offered
  QString saved_address_;    // the box's text before the offer
  std::function<void()> open_main_window_;
  std::function<bool()> start_simulated_bench_;
  bool main_window_opened_ = false;
  QGroupBox* library_frame_ = nullptr;
  QLabel* library_notice_ = nullptr;
  QPushButton* choose_library_ = nullptr;
  QPushButton* simulated_bench_ = nullptr;
  int base_height_ = 0;
  BenchFile bench_file_;
  QGroupBox* bench_frame_ = nullptr;
  QComboBox* bench_list_ = nullptr;
  QLabel* bench_notice_ = nullptr;
};

}  // namespace phylab::app
