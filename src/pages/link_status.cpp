#include "pages/link_status.h"

namespace phylab {

namespace {

constexpr uint16_t kBmcr = 0x00;
constexpr uint16_t kBmsr = 0x01;
constexpr uint16_t kAnar = 0x04;
constexpr uint16_t kAnlpar = 0x05;
constexpr uint16_t kAner = 0x06;
constexpr uint16_t kPhysts = 0x10;

constexpr uint16_t kBmcrSpeed100 = 0x2000;
constexpr uint16_t kBmcrAnEnable = 0x1000;
constexpr uint16_t kBmcrPowerDown = 0x0800;
constexpr uint16_t kBmcrRestartAn = 0x0200;
constexpr uint16_t kBmcrFullDuplex = 0x0100;
constexpr uint16_t kBmsrLink = 0x0004;
constexpr uint16_t kAnerPartnerAnAble = 0x0001;
constexpr uint16_t kPhystsLink = 0x0001;
constexpr uint16_t kPhystsSpeed10 = 0x0002;
constexpr uint16_t kPhystsFullDuplex = 0x0004;
constexpr uint16_t kPhystsLoopback = 0x0008;
constexpr uint16_t kPhystsAnComplete = 0x0010;
constexpr uint16_t kPhystsMdix = 0x4000;

struct Ability {
  int bit;
  LinkMode mode;
  const char* text;
};
// Auto-negotiation's priority, best first.
constexpr Ability kAbilities[] = {
    {8, {100, true}, "100 full"}, {7, {100, false}, "100 half"}, {6, {10, true}, "10 full"}, {5, {10, false}, "10 half"}};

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
    if (abilities & (1U << a.bit)) text += std::string(text.empty() ? "" : ", ") + a.text;
  }
  return text.empty() ? "nothing" : text;
}

std::optional<LinkMode> best_common_mode(uint16_t anar, uint16_t anlpar) {
  for (const Ability& a : kAbilities) {
    if ((anar & anlpar) & (1U << a.bit)) return a.mode;
  }
  return std::nullopt;
}

LinkStatus read_link_status(RegisterAccess& phy) {
  LinkStatus s;
  const auto bmcr = read(phy, kBmcr);
  const auto physts = read(phy, kPhysts);
  const auto anar = read(phy, kAnar);
  const auto anlpar = read(phy, kAnlpar);
  const auto aner = read(phy, kAner);
  s.read_ok = bmcr && physts && anar && anlpar && aner;
  if (bmcr) {
    s.autoneg_enabled = *bmcr & kBmcrAnEnable;
    s.power_down = *bmcr & kBmcrPowerDown;
    s.forced = {(*bmcr & kBmcrSpeed100) ? 100 : 10, (*bmcr & kBmcrFullDuplex) != 0};
  }
  if (physts) {
    s.link_up = *physts & kPhystsLink;
    if (s.link_up) s.mode = LinkMode{(*physts & kPhystsSpeed10) ? 10 : 100, (*physts & kPhystsFullDuplex) != 0};
    s.mdix = *physts & kPhystsMdix;
    s.autoneg_complete = *physts & kPhystsAnComplete;
    s.loopback = *physts & kPhystsLoopback;
  }
  s.anar = anar.value_or(0);
  s.anlpar = anlpar.value_or(0);
  s.partner_negotiates = aner && (*aner & kAnerPartnerAnAble);
  return s;
}

std::optional<bool> link_held_since_last_look(RegisterAccess& phy) {
  const auto bmsr = read(phy, kBmsr);
  if (!bmsr) return std::nullopt;
  return (*bmsr & kBmsrLink) != 0;
}

std::optional<int> loop_speed_mbps(RegisterAccess& phy) {
  const auto physts = read(phy, kPhysts);
  if (!physts) return std::nullopt;
  if (*physts & kPhystsLink) return (*physts & kPhystsSpeed10) ? 10 : 100;
  const auto bmcr = read(phy, kBmcr);
  if (!bmcr) return std::nullopt;
  if (!(*bmcr & kBmcrAnEnable)) return (*bmcr & kBmcrSpeed100) ? 100 : 10;
  const auto anar = read(phy, kAnar);
  if (!anar) return std::nullopt;
  return (*anar & 0x0180) ? 100 : 10;
}

bool restart_autonegotiation(RegisterAccess& phy) {
  const auto bmcr = read(phy, kBmcr);
  if (!bmcr || !(*bmcr & kBmcrAnEnable)) return false;
  return phy.write(kBmcr, static_cast<uint16_t>(*bmcr | kBmcrRestartAn));
}

}  // namespace phylab
