/*
 * Builds the Settings page as six framed option groups, the Update and HW Reset buttons and a
 * hidden core button. Each group is an array of radio buttons, and a constant array below gives
 * each member's value in the same index order. page_shown reads the PHY's settings and power mode
 * through the session and checks the members that match. update_clicked turns the checked members
 * into a PhySettings, runs update_settings and then set_power_mode, and reports both results
 * through one tell_outcome call. The mapping between buttons and values is by index only, so a
 * caption list and its value array must keep the same order.
 */
#include "app/control_array.h"
#include "app/page_settings.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <array>
#include <optional>

#include "pages/settings_page.h"
#include "pages/power_modes.h"
#include "session/session.h"

namespace phylab::app {

namespace {

// Fixed background colours for the Update button, the HW Reset button and the hidden core button.
const QColor kUpdateColour(0xC0, 0xC0, 0xFF);
const QColor kResetColour(0xFF, 0x80, 0x80);
const QColor kCoreButtonColour(0x00, 0x80, 0x00);

// A frame whose option buttons form one group: the buttons share the name
// `group` and carry their index; `checked` is the member set at start (-1:
// none).
template <size_t N>
QGroupBox* option_frame(QWidget* parent, const QString& caption, const char* group,
                        const std::array<const char*, N>& captions, int checked,
                        std::array<QRadioButton*, N>& members) {
  // The buttons are all children of this one box, so Qt's default radio-button exclusivity makes
  // them one group: checking a member unchecks its siblings, and different frames do not affect
  // each other.
  auto* box = new QGroupBox(caption, parent);
  auto* column = new QVBoxLayout(box);
  for (size_t i = 0; i < N; ++i) {
    auto* option = new QRadioButton(QString::fromLatin1(captions[i]), box);
    option->setObjectName(QString::fromLatin1(group));
    option->setProperty("index", static_cast<int>(i));
    // A `checked` of -1 matches no index, so the group starts with nothing checked; the MII / RMII
    // and power groups are built this way.
    option->setChecked(static_cast<int>(i) == checked);
    column->addWidget(option);
    members[i] = option;
  }
  // Keeps the buttons at the top when frames in one grid row have different member counts (two,
  // three and four).
  column->addStretch(1);
  return box;
}

// The first checked member of a group, -1 when none is.
template <size_t N>
int selected(const std::array<QRadioButton*, N>& members) {
  // Because of the box's exclusivity, at most one member is checked, so "first" is the only one.
  for (size_t i = 0; i < N; ++i) {
    if (members[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

// What each group's members stand for, in the order the page shows them.
constexpr std::array<bool, 2> kAutonegMembers{true, false};
// Index i here is caption i on the page: Speed member 0 ("100 Mbps") stands for 100, and MII /
// RMII member 1 ("RMII") stands for rmii == true.
constexpr std::array<int, 2> kSpeedMembers{100, 10};
constexpr std::array<bool, 2> kDuplexMembers{true, false};
constexpr std::array<CablePairs, 3> kCableMembers{CablePairs::mdi, CablePairs::mdix, CablePairs::automatic};
constexpr std::array<bool, 2> kInterfaceMembers{false, true};
constexpr std::array<PowerMode, 4> kPowerMembers{PowerMode::Normal, PowerMode::Ieee, PowerMode::ActiveSleep,
                                                 PowerMode::PassiveSleep};

// Checks the member that stands for `value`; none (the PHY could not be
// read) leaves the group as it is.
template <typename T, size_t N>
void select_value(const std::array<QRadioButton*, N>& members, const std::array<T, N>& values,
                  const std::optional<T>& value) {
  // A value that equals no entry in `values` also leaves the group unchanged; a match unchecks the
  // group's other member through exclusivity.
  if (!value) return;
  for (size_t i = 0; i < N; ++i) {
    if (values[i] == *value) members[i]->setChecked(true);
  }
}

// What the checked member stands for; none when no member is checked.
template <typename T, size_t N>
std::optional<T> selected_value(const std::array<QRadioButton*, N>& members, const std::array<T, N>& values) {
  // For example, Speed with "10 Mbps" checked gives index 1 and the value 10; a group nobody has
  // touched gives nullopt.
  const int index = selected(members);
  if (index < 0) return std::nullopt;
  return values[static_cast<size_t>(index)];
}

QPushButton* coloured_button(QWidget* parent, const char* name, const QString& caption, const QColor& colour) {
  auto* button = new QPushButton(caption, parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setMinimumSize(120, 32);
  set_back_colour(button, colour);
  return button;
}

}  // namespace

SettingsPage::SettingsPage(Session& session, QWidget* parent) : QWidget(parent), session_(session) {
  auto* root = new QVBoxLayout(this);

  root->addWidget(page_heading(QStringLiteral("QX 411 / QX40xL"), this, 6));

  auto* note = new QLabel(QStringLiteral("Choose desired options and then click the update button"), this);
  note->setAlignment(Qt::AlignCenter);
  root->addWidget(note);
  root->addSpacing(8);

  auto* frames = new QGridLayout;
  root->addLayout(frames);
  // Grid row 0 holds link behaviour, speed and duplex, all starting on member 0. Row 1 holds
  // cable, starting on Auto (index 2), then MII / RMII and power mode, which start with nothing
  // checked.
  frames->addWidget(option_frame<2>(this, QStringLiteral("Link Behaviour"), "autoneg", {"Auto negotiation", "Forced"},
                                    0, controls_.autoneg),
                    0, 0);
  frames->addWidget(
      option_frame<2>(this, QStringLiteral("Speed"), "Speed", {"100 Mbps", "10 Mbps"}, 0, controls_.Speed), 0, 1);
  frames->addWidget(
      option_frame<2>(this, QStringLiteral("Duplex"), "Duplex", {"Full Duplex", "Half Duplex"}, 0, controls_.Duplex),
      0, 2);
  frames->addWidget(option_frame<3>(this, QStringLiteral("Cable"), "cable_crossover", {"MDI", "MDIX", "Auto"}, 2,
                                    controls_.cable_crossover),
                    1, 0);
  frames->addWidget(
      option_frame<2>(this, QStringLiteral("MII / RMII"), "MII_RMII", {"MII", "RMII"}, -1, controls_.MII_RMII), 1, 1);
  QGroupBox* power = option_frame<4>(this, QStringLiteral("Power Mode Select"), "power_save_modes",
                                     {"Normal", "IEEE", "Active Sleep", "Passive Sleep"}, -1,
                                     controls_.power_save_modes);
  // Only the frame is renamed; its radio buttons keep the object name "power_save_modes".
  power->setObjectName(QStringLiteral("power_save"));
  frames->addWidget(power, 1, 2);
  // Equal stretch gives the three frame columns equal widths.
  for (int column = 0; column < 3; ++column) frames->setColumnStretch(column, 1);

  root->addSpacing(12);
  auto* buttons = new QHBoxLayout;
  root->addLayout(buttons);
  buttons->addStretch(1);
  controls_.update = coloured_button(this, "update", QStringLiteral("Update"), kUpdateColour);
  buttons->addWidget(controls_.update);
  buttons->addSpacing(24);
  controls_.reset = coloured_button(this, "reset", QStringLiteral("HW Reset"), kResetColour);
  buttons->addWidget(controls_.reset);
  buttons->addStretch(1);
  connect(controls_.update, &QPushButton::clicked, this, &SettingsPage::update_clicked);
  connect(controls_.reset, &QPushButton::clicked, this, &SettingsPage::reset_clicked);

  // The core selector of the board; the window always works on the DUT, so
  // the button is never shown.
  controls_.device_select = new QPushButton(QStringLiteral(" DUT "), this);
  controls_.device_select->setObjectName(QStringLiteral("device_select"));
  // This page's core button carries index 1; the Summary page's carries 0.
  controls_.device_select->setProperty("index", 1);
  set_back_colour(controls_.device_select, kCoreButtonColour);
  controls_.device_select->setEnabled(false);
  controls_.device_select->hide();

  root->addStretch(1);
}

void SettingsPage::initial_setup() { controls_.device_select->hide(); }

void SettingsPage::page_shown() {
  // Each reading a settings field lacks leaves its group as the user last set it.
  const PhySettings settings = read_back_settings(session_.register_access(), session_.register_image());
  select_value(controls_.cable_crossover, kCableMembers, settings.cable);
  select_value(controls_.autoneg, kAutonegMembers, settings.autoneg);
  select_value(controls_.Speed, kSpeedMembers, settings.speed_mbps);
  select_value(controls_.Duplex, kDuplexMembers, settings.full_duplex);
  select_value(controls_.MII_RMII, kInterfaceMembers, settings.rmii);
  const PowerModeReading power = read_power_mode(session_.register_access(), session_.register_image());
  // A power reading that is not ok is passed as none, so the power group keeps its current member.
  select_value(controls_.power_save_modes, kPowerMembers, power.ok ? std::optional(power.mode) : std::nullopt);
}

void SettingsPage::update_clicked() {
  // A group with nothing checked gives nullopt for its field, e.g. rmii when MII / RMII was
  // neither read back nor chosen.
  PhySettings settings;
  settings.autoneg = selected_value(controls_.autoneg, kAutonegMembers);
  settings.speed_mbps = selected_value(controls_.Speed, kSpeedMembers);
  settings.full_duplex = selected_value(controls_.Duplex, kDuplexMembers);
  settings.cable = selected_value(controls_.cable_crossover, kCableMembers);
  settings.rmii = selected_value(controls_.MII_RMII, kInterfaceMembers);
  // Both halves run, as the command line's `settings set` runs them; each
  // failure is named.
  std::string error;
  // A nonzero return counts as failure. The power mode below is still set after a failure.
  if (update_settings(session_.register_access(), session_.register_image(), settings) != 0) {
    error = "the settings update failed";
  }
  // No mode checked sets Normal.
  const PowerMode mode = selected_value(controls_.power_save_modes, kPowerMembers).value_or(PowerMode::Normal);
  if (set_power_mode(session_.register_access(), session_.register_image(), mode) != 0) {
    // When both steps fail, the message is "the settings update failed; setting the power mode
    // failed". error stays empty only when both calls return 0.
    error += (error.empty() ? "" : "; ");
    error += "setting the power mode failed";
  }
  tell_outcome("Settings Update", error);
}

void SettingsPage::reset_clicked() {
  // The page operation the command line's hw-reset runs; a write the PHY
  // refused is said, not dropped.
  const bool done = hardware_reset(session_.register_access()) == 0;
  // Success is a return of 0. Any other value gives the fixed message naming the two registers.
  tell_outcome("HW Reset", done ? std::string() : "the PHY did not take the reset writes (PHYRCR, BMCR)");
}

}  // namespace phylab::app
