/*
 * Runs the program's first window: the chassis address, slot and optional bench or chassis library
 * are gathered here, and "update" hands them to the session's chassis set-up. The constructor
 * builds the set-up frame and then the library and bench frames, registers the form, and restores
 * its saved state from the settings store; only then are the slot choice and library notice
 * settled. Library and bench frames are placed under the fixed set-up area by arrange_frames,
 * which resizes the window to the visible ones. The main_window_opened_ flag decides whether
 * closing this window ends the program.
 */
#include "app/setup_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

#include "app/app_icon.h"
#include "app/form_state.h"
#include "app/control_array.h"
#include "pages/pinout_table.h"
#include "chassis/smartbits_api.h"
#include "session/session.h"

namespace phylab::app {

namespace {

// LastChip as the store holds it; anything but a 16-bit number counts as
// the default.
int16_t last_chip_value(const QString& text) {
  // Examples: " 12 " gives 12, "40000" and "abc" give -1, so LastChip always holds a value that
  // fits int16_t.
  bool ok = false;
  const int value = text.trimmed().toInt(&ok);
  if (!ok || value < -32768 || value > 32767) return -1;
  return static_cast<int16_t>(value);
}

// Each frame is drawn 8 pixels shorter than this height, which leaves a gap between stacked
// frames.
constexpr int kLibraryFrameHeight = 150;
constexpr int kBenchFrameHeight = 104;

}  // namespace

// Empty when nothing was stored; surrounding blanks are dropped.
QString stored_chassis_library(const SettingsStore& store) {
  return store.get(QLatin1String(kLibrarySection), QLatin1String(kLibraryKey), QString()).trimmed();
}

SetupWindow::SetupWindow(Session& session, SettingsStore& store, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session),
      store_(store) {
  setObjectName(QStringLiteral("frmAllGlobal"));
  setWindowTitle(QLatin1String(kSetupWindowTitle));
  setWindowIcon(phylab_icon());
  // 3210 x 5250 twips with the title bar; the client area is what is fixed here.
  base_height_ = twips_to_pixels(5250) - 26;
  setFixedSize(twips_to_pixels(3210), base_height_);
  set_back_colour(this, QColor(192, 192, 192));

  // A hidden box that update_smb_connection fills with the slot the set-up reports.
  slot_num_ = new QLineEdit(this);
  slot_num_->setObjectName(QStringLiteral("slot_num"));
  slot_num_->setGeometry(8, 4, 40, 20);

  setup_frame_ = new QGroupBox(QStringLiteral("SMART BIT SETUP"), this);
  setup_frame_->setObjectName(QStringLiteral("SMART_BIT_SETUP"));
  setup_frame_->setGeometry(8, 8, width() - 16, height() - 16);
  const int inner = setup_frame_->width() - 20;

  auto* ip_frame = new QGroupBox(QStringLiteral("IP Address"), setup_frame_);
  ip_frame->setObjectName(QStringLiteral("ip_address"));
  ip_frame->setGeometry(10, 28, inner, 62);
  ip_address_text_ = new QLineEdit(ip_frame);
  ip_address_text_->setObjectName(QStringLiteral("ip_address_Text"));
  ip_address_text_->setGeometry(10, 26, inner - 20, 26);
  ip_address_text_->setPlaceholderText(QStringLiteral("address or address:port"));
  ip_address_text_->setToolTip(
      QStringLiteral("The chassis's IP address, such as 10.0.0.9.\n"
                     "address:port reaches a chassis listening on another TCP port than %1.")
          .arg(smartbits_api::kTcpPort));

  auto* slot_frame = new QGroupBox(QStringLiteral("Slot Number"), setup_frame_);
  slot_frame->setObjectName(QStringLiteral("smart_bit_slot"));
  slot_frame->setGeometry(10, 102, inner, 142);
  for (int i = 0; i < 4; ++i) {
    auto* option = new QRadioButton(QStringLiteral("slot %1").arg(i + 1), slot_frame);
    // The four buttons share one name and are told apart by control index, so the saved form state
    // addresses them as one control array.
    option->setObjectName(QStringLiteral("slot_number"));
    set_control_index(option, i);
    option->setGeometry(16, 26 + 28 * i, inner - 32, 24);
    slots_[static_cast<size_t>(i)] = option;
  }

  update_ = new QPushButton(QStringLiteral("update"), setup_frame_);
  update_->setObjectName(QStringLiteral("update_smb_connection"));
  update_->setGeometry(10, 258, inner, 34);
  // Enter anywhere in the window presses it (see keyPressEvent).
  update_->setDefault(true);
  give_shortcut(update_, QKeySequence(QStringLiteral("Alt+U")));
  connect(update_, &QPushButton::clicked, this, &SetupWindow::update_smb_connection);

  build_library_frame();
  build_bench_frame();
  register_form(this);

  // Load.
  session_.fpga().LastChip = last_chip_value(
      store_.get(QStringLiteral("frmAllGlobal"), QStringLiteral("LastChip"), QStringLiteral("-1")));
  // With false the saved control values are read back. This must come before show_slot_used and
  // show_library_state, which work on the restored radio choice and then resize the window.
  persist_form_state(this, false, store_);
  show_slot_used();
  slot_num_->hide();
  show_library_state();
}

void SetupWindow::show_slot_used() {
  // "update" takes the first of slots 1 to 3 that is chosen, else slot 4: a
  // group that came back with nothing chosen shows slot 4 chosen.
  std::array<bool, 4> selected{};
  for (size_t i = 0; i < slots_.size(); ++i) selected[i] = slots_[i]->isChecked();
  const int16_t used = smartbits_slot_from_options(selected);
  // Example: nothing restored as chosen gives used 4, so slot 4 is checked to match what "update"
  // would send.
  if (!selected[static_cast<size_t>(used - 1)]) slots_[static_cast<size_t>(used - 1)]->setChecked(true);
}

void SetupWindow::keyPressEvent(QKeyEvent* event) {
  // Keys the focused control leaves alone reach the window: Enter updates.
  if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && update_->isEnabled()) {
    update_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

void SetupWindow::build_library_frame() {
  library_frame_ = new QGroupBox(QStringLiteral("Chassis library"), this);
  library_frame_->setObjectName(QStringLiteral("chassis_library"));
  // Placed at base_height_ for now; arrange_frames moves it when frames are shown or hidden.
  library_frame_->setGeometry(8, base_height_, width() - 16, kLibraryFrameHeight - 8);
  const int inner = library_frame_->width() - 20;
  library_notice_ = new QLabel(library_frame_);
  library_notice_->setObjectName(QStringLiteral("lblLibraryNotice"));
  library_notice_->setWordWrap(true);
  library_notice_->setStyleSheet(QStringLiteral("color: #c00000;"));
  library_notice_->setGeometry(10, 22, inner, 50);
  choose_library_ = new QPushButton(QStringLiteral("Choose library..."), library_frame_);
  choose_library_->setObjectName(QStringLiteral("cmdChooseLibrary"));
  choose_library_->setToolTip(QStringLiteral("The chassis vendor's library (libsmartbits.so); it is remembered."));
  choose_library_->setGeometry(10, 74, inner, 28);
  simulated_bench_ = new QPushButton(QStringLiteral("Simulated bench"), library_frame_);
  simulated_bench_->setObjectName(QStringLiteral("cmdSimulatedBench"));
  simulated_bench_->setToolTip(QStringLiteral("Start phylab again on the simulated bench (phylab --sim)."));
  simulated_bench_->setGeometry(10, 106, inner, 28);
  connect(choose_library_, &QPushButton::clicked, this, &SetupWindow::choose_library);
  connect(simulated_bench_, &QPushButton::clicked, this, &SetupWindow::start_bench_clicked);
}

void SetupWindow::arrange_frames() {
  int bottom = base_height_;
  // isHidden is used rather than isVisible because this runs in the constructor, before the window
  // itself is shown, when isVisible would report false for every child.
  if (!library_frame_->isHidden()) {
    library_frame_->move(8, bottom);
    bottom += kLibraryFrameHeight;
  }
  if (!bench_frame_->isHidden()) {
    // Example: both frames shown put the bench frame at base_height_ + 150 and make the window
    // base_height_ + 254 tall.
    bench_frame_->move(8, bottom);
    bottom += kBenchFrameHeight;
  }
  setFixedSize(width(), bottom);
}

void SetupWindow::show_library_state() {
  const SmartBitsLibrary& library = session_.library();
  // A library that was never named (empty path) is not counted as missing, so the frame stays
  // hidden then.
  const bool missing = !library.loaded() && !library.path().empty();
  library_frame_->setVisible(missing);
  arrange_frames();
  if (missing) {
    // Only the file name fits the notice; the full load error goes in the tooltip.
    library_notice_->setText(QStringLiteral("No chassis library: %1 could not be loaded.")
                                 .arg(QString::fromStdString(std::filesystem::path(library.path()).filename().string())));
    library_notice_->setToolTip(QString::fromStdString(library.load_error()));
  }
}

QString SetupWindow::use_chassis_library(const QString& path) { return load_chassis_library(path, true); }

QString SetupWindow::load_chassis_library(const QString& path, bool remember) {
  SmartBitsLibrary loaded = SmartBitsLibrary::load(path.toStdString());
  // On failure the session keeps its current library and only the notice changes.
  if (!loaded.loaded()) {
    const QString why = QString::fromStdString(loaded.load_error());
    library_notice_->setText(why);
    library_notice_->setToolTip(why);
    return why;
  }
  // The chassis layer holds the session's binding by reference: the new
  // library takes its place.
  session_.library() = std::move(loaded);
  if (remember) store_.save(QLatin1String(kLibrarySection), QLatin1String(kLibraryKey), path);
  // The frame is hidden again now that a library is loaded, and the window shrinks.
  show_library_state();
  return QString();
}

void SetupWindow::build_bench_frame() {
  bench_file_ = read_bench_file(bench_file_path());
  bench_frame_ = new QGroupBox(QStringLiteral("Bench"), this);
  bench_frame_->setObjectName(QStringLiteral("named_bench"));
  bench_frame_->setGeometry(8, base_height_, width() - 16, kBenchFrameHeight - 8);
  const int inner = bench_frame_->width() - 20;
  bench_list_ = new QComboBox(bench_frame_);
  bench_list_->setObjectName(QStringLiteral("cboBench"));
  bench_list_->setGeometry(10, 24, inner, 26);
  bench_list_->setToolTip(QStringLiteral("The benches of %1").arg(QString::fromStdString(bench_file_.path.string())));
  bench_notice_ = new QLabel(bench_frame_);
  bench_notice_->setObjectName(QStringLiteral("lblBenchNotice"));
  bench_notice_->setWordWrap(true);
  bench_notice_->setGeometry(10, 52, inner, 40);
  // The first row picks nothing: the address and slot stay as typed.
  bench_list_->addItem(QString());
  for (const NamedBench& bench : bench_file_.benches) {
    bench_list_->addItem(QString::fromStdString(bench.name));
    bench_list_->setItemData(bench_list_->count() - 1, QString::fromStdString(bench.description), Qt::ToolTipRole);
  }
  // A refused bench file disables the list and shows its error in red.
  if (!bench_file_.ok()) {
    bench_list_->setEnabled(false);
    bench_notice_->setStyleSheet(QStringLiteral("color: #c00000;"));
    bench_notice_->setText(QString::fromStdString(bench_file_.error));
    bench_notice_->setToolTip(QString::fromStdString(bench_file_.error));
  }
  // Shown only when there is something to pick or an error to report.
  bench_frame_->setVisible(!bench_file_.benches.empty() || !bench_file_.ok());
  connect(bench_list_, &QComboBox::activated, this, &SetupWindow::use_bench);
}

void SetupWindow::use_bench(int index) {
  // Row 0 (the empty row) and out-of-range rows change nothing.
  if (index <= 0 || static_cast<size_t>(index) > bench_file_.benches.size()) return;
  const NamedBench& bench = bench_file_.benches[static_cast<size_t>(index - 1)];
  // Keeps the list in step when use_bench is called directly rather than from a pick.
  if (bench_list_->currentIndex() != index) bench_list_->setCurrentIndex(index);
  ip_address_text_->setText(QString::fromStdString(bench.chassis));
  // A bench slot of 0 means slot 4.
  const int slot = bench.slot != 0 ? bench.slot : 4;
  slots_[static_cast<size_t>(slot - 1)]->setChecked(true);
  // The next board access opens the bench's port.
  if (bench.port != session_.serial().port_name()) {
    session_.serial().set_port_name(bench.port);
    session_.serial().close_com_port();
  }
  QString notice = QStringLiteral("Board: %1").arg(QString::fromStdString(bench.port));
  if (!bench.description.empty()) notice += QStringLiteral("\n") + QString::fromStdString(bench.description);
  // The bench's library is loaded only when it differs from the current one, and it is not
  // remembered; a load error replaces the board notice.
  if (!bench.chassis_library.empty() && bench.chassis_library != session_.library().path()) {
    const QString why = load_chassis_library(QString::fromStdString(bench.chassis_library), false);
    if (!why.isEmpty()) notice = why;
  }
  // Clears the red colour a refused bench file may have set.
  bench_notice_->setStyleSheet(QString());
  bench_notice_->setText(notice);
  bench_notice_->setToolTip(notice);
}

void SetupWindow::choose_library() {
  const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("Chassis library"), QString(),
                                                    QStringLiteral("Shared libraries (*.so *.so.*);;All files (*)"));
  // A cancelled dialog returns an empty path and nothing is loaded.
  if (!path.isEmpty()) use_chassis_library(path);
}

void SetupWindow::start_bench_clicked() {
  // Without a start callback the button does nothing.
  if (!start_simulated_bench_) return;
  if (start_simulated_bench_()) {
    // Left false so that closeEvent quits this program.
    main_window_opened_ = false;
    close();  // this program ends; the new one runs the bench
  } else {
    library_notice_->setText(QStringLiteral("The simulated bench could not be started."));
  }
}

void SetupWindow::offer_chassis_address(const QString& address) {
  // The address restored from an earlier run names another chassis (or an
  // earlier bench's port): this run's bench wins.
  if (offered_address_.isNull()) saved_address_ = ip_address_text_->text();
  offered_address_ = address;
  ip_address_text_->setText(address);
}

void SetupWindow::update_smb_connection() {
  setup_frame_->show();
  SmartBitsSetupRequest request;
  request.ip_address = ip_address_text_->text().toStdString();
  // One flag per slot button goes into the request.
  for (size_t i = 0; i < slots_.size(); ++i) request.slot_selected[i] = slots_[i]->isChecked();
  // Path, link, slot and MII address; failures are only logged.
  outcome_ = session_.setup_chassis(request);
  slot_num_->setText(QString::fromStdString(outcome_.slot_num));
  // Saves every control, the offered address among them; the step below must follow it to
  // overwrite that entry.
  persist_form_state(this, true, store_);
  // An offered address belongs to this run only; the store keeps the one the
  // user had.
  if (!offered_address_.isNull() && ip_address_text_->text() == offered_address_) {
    store_.save(objectName(), ip_address_text_->objectName(), saved_address_);
  }
  // Shell output already goes to the transcript the main window shows.
  if (open_main_window_) {
    // Set before the main window opens so that closing this window later does not quit the
    // program.
    main_window_opened_ = true;
    open_main_window_();
  }
  // Hidden, not closed, so closeEvent does not run here.
  hide();
}

void SetupWindow::closeEvent(QCloseEvent* event) {
  // The close is never refused.
  event->accept();
  // Closed before the main window opened: there is nothing left to run.
  if (!main_window_opened_) QCoreApplication::quit();
}

}  // namespace phylab::app
