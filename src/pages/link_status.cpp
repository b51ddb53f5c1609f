/*
 * Turns the PHY's link registers, read through RegisterAccess, into LinkStatus values, mode text
 * and a loop speed, and can restart auto-negotiation. The local read() helper turns a failed
 * access into nullopt, so each function decides for itself what a missing register means. The
 * kAbilities table, in priority order, drives both abilities_text() and best_common_mode().
 */
#include "pages/link_status.h"

#include "phy/register_addresses.h"

namespace phylab {

namespace {

// One auto-negotiation ability: its register bit, the mode it stands for and its words; the
// table's order is the resolution priority.
struct Ability {
  uint16_t bit;  // its ANAR / ANLPAR bit
  LinkMode mode;
  const char* text;
};
// Auto-negotiation's priority, best first.
constexpr Ability kAbilities[] = {
    {regs::kAnar100Full, {100, true}, "100 full"},
    {regs::kAnar100Half, {100, false}, "100 half"},
    {regs::kAnar10Full, {10, true}, "10 full"},
    {regs::kAnar10Half, {10, false}, "10 half"}};

// Collapses a RegisterRead into a value, or nullopt when the access failed.
std::optional<uint16_t> read(RegisterAccess& phy, uint16_t address) {
  const RegisterRead r = phy.read(address);
  return r.ok ? std::optional(r.value) : std::nullopt;
}

}  // namespace

std::string link_mode_text(const LinkMode& mode) {
  return std::to_string(mode.speed_mbps) + (mode.full_duplex ? " full" : " half");
}

std::string abilities_text(uint16_t abilities) {
  std::string text;
  for (const Ability& a : kAbilities) {
    // A separator goes only before every entry after the first, so abilities with 100 full and 10
    // half set give "100 full, 10 half".
    if (abilities & a.bit) text += std::string(text.empty() ? "" : ", ") + a.text;
  }
  return text.empty() ? "nothing" : text;
}

std::optional<LinkMode> best_common_mode(uint16_t anar, uint16_t anlpar) {
  for (const Ability& a : kAbilities) {
    // A bit counts only when set in both words; the first match in table order wins, so a shared
    // 100 half beats a shared 10 full.
    if (anar & anlpar & a.bit) return a.mode;
  }
  return std::nullopt;
}

LinkStatus read_link_status(RegisterAccess& phy) {
  LinkStatus s;
  const auto bmcr = read(phy, regs::kBmcr);
  const auto physts = read(phy, regs::kPhysts);
  const auto anar = read(phy, regs::kAnar);
  const auto anlpar = read(phy, regs::kAnlpar);
  const auto aner = read(phy, regs::kAner);
  // One failed read makes read_ok false, yet the fields of the registers that did answer are still
  // filled in below.
  s.read_ok = bmcr && physts && anar && anlpar && aner;
  if (bmcr) {
    s.autoneg_enabled = *bmcr & regs::kBmcrAnEnable;
    s.power_down = *bmcr & regs::kBmcrPowerDown;
    s.forced = {(*bmcr & regs::kBmcrSpeed100) ? 100 : 10, (*bmcr & regs::kBmcrFullDuplex) != 0};
  }
  if (physts) {
    s.link_up = *physts & regs::kPhystsLink;
    // PHYSTS's speed bit set means 10, clear means 100; without a link, mode stays nullopt.
    if (s.link_up) s.mode = LinkMode{(*physts & regs::kPhystsSpeed10) ? 10 : 100, (*physts & regs::kPhystsFullDuplex) != 0};
    s.mdix = *physts & regs::kPhystsMdix;
    s.autoneg_complete = *physts & regs::kPhystsAnComplete;
    s.loopback = *physts & regs::kPhystsLoopback;
  }
  // A failed read leaves 0 here, which abilities_text() shows as "nothing".
  s.anar = anar.value_or(0);
  s.anlpar = anlpar.value_or(0);
  // A failed ANER read counts as a partner that does not negotiate.
  s.partner_negotiates = aner && (*aner & regs::kAnerPartnerAnAble);
  return s;
}

std::optional<bool> link_held_since_last_look(RegisterAccess& phy) {
  const auto bmsr = read(phy, regs::kBmsr);
  if (!bmsr) return std::nullopt;
  return (*bmsr & regs::kBmsrLink) != 0;
}

std::optional<int> loop_speed_mbps(RegisterAccess& phy) {
  const auto physts = read(phy, regs::kPhysts);
  if (!physts) return std::nullopt;
  // The link's speed wins; BMCR and ANAR are read only when there is no link, so fewer reads can
  // fail.
  if (*physts & regs::kPhystsLink) return (*physts & regs::kPhystsSpeed10) ? 10 : 100;
  const auto bmcr = read(phy, regs::kBmcr);
  if (!bmcr) return std::nullopt;
  if (!(*bmcr & regs::kBmcrAnEnable)) return (*bmcr & regs::kBmcrSpeed100) ? 100 : 10;
  const auto anar = read(phy, regs::kAnar);
  if (!anar) return std::nullopt;
  // Any advertised 100 ability gives 100; otherwise 10, even when ANAR advertises nothing at all.
  return (*anar & (regs::kAnar100Full | regs::kAnar100Half)) ? 100 : 10;
}

bool restart_autonegotiation(RegisterAccess& phy) {
  const auto bmcr = read(phy, regs::kBmcr);
  // Nothing is written when the read fails or auto-negotiation is off; the write keeps every other
  // BMCR bit as read.
  if (!bmcr || !(*bmcr & regs::kBmcrAnEnable)) return false;
  return phy.write(regs::kBmcr, static_cast<uint16_t>(*bmcr | regs::kBmcrRestartAn));
}

}  // namespace phylab
