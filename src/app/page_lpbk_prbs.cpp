/*
 * Builds the "LPBK/ PRBS" page from four group boxes and a hidden core button, then connects each
 * button to a handler that passes the controls' text to PrbsTest, SmartBitsTraffic or
 * update_loopback_mode and repaints from what they report back. The frame builders fill controls_
 * through a reference. prbs_ and traffic_ are created after the frames and before any signal is
 * connected, and every handler dereferences them. page_shown copies the read-back loopback and
 * PRBS settings into the controls, and prbs_tick polls the test and the chassis counters. Results
 * go to the main window through tell_outcome, and failures also go to the user through a warning
 * box that does not block.
 */
#include "app/control_array.h"
#include "app/page_lpbk_prbs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "session/session.h"

namespace phylab::app {

namespace {

// Unpacks a 0xRRGGBB value: for example 0xC0FF80 gives red 0xC0, green 0xFF and blue 0x80. Any
// bits above the low 24 are ignored.
QColor from_rgb(uint32_t rgb) { return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF); }

// update_prbs: the design caption until the test's state is first set, then
// " Run " on green or " Stop " on red.
const QColor kRunColour(0x00, 0xFF, 0x00);
// Shown behind the PRBS button whenever the view reports the test running, whatever its caption.
const QColor kStopColour(0xFF, 0x00, 0x00);
const QString kDesignRunCaption = QStringLiteral("Run");
const QString kRunCaption = QStringLiteral(" Run ");
const QString kStopCaption = QStringLiteral(" Stop ");
// The background of the lock box, which is only visible while the view reports lock.
const QColor kLockColour(0xC0, 0xFF, 0xC0);
// Built through from_rgb, so kTransmitIdleColour is read in 0xRRGGBB order, the same order as the
// colours that transmit_colour returns later.
const QColor kTransmitIdle = from_rgb(kTransmitIdleColour);
const QColor kCoreButtonColour(0x00, 0x80, 0x00);

// A sunken, right-aligned panel with a minimum size, so a counter keeps its box when its text is
// empty or grows longer.
QLabel* counter_label(QWidget* parent, const char* name, const QString& text) {
  auto* label = named(new QLabel(text, parent), name);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  label->setMinimumSize(96, 22);
  return label;
}

// A drop-down list that accepts only its entries; the first entry is shown.
QComboBox* entry_list(QWidget* parent, const char* name, const QStringList& entries) {
  auto* list = named(new QComboBox(parent), name);
  list->addItems(entries);
  list->setCurrentIndex(0);
  return list;
}

// The position of each radio button in loopback_modes is its mode number. selected_loopback_mode
// and page_shown both index the array by that number, and all seven buttons share one object name
// but carry their own "index" property.
QGroupBox* loopback_frame(QWidget* parent, LpbkPrbsPage::Controls& c) {
  auto* box = named(new QGroupBox(QStringLiteral("Loopback Mode Select"), parent), "Loopback");
  auto* column = new QVBoxLayout(box);
  column->setSpacing(2);  // the page fits a 768-pixel screen without scrolling
  // Index order is the mode number; "PCS Input " ends with a blank.
  static const char* const kModes[] = {"Normal", "PCS Input ",    "PCS Output (100BT only)", "Digital (100BT only)",
                                       "Analog", "Reverse", "MII"};
  // Seven entries, matching both kModes and the std::array in Controls; the loop writes every
  // slot.
  for (int i = 0; i < 7; ++i) {
    auto* option = named(new QRadioButton(QString::fromLatin1(kModes[i]), box), "loopback_modes");
    option->setProperty("index", i);
    column->addWidget(option);
    c.loopback_modes[static_cast<size_t>(i)] = option;
  }
  c.tx_enable = named(new QCheckBox(QStringLiteral("TX Enable"), box), "tx_enable");
  // Starts disabled; from then on apply_tx_enable_rule sets it from the selected mode each time a
  // radio button toggles.
  c.tx_enable->setEnabled(false);
  auto* tx_row = new QHBoxLayout;
  tx_row->setContentsMargins(20, 0, 0, 0);  // under "MII", which it belongs to
  tx_row->addWidget(c.tx_enable);
  column->addLayout(tx_row);
  column->addStretch(1);
  c.update_loopback = named(new QPushButton(QStringLiteral("Update"), box), "update_loopback");
  column->addWidget(c.update_loopback);
  return box;
}

QGroupBox* prbs_frame(QWidget* parent, LpbkPrbsPage::Controls& c) {
  auto* box = named(new QGroupBox(QStringLiteral("QX410 PRBS "), parent), "Frame_PRBS");
  auto* grid = new QGridLayout(box);
  int row = 0;

  // Starts with the design caption on green; show_prbs replaces both once the test view exists.
  c.update_prbs = named(new QPushButton(QStringLiteral("Run"), box), "update_prbs");
  set_back_colour(c.update_prbs, kRunColour);
  c.clear_counter_prbs = named(new QPushButton(QStringLiteral("Clear "), box), "clear_counter_prbs");
  grid->addWidget(c.update_prbs, row, 0);
  grid->addWidget(c.clear_counter_prbs, row, 1);
  ++row;

  // Each box starts at "10" and takes at most eight characters. No range check is made here: the
  // text goes unchanged to run_stop_prbs, and the limits label below is for the user only.
  auto number_box = [box](const char* name) {
    auto* edit = named(new QLineEdit(QStringLiteral("10"), box), name);
    edit->setMaxLength(8);
    edit->setMaximumWidth(96);
    return edit;
  };
  grid->addWidget(new QLabel(QStringLiteral("Packet length (bytes):"), box), row, 0);
  c.packet_len_qx410 = number_box("packet_len_qx410");
  grid->addWidget(c.packet_len_qx410, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("IPG (bytes):"), box), row, 0);
  c.ipg_qx410 = number_box("ipg_qx410");
  grid->addWidget(c.ipg_qx410, row++, 1);

  // Blinks while the checker is locked; it keeps its place while hidden so
  // the frame does not jump.
  c.txtPrbsLock = named(new QLineEdit(QStringLiteral("PRBS Locked & Sync"), box), "txtPrbsLock");
  c.txtPrbsLock->setReadOnly(true);
  c.txtPrbsLock->setAlignment(Qt::AlignCenter);
  set_back_colour(c.txtPrbsLock, kLockColour);
  // With retain-size set, hide() leaves the grid row at full height, so showing the lock box does
  // not move the counters below it.
  QSizePolicy keep = c.txtPrbsLock->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  c.txtPrbsLock->setSizePolicy(keep);
  c.txtPrbsLock->hide();
  grid->addWidget(c.txtPrbsLock, row++, 0, 1, 2);

  grid->addWidget(new QLabel(QStringLiteral("Estimated Byte Count:"), box), row, 0);
  c.lblBitsCntrl = counter_label(box, "lblBitsCntrl", QString());
  grid->addWidget(c.lblBitsCntrl, row++, 1);
  grid->addWidget(new QLabel(QStringLiteral("Bit Error Counter :"), box), row, 0);
  c.lblErrorCntrl = counter_label(box, "lblErrorCntrl", QString());
  grid->addWidget(c.lblErrorCntrl, row++, 1);

  auto* limits = named(new QLabel(QStringLiteral("packet length in bytes (dec): Max = 2047, Min = 5\n"
                                                 "IPG length in bytes (dec): Max = 255, Min = 1"),
                                  box),
                       "Label52");
  grid->addWidget(limits, row++, 0, 1, 2);
  grid->setRowStretch(row, 1);
  return box;
}

QGroupBox* generator_frame(QWidget* parent, LpbkPrbsPage::Controls& c) {
  auto* box = named(new QGroupBox(QStringLiteral("SMB Packet Generator"), parent), "smb_pck_gen");
  auto* grid = new QGridLayout(box);
  int row = 0;
  // Returns the caption label so that a caller can hide it together with its list, as the IPG row
  // does.
  auto add = [&](const QString& caption, QComboBox* list) {
    auto* label = new QLabel(caption, box);
    grid->addWidget(label, row, 0);
    grid->addWidget(list, row++, 1);
    return label;
  };
  c.mode = entry_list(box, "mode", {QStringLiteral("Continuous"), QStringLiteral("Single Burst")});
  add(QStringLiteral("Mode"), c.mode);
  c.single_count = entry_list(box, "single_count", {"1", "10", "100", "1000"});
  add(QStringLiteral("Count"), c.single_count);
  // Each pattern is shown with its double quotes.
  c.pattern = entry_list(box, "pattern",
                         {"\"AA\"", "\"55\"", "\"FF\"", "\"00\"", "\"RAND\"", "\"INCR\"", "\"DECR\""});
  add(QStringLiteral("Pattern"), c.pattern);
  c.pck_length = entry_list(box, "pck_length", {"64", "650", "1514"});
  add(QStringLiteral("Packet length"), c.pck_length);
  // The gap list is part of the design but not in use.
  c.ipg_list = entry_list(box, "ipg_list", {"960", "1320", "1720", "3280", "8000", "27840", "128640"});
  // Both the label and the list are hidden; the list still exists and keeps its first entry
  // selected.
  QLabel* ipg_label = add(QStringLiteral("IPG"), c.ipg_list);
  ipg_label->hide();
  c.ipg_list->hide();

  c.smb_transmit = named(new QPushButton(QStringLiteral("Start"), box), "smb_transmit");
  set_back_colour(c.smb_transmit, kTransmitIdle);
  grid->addWidget(c.smb_transmit, row++, 0, 1, 2);
  grid->setRowStretch(row, 1);
  grid->setColumnStretch(1, 1);
  return box;
}

QGroupBox* monitor_frame(QWidget* parent, LpbkPrbsPage::Controls& c) {
  auto* box = named(new QGroupBox(QStringLiteral("SMB Packet Monitor"), parent), "smb_pck_monitor");
  auto* grid = new QGridLayout(box);
  grid->setVerticalSpacing(2);
  // The labels show the design caption until the first refresh.
  const QString design = QStringLiteral("Label33");
  // label points at a field inside Controls, so the loop below stores each new counter label
  // straight into the member it belongs to.
  struct Row {
    const char* caption;
    const char* name;
    QLabel** label;
  };
  const Row rows[] = {
      {"Tx counter", "smb_tx_pck_cnt", &c.smb_tx_pck_cnt},
      {"Rx counter", "smb_rx_pck_cnt", &c.smb_rx_pck_cnt},
      {"Collision", "smb_Collision_pck_cnt", &c.smb_Collision_pck_cnt},
      {"Crc", "smb_CRC_pck_cnt", &c.smb_CRC_pck_cnt},
      {"Align", "smb_Align_pck_cnt", &c.smb_Align_pck_cnt},
      {"Oversize", "smb_Oversize_pck_cnt", &c.smb_Oversize_pck_cnt},
      {"Undersize", "smb_Undersize_pck_cnt", &c.smb_Undersize_pck_cnt},
  };
  int row = 0;
  for (const Row& r : rows) {
    grid->addWidget(new QLabel(QString::fromLatin1(r.caption), box), row, 0);
    *r.label = counter_label(box, r.name, design);
    (*r.label)->setMinimumWidth(120);
    grid->addWidget(*r.label, row++, 1);
  }
  c.smb_clear_cntrs = named(new QPushButton(QStringLiteral("Clear "), box), "smb_clear_cntrs");
  grid->addWidget(c.smb_clear_cntrs, row++, 0, 1, 2);
  grid->setColumnStretch(1, 1);
  return box;
}

}  // namespace

// Controls exist before any handler can run, and handlers only reach prbs_ and traffic_ after both
// have been created below.
LpbkPrbsPage::LpbkPrbsPage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* root = new QVBoxLayout(this);

  auto* note = named(new QLabel(QStringLiteral("Updates Loopback Mode, Power mode and Prbs"), this), "Label6");
  note->setAlignment(Qt::AlignCenter);
  QFont note_font = note->font();
  note_font.setBold(true);
  note->setFont(note_font);
  root->addWidget(note);

  auto* tests = new QHBoxLayout;
  root->addLayout(tests);
  tests->addWidget(loopback_frame(this, controls_), 1);
  tests->addWidget(prbs_frame(this, controls_), 1);

  auto* smart_bit = named(new QGroupBox(QStringLiteral("SMART BIT"), this), "SMB_FRAME");
  auto* traffic = new QHBoxLayout(smart_bit);
  traffic->addWidget(generator_frame(smart_bit, controls_), 1);
  traffic->addWidget(monitor_frame(smart_bit, controls_), 1);
  root->addWidget(smart_bit);

  // The core selector of the board; the window always works on the DUT, so
  // the button is never shown.
  controls_.device_select = named(new QPushButton(QStringLiteral(" DUT "), this), "device_select");
  controls_.device_select->setProperty("index", 3);
  set_back_colour(controls_.device_select, kCoreButtonColour);
  controls_.device_select->setEnabled(false);
  controls_.device_select->hide();

  root->addStretch(1);

  prbs_ = std::make_unique<PrbsTest>(session_.register_access());
  traffic_ = std::make_unique<SmartBitsTraffic>(session_.chassis(), session_.clock());

  // toggled fires for the button that turns off as well as the one that turns on, so a switch of
  // mode runs the rule twice and the second run sees the new choice.
  for (QRadioButton* option : controls_.loopback_modes) {
    connect(option, &QRadioButton::toggled, this, [this] { apply_tx_enable_rule(); });
  }
  connect(controls_.update_loopback, &QPushButton::clicked, this, [this] { update_loopback_mode(); });
  connect(controls_.update_prbs, &QPushButton::clicked, this, [this] { run_stop_prbs(); });
  connect(controls_.clear_counter_prbs, &QPushButton::clicked, this, [this] { clear_prbs_counters(); });
  connect(controls_.smb_transmit, &QPushButton::clicked, this, [this] { smb_transmit_click(); });
  connect(controls_.smb_clear_cntrs, &QPushButton::clicked, this, [this] { smb_clear_counters_click(); });
}

LpbkPrbsPage::~LpbkPrbsPage() = default;

// Resets the transmit state held in traffic_ first, so show_transmit paints the reset caption and
// colour.
void LpbkPrbsPage::initial_setup() {
  controls_.device_select->hide();
  traffic_->reset_transmit_button();
  show_transmit();
}

// Settings are only applied when their read succeeded. If the loopback read fails, the radio
// buttons and TX Enable stay as they were, and a missing length or IPG leaves the user's text
// untouched.
void LpbkPrbsPage::page_shown() {
  const LoopbackPrbsPage page = read_loopback_prbs_page(session_.register_access(), *prbs_);
  if (page.loopback.read_ok) {
    if (page.loopback.selected_mode) {
      controls_.loopback_modes[static_cast<size_t>(*page.loopback.selected_mode)]->setChecked(true);
    }
    // The rule is applied before the check state is restored, so the box's enabled state already
    // matches the mode that was read back.
    apply_tx_enable_rule();
    controls_.tx_enable->setChecked(page.loopback.tx_enable_checked);
  }
  if (page.prbs.packet_length) {
    controls_.packet_len_qx410->setText(QString::number(*page.prbs.packet_length));
  }
  if (page.prbs.ipg) controls_.ipg_qx410->setText(QString::number(*page.prbs.ipg));
  show_prbs();
  refresh_smb_counters(false);
}

// Besides polling, this keeps Count enabled only while the Mode list shows the single-burst entry.
void LpbkPrbsPage::prbs_tick() {
  prbs_->prbs_tick();
  show_prbs();
  refresh_smb_counters(false);
  controls_.single_count->setEnabled(controls_.mode->currentText() == QLatin1String(kModeSingleBurst));
}

// A disabled button means no action, and Ctrl+R does nothing; otherwise click() takes the same
// path as a mouse click.
bool LpbkPrbsPage::run_action() {
  if (!controls_.update_prbs->isEnabled()) return false;
  controls_.update_prbs->click();
  return true;
}

// Returns the first checked index. nullopt is returned when none is checked, which is the state
// after construction, since no radio button is checked there.
std::optional<int> LpbkPrbsPage::selected_loopback_mode() const {
  for (int i = 0; i < kLoopbackModeCount; ++i) {
    if (controls_.loopback_modes[static_cast<size_t>(i)]->isChecked()) return i;
  }
  return std::nullopt;
}

void LpbkPrbsPage::apply_tx_enable_rule() {
  controls_.tx_enable->setEnabled(tx_enable_enabled(selected_loopback_mode()));
}

// Any status other than zero is reported as an incomplete setting; an empty error string tells the
// window that everything went through.
void LpbkPrbsPage::update_loopback_mode() {
  const int status = phylab::update_loopback_mode(session_.register_access(), selected_loopback_mode(),
                                                  controls_.tx_enable->isChecked());
  tell_outcome("Loopback Update", status == 0 ? std::string() : "the loopback mode was not set completely");
}

// running() is read before the call because the call changes it; the outcome names the action that
// was requested, not the resulting state.
void LpbkPrbsPage::run_stop_prbs() {
  const bool stopping = prbs_->running();
  const std::string why = prbs_->run_stop_prbs(
      {controls_.packet_len_qx410->text().toStdString(), controls_.ipg_qx410->text().toStdString()});
  show_prbs();
  tell_outcome(stopping ? "PRBS Stop" : "PRBS Run", why);
  if (!why.empty()) tell_user(why);
}

// Disabled at once; show_prbs then enables it again only if the view's clear_enabled allows it.
void LpbkPrbsPage::clear_prbs_counters() {
  controls_.clear_counter_prbs->setEnabled(false);
  prbs_->clear_prbs_counters();
  show_prbs();
}

// The button is disabled for the length of the call and enabled again afterwards whatever the
// result, and only then is a failure shown.
void LpbkPrbsPage::smb_transmit_click() {
  controls_.smb_transmit->setEnabled(false);
  const std::string why = traffic_->smb_transmit_click(
      {controls_.mode->currentText().toStdString(), controls_.single_count->currentText().toStdString(),
       controls_.pattern->currentText().toStdString(), controls_.pck_length->currentText().toStdString()});
  show_transmit();
  controls_.smb_transmit->setEnabled(true);
  if (!why.empty()) tell_user(why);
}

// The Clear button passes true; page_shown and prbs_tick pass false.
void LpbkPrbsPage::smb_clear_counters_click() {
  controls_.smb_clear_cntrs->setEnabled(false);
  refresh_smb_counters(true);
  controls_.smb_clear_cntrs->setEnabled(true);
}

// The caption has three states: the design "Run" until run_state_set, then " Stop " while running
// and " Run " when stopped.
void LpbkPrbsPage::show_prbs() {
  const PrbsView& v = prbs_->view();
  controls_.update_prbs->setText(!v.run_state_set ? kDesignRunCaption : v.running ? kStopCaption : kRunCaption);
  set_back_colour(controls_.update_prbs, v.running ? kStopColour : kRunColour);
  controls_.clear_counter_prbs->setEnabled(v.clear_enabled);
  controls_.txtPrbsLock->setVisible(v.lock_visible);
  // After Clear the estimate shows a plain 0 until the first locked refresh.
  controls_.lblBitsCntrl->setText(!v.byte_estimate ? QString()
                                  : v.byte_estimate_counted ? QString::fromStdString(format_byte_estimate(*v.byte_estimate))
                                                            : QStringLiteral("0"));
  // The wrap flag wins over the count. With neither present the label is cleared.
  controls_.lblErrorCntrl->setText(v.error_count_wrapped ? QStringLiteral("over 256 errors !")
                                   : v.error_count       ? QString::number(*v.error_count)
                                                         : QString());
}

void LpbkPrbsPage::show_transmit() {
  controls_.smb_transmit->setText(QString::fromStdString(traffic_->transmit_caption()));
  set_back_colour(controls_.smb_transmit, from_rgb(traffic_->transmit_colour()));
}

// Each texts[i] belongs to kSmbCounterTable[i], and its label is found by object name. findChild
// searches recursively, which reaches labels inside the nested group boxes; a name with no
// matching label is skipped.
void LpbkPrbsPage::show_counters(const SmbCounterTexts& texts) {
  for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
    if (auto* label = findChild<QLabel*>(QLatin1String(kSmbCounterTable[i].label))) {
      label->setText(QString::fromStdString(texts[i]));
    }
  }
}

void LpbkPrbsPage::refresh_smb_counters(bool clear) { show_counters(traffic_->refresh_smb_counters(clear)); }

// open() shows the box window-modal and returns at once. WA_DeleteOnClose frees it when it closes,
// and as the page's child it also goes with the page.
void LpbkPrbsPage::tell_user(const std::string& text) {
  auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("LPBK/ PRBS"), QString::fromStdString(text),
                              QMessageBox::Ok, this);
  box->setObjectName(QStringLiteral("lpbk_prbs_message"));
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->open();
}

}  // namespace phylab::app
