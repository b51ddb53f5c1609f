/*
 * Builds the Summary page: a left column with the link status and power mode frames, and a right
 * column with the advertisement, partner and PHY ID rows. Each row pairs a caption with a coloured
 * value label. refresh_summary reads the PHY through the session, converts the reading with
 * summary_view and writes the text and colour into ten labels. refresh_power_mode fills the
 * power_mode label separately. page_shown and initial_setup run both refreshes, while summary_tick
 * runs refresh_summary only.
 */
#include "app/page_summary.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/control_array.h"
#include "app/page_summary_view.h"
#include "session/session.h"

namespace phylab::app {

namespace {

// The first colours, converted from the 0xRRGGBB constants shared with the view code.
const QColor kValueColour = rgb_colour(kSummaryValueColour);
const QColor kPhyIdColour = rgb_colour(kSummaryPhyIdInitialColour);
const QColor kCoreButtonColour(0x00, 0x80, 0x00);

// Text and background both come from the view, so a refresh overwrites both on every label it
// touches.
void show_label(QLabel* label, const SummaryLabel& value) {
  label->setText(QString::fromStdString(value.text));
  set_back_colour(label, rgb_colour(value.colour));
}

// A sunken, centred panel with a fixed minimum size. The row labels start with empty text and get
// their text on the first refresh.
QLabel* value_label(QWidget* parent, const char* name, const QString& text, const QColor& colour) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setAlignment(Qt::AlignCenter);
  label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  label->setMinimumSize(150, 24);
  set_back_colour(label, colour);
  return label;
}

// A frame of "caption  value" rows.
struct RowFrame {
  // The group box is created with a Qt parent and is owned by it. The RowFrame itself is a local
  // helper in the constructor, and only its box and the labels it returns are kept. rows is the
  // next free grid row.
  QGroupBox* box;
  QGridLayout* grid;
  int rows = 0;

  RowFrame(const QString& caption, QWidget* parent) : box(new QGroupBox(caption, parent)), grid(new QGridLayout(box)) {
    // The value column takes the extra width, and the caption column stays as narrow as its text.
    grid->setColumnStretch(1, 1);
  }
  QLabel* add(const QString& caption, const char* name) {
    // An empty caption leaves column 0 of the row empty, but the value still goes in column 1, as
    // in the power mode frame.
    if (!caption.isEmpty()) {
      auto* title = new QLabel(caption, box);
      title->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
      grid->addWidget(title, rows, 0);
    }
    QLabel* value = value_label(box, name, QString(), kValueColour);
    grid->addWidget(value, rows, 1);
    ++rows;
    return value;
  }
};

}  // namespace

SummaryPage::SummaryPage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* root = new QVBoxLayout(this);

  root->addWidget(page_heading(QStringLiteral("Summary of current chip status"), this));
  root->addSpacing(8);

  auto* columns = new QHBoxLayout;
  root->addLayout(columns);
  auto* left = new QVBoxLayout;
  auto* right = new QVBoxLayout;
  columns->addLayout(left, 1);
  columns->addSpacing(8);
  columns->addLayout(right, 1);

  RowFrame status(QStringLiteral("Current link status"), this);
  controls_.link_summary = status.add(QStringLiteral("Link:"), "link_summary");
  controls_.speed_summary = status.add(QStringLiteral("Speed:"), "speed_summary");
  controls_.duplex_summary = status.add(QStringLiteral("Duplex:"), "duplex_summary");
  controls_.cable_swap_summary = status.add(QStringLiteral("Pair swap:"), "cable_swap_summary");
  controls_.MII_interface = status.add(QStringLiteral("Interface:"), "MII_interface");
  left->addWidget(status.box);

  RowFrame power(QStringLiteral("Power mode"), this);
  controls_.power_mode = power.add(QString(), "power_mode");
  // The text shown until refresh_power_mode replaces it.
  controls_.power_mode->setText(QStringLiteral("active sleep"));
  left->addWidget(power.box);
  left->addStretch(1);

  RowFrame advert(QStringLiteral("Auto Negotiation Advertisement"), this);
  controls_.speed_advert = advert.add(QStringLiteral("Speed:"), "speed_advert");
  controls_.duplex_advert = advert.add(QStringLiteral("Duplex:"), "duplex_advert");
  right->addWidget(advert.box);

  RowFrame partner(QStringLiteral("Partner abilities"), this);
  controls_.partner_speed_advert = partner.add(QStringLiteral("Speed:"), "partner_speed_advert");
  controls_.partner_duplex_advert = partner.add(QStringLiteral("Duplex:"), "partner_duplex_advert");
  right->addWidget(partner.box);

  auto* id_row = new QHBoxLayout;
  id_row->setContentsMargins(10, 8, 10, 0);
  id_row->addWidget(new QLabel(QStringLiteral("PHY ID"), this));
  // phy_id starts on "N/A" and its own initial colour, not the value colour used by the other
  // labels.
  controls_.phy_id = value_label(this, "phy_id", QString::fromLatin1(kSummaryNoValueText), kPhyIdColour);
  controls_.phy_id->setMinimumWidth(80);
  id_row->addWidget(controls_.phy_id);
  id_row->addStretch(1);
  right->addLayout(id_row);
  right->addStretch(1);

  // The core selector of the board; the window always works on the DUT, so
  // the button is never shown.
  controls_.device_select = new QPushButton(QStringLiteral(" DUT "), this);
  controls_.device_select->setObjectName(QStringLiteral("device_select"));
  // Index 0 for this page's core button; the Settings page uses 1.
  controls_.device_select->setProperty("index", 0);
  set_back_colour(controls_.device_select, kCoreButtonColour);
  controls_.device_select->setEnabled(false);
  controls_.device_select->hide();

  root->addStretch(1);
}

// One read fills all ten labels from one reading. power_mode is left out here and handled by
// refresh_power_mode.
void SummaryPage::refresh_summary() {
  const SummaryView view = summary_view(read_summary(session_.register_access()));
  show_label(controls_.link_summary, view.link_summary);
  show_label(controls_.speed_summary, view.speed_summary);
  show_label(controls_.duplex_summary, view.duplex_summary);
  show_label(controls_.cable_swap_summary, view.cable_swap_summary);
  show_label(controls_.MII_interface, view.MII_interface);
  show_label(controls_.speed_advert, view.speed_advert);
  show_label(controls_.duplex_advert, view.duplex_advert);
  show_label(controls_.partner_speed_advert, view.partner_speed_advert);
  show_label(controls_.partner_duplex_advert, view.partner_duplex_advert);
  show_label(controls_.phy_id, view.phy_id);
}

void SummaryPage::refresh_power_mode() {
  show_label(controls_.power_mode,
             summary_power_label(read_power_mode(session_.register_access(), session_.register_image())));
}

void SummaryPage::page_shown() {
  refresh_summary();
  refresh_power_mode();
}

// Hides the core button again, then fills the labels so the page shows PHY values from the start.
void SummaryPage::initial_setup() {
  controls_.device_select->hide();
  refresh_summary();
  refresh_power_mode();
}

// Only the summary is refreshed on a timer tick, so the power mode label changes only when the
// page is shown or set up.
void SummaryPage::summary_tick() { refresh_summary(); }

}  // namespace phylab::app
