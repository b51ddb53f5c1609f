/*
 * Builds the cable diagnostics page: an ALCD row that estimates the cable's length and the receive
 * pair, and a TDR group with a ten-row reflection table, an averaging check box, a notice box and
 * an explanation text. Both Run buttons hand their work to cable_, which is built from the
 * session's chassis, board and selections. cd_tick passes the main window's CD timer tick on to
 * cable_. cable_ calls on_view_changed, and show_view then rewrites every control from
 * cable_.view(), so the controls keep no state of their own. run_action presses the ALCD Run
 * button for Ctrl+R.
 */
#include "app/page_cd.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStringList>
#include <QVBoxLayout>

#include <optional>

#include "app/control_array.h"
#include "session/session.h"

namespace phylab::app {

namespace {

// The same green as the main window's core button colour, 0x008000.
const QColor kCoreButtonColour(0x00, 0x80, 0x00);

// The TDR notice: its text and back colour (none: the box's own) for each
// state of the test.
struct NoticeLook {
  const char* text;
  std::optional<QColor> colour;
};
// show_view sets a palette only when a colour comes back. With not_run the box therefore keeps
// whatever back colour it was last given.
NoticeLook notice_look(TdrRun run) {
  switch (run) {
    case TdrRun::running:
      return {"Test Running", QColor(0xFF, 0xE0, 0xC0)};
    case TdrRun::finished:
      return {"Test is OK", QColor(0xC0, 0xFF, 0xC0)};
    case TdrRun::failed:
      return {"Test Fail", QColor(0xFF, 0x80, 0x80)};
    case TdrRun::not_run:
      break;
  }
  return {"Test Fail", std::nullopt};
}

// The cable length box: the metres, or in two words why there are none.
QString cable_length_shown(const CdState& view) {
  if (view.cable_length_m) return QString::fromStdString(cable_length_text(*view.cable_length_m));
  if (!view.cable_length_failure) return QString();
  switch (*view.cable_length_failure) {
    case CableLengthFailure::no_link_after_tdr:
    case CableLengthFailure::no_100m_link:
      return QStringLiteral("no 100M link");
    case CableLengthFailure::timed_out:
    case CableLengthFailure::unreachable:
      break;
  }
  return QStringLiteral("no result");
}

// The ten reflection boxes share one object name, and so do the ten impedance boxes. Their "index"
// property tells them apart.
QLineEdit* result_box(QWidget* parent, const char* name) {
  auto* box = named(new QLineEdit(parent), name);
  box->setReadOnly(true);
  box->setAlignment(Qt::AlignCenter);
  return box;
}

QLabel* column_caption(QWidget* parent, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  return label;
}

QGroupBox* alcd_frame(QWidget* parent, CdPage::Controls& c) {
  auto* box = new QGroupBox(QStringLiteral("ALCD- Cable Length"), parent);
  auto* row = new QHBoxLayout(box);
  c.cmdRun_alcd = named(new QPushButton(QStringLiteral("Run"), box), "cmdRun_alcd");
  c.cmdRun_alcd->setMinimumWidth(80);
  row->addWidget(c.cmdRun_alcd);
  row->addSpacing(16);
  auto* caption = named(new QLabel(QStringLiteral("Cable Length"), box), "lblCableLength");
  caption->setToolTip(QStringLiteral("The cable's length in metres, estimated from the receive channel"));
  row->addWidget(caption);
  c.txtCableLen = result_box(box, "txtCableLen");
  c.txtCableLen->setMaximumWidth(90);
  row->addWidget(c.txtCableLen);
  // The unit follows a length only, never a text that says there is none.
  c.lblCableLenUnit = named(new QLabel(QStringLiteral("m"), box), "lblCableLenUnit");
  // The unit label is only shown next to a length. Keeping its space while hidden stops the
  // receive channel fields from shifting sideways when it appears.
  QSizePolicy keep = c.lblCableLenUnit->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  c.lblCableLenUnit->setSizePolicy(keep);
  c.lblCableLenUnit->hide();
  row->addWidget(c.lblCableLenUnit);
  row->addSpacing(16);
  row->addWidget(new QLabel(QStringLiteral("Receive Channel"), box));
  // "B" is only the text at start-up. show_view replaces it with receive_pair(view.mdix) on every
  // redraw.
  c.ch_1_2_label = named(new QLabel(QStringLiteral("B"), box), "ch_1_2_label");
  c.ch_1_2_label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  c.ch_1_2_label->setAlignment(Qt::AlignCenter);
  c.ch_1_2_label->setMinimumSize(32, 22);
  row->addWidget(c.ch_1_2_label);
  row->addStretch(1);
  return box;
}

QGroupBox* tdr_frame(QWidget* parent, CdPage::Controls& c) {
  auto* box = new QGroupBox(QStringLiteral("TDR"), parent);
  auto* columns = new QHBoxLayout(box);

  // The result table: one row per reflection, channel A above channel B.
  auto* table = new QGridLayout;
  table->setVerticalSpacing(2);
  columns->addLayout(table, 3);
  table->addWidget(column_caption(box, QStringLiteral("Channel")), 0, 0);
  QLabel* distance = column_caption(box, QStringLiteral("Distance Reflection"));
  distance->setObjectName(QStringLiteral("lblDistanceReflection"));
  distance->setToolTip(QStringLiteral("How far along the cable the reflection is, in metres"));
  table->addWidget(distance, 0, 1);
  QLabel* amplitude = column_caption(box, QStringLiteral("Impedance"));
  amplitude->setObjectName(QStringLiteral("lblImpedance"));
  amplitude->setToolTip(QStringLiteral("The reflection's amplitude as a share of the pulse (0 to 0.5)"));
  table->addWidget(amplitude, 0, 2);
  for (int channel = 0; channel < 2; ++channel) {
    auto* name = new QLabel(channel == 0 ? QStringLiteral("A") : QStringLiteral("B"), box);
    name->setAlignment(Qt::AlignCenter);
    QFont bold = name->font();
    bold.setBold(true);
    name->setFont(bold);
    // Each channel letter spans five rows: A covers rows 1 to 5 and B covers rows 7 to 11,
    // matching the result boxes placed below.
    table->addWidget(name, 1 + channel * 6, 0, 5, 1);
  }
  for (int i = 0; i < 10; ++i) {
    const size_t k = static_cast<size_t>(i);
    c.txtReflection[k] = result_box(box, "txtReflection");
    c.txtReflection[k]->setProperty("index", i);
    c.txtImpedance[k] = result_box(box, "txtImpedance");
    c.txtImpedance[k]->setProperty("index", i);
    // For example, i = 4 goes to row 5, the last row of channel A, and i = 5 goes to row 7, the
    // first row of channel B.
    const int row = i < 5 ? 1 + i : 2 + i;  // row 6 parts the channels
    table->addWidget(c.txtReflection[k], row, 1);
    table->addWidget(c.txtImpedance[k], row, 2);
  }
  // The empty row 6 gets at least 8 pixels, so the gap between the channels stays visible.
  table->setRowMinimumHeight(6, 8);
  table->setColumnStretch(1, 1);
  table->setColumnStretch(2, 1);
  // The empty row 12 takes the spare height, which keeps the table packed at the top.
  table->setRowStretch(12, 1);

  columns->addSpacing(12);
  auto* side = new QVBoxLayout;
  columns->addLayout(side, 2);
  auto* run_row = new QHBoxLayout;
  c.cmdRun_TDR = named(new QPushButton(QStringLiteral("Run"), box), "cmdRun_TDR");
  c.cmdRun_TDR->setMinimumWidth(80);
  run_row->addWidget(c.cmdRun_TDR);
  run_row->addSpacing(12);
  c.average = named(new QCheckBox(QStringLiteral("Averaging"), box), "average");
  run_row->addWidget(c.average);
  run_row->addStretch(1);
  side->addLayout(run_row);

  // The running notice and the result; it blinks during a test, so it keeps
  // its place while hidden.
  c.txtTDRFail = result_box(box, "txtTDRFail");
  c.txtTDRFail->setText(QStringLiteral("Test Fail"));
  QSizePolicy keep = c.txtTDRFail->sizePolicy();
  keep.setRetainSizeWhenHidden(true);
  c.txtTDRFail->setSizePolicy(keep);
  c.txtTDRFail->hide();
  side->addWidget(c.txtTDRFail);

  c.TDR_explanation = named(new QPlainTextEdit(box), "TDR_explanation");
  c.TDR_explanation->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  side->addWidget(c.TDR_explanation, 1);
  return box;
}

}  // namespace

CdPage::CdPage(Session& session, QWidget* parent)
    : QWidget(parent), session_(session), cable_(session.chassis(), session.board(), session.selections()) {
  auto* root = new QVBoxLayout(this);

  root->addWidget(page_heading(QStringLiteral("cable diagnostics"), this));

  root->addWidget(alcd_frame(this, controls_));
  root->addWidget(tdr_frame(this, controls_), 1);

  // The core selector of the board; the window always works on the DUT, so
  // the button is never shown.
  controls_.device_select = named(new QPushButton(QStringLiteral(" DUT "), this), "device_select");
  controls_.device_select->setProperty("index", 4);
  set_back_colour(controls_.device_select, kCoreButtonColour);
  controls_.device_select->setEnabled(false);
  controls_.device_select->hide();

  // The redraw callback is set before the buttons are connected, so the first run already updates
  // the page.
  cable_.on_view_changed = [this] { show_view(); };
  connect(controls_.cmdRun_alcd, &QPushButton::clicked, this, [this] { cable_.run_alcd(); });
  connect(controls_.cmdRun_TDR, &QPushButton::clicked, this,
          [this] { cable_.run_tdr(controls_.average->isChecked()); });
}

void CdPage::initial_setup() { controls_.device_select->hide(); }

void CdPage::cd_tick() { cable_.cd_tick(); }

// Returning false when the button is disabled lets the main window show its "nothing to run"
// message instead of silently doing nothing.
bool CdPage::run_action() {
  if (!controls_.cmdRun_alcd->isEnabled()) return false;
  controls_.cmdRun_alcd->click();
  return true;
}

void CdPage::show_view() {
  const CdState& view = cable_.view();
  const Controls& c = controls_;
  // One flag enables both Run buttons, so the two tests can never be started together from this
  // page.
  c.cmdRun_alcd->setEnabled(view.run_enabled);
  c.cmdRun_TDR->setEnabled(view.run_enabled);
  c.txtCableLen->setText(cable_length_shown(view));
  // The tooltip carries the numeric length with its unit, or the long failure text, or nothing at
  // all.
  c.txtCableLen->setToolTip(view.cable_length_m ? QStringLiteral("%1 m").arg(*view.cable_length_m)
                            : view.cable_length_failure
                                ? QString::fromUtf8(cable_length_failure_text(*view.cable_length_failure))
                                : QString());
  c.lblCableLenUnit->setVisible(view.cable_length_m.has_value());
  c.ch_1_2_label->setText(QString(QLatin1Char(receive_pair(view.mdix))));
  // view.tdr->rows is read with the same index as the ten boxes. Rows 0 to 4 are channel A and
  // rows 5 to 9 are channel B.
  for (size_t i = 0; i < c.txtReflection.size(); ++i) {
    // Blank while a test runs and after one that failed.
    QString distance, amplitude, tip;
    if (view.tdr) {
      const TdrRow& row = view.tdr->rows[i];
      // A terminated row reads "terminated" across the two columns and "pair" in the second.
      if (row.terminated) {
        distance = QStringLiteral("terminated");
        amplitude = QStringLiteral("pair");
      } else if (row.raw_distance == 0) {
        distance = QStringLiteral("0");
        amplitude = QString::number(row.raw_amplitude);
      } else {
        distance = QString::fromStdString(tdr_distance_text(row.raw_distance));
        amplitude = QString::fromStdString(tdr_amplitude_text(row.raw_amplitude));
        // The metres tip is added only when the converted distance is not zero. A small raw
        // distance that converts to 0 m shows its text but has no tip.
        if (tdr_distance_m(row.raw_distance) != 0) tip = distance + QStringLiteral(" m");
      }
    }
    c.txtReflection[i]->setText(distance);
    c.txtReflection[i]->setToolTip(tip);
    c.txtImpedance[i]->setText(amplitude);
  }
  const NoticeLook notice = notice_look(view.tdr_run);
  c.txtTDRFail->setText(QString::fromLatin1(notice.text));
  // The palette is changed only when the state brings a colour. This is why a not_run state keeps
  // the earlier colour.
  if (notice.colour) {
    // A text box's back colour is its base.
    QPalette palette = c.txtTDRFail->palette();
    palette.setColor(QPalette::Base, *notice.colour);
    c.txtTDRFail->setPalette(palette);
  }
  // Visibility comes from view.notice_visible rather than the run state, so cable_ can blink the
  // notice while a test runs. The retained size keeps the layout steady while it does.
  c.txtTDRFail->setVisible(view.notice_visible);
  // "Test is OK" says the test ran to its end, not that the cable is good.
  c.txtTDRFail->setToolTip(view.tdr ? QStringLiteral("The test ran to its end; what it found is in the explanation.")
                                    : QString());
  // What the analysis found, one sentence a line.
  QStringList lines;
  if (view.tdr) {
    for (const std::string& message : view.tdr->messages) lines << QString::fromStdString(message);
  }
  const QString explanation = lines.join(QLatin1Char('\n'));
  // The text is written only when it differs, because rewriting identical text would reset the
  // box's scroll position and caret on every redraw.
  if (c.TDR_explanation->toPlainText() != explanation) c.TDR_explanation->setPlainText(explanation);
}

}  // namespace phylab::app
