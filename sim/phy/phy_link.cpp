// The link: what a bring-up arrives at (auto-negotiation, parallel
// detection, forced modes, MDI/MDI-X) and when it starts again.
#include "sim/phy/phy_register_map.h"

#include <algorithm>

namespace phylab::sim {

using namespace phy_registers;

PhyModel::LinkKey PhyModel::link_key() const {
  LinkKey k;
  const uint16_t bmcr = regs_[kBmcr];
  k.blocked = powered_down() || loop_blocks_line() || tdr_running_;
  k.an = (bmcr & kBmcrAnEnable) != 0;
  if (!k.an) {
    k.speed100 = (bmcr & kBmcrSpeed100) != 0;
    k.full = (bmcr & kBmcrFullDuplex) != 0;
  }
  const uint16_t phycr = regs_[kPhycr];
  k.mdix_cfg = (phycr & 0x8000) ? 2 : ((phycr & 0x4000) ? 1 : 0);
  k.scenario_gen = scenario_gen_;
  return k;
}

void PhyModel::restart_bringup(uint64_t dead_ms) {
  line_up_ = false;
  an_complete_ = false;
  anlpar_ = 0;
  lp_an_able_ = false;
  adv_in_use_ = regs_[kAnar];
  key_ = link_key();
  target_ = resolve();
  bringup_pending_ = target_.reachable;
  bringup_at_ = now_ + dead_ms + target_.settle_ms;
}

// The link drops as if the cable went dead for a moment, and negotiates
// again once it is back.
void PhyModel::flap_link() { restart_bringup(phy_timing::kFlapDeadMs); }

PhyModel::Resolution PhyModel::resolve() const {
  Resolution r;
  if (link_key().blocked || !energy()) return r;
  const PhyScenario& s = scenario_;
  const LinkPartner& p = s.partner;
  if (s.cable_length_m > kMax10BaseTMetres) return r;  // nothing gets through

  // Transmit must meet receive: our MDI-X, the cable's crossing and the
  // partner's MDI-X must add up to one crossing.
  const uint16_t phycr = regs_[kPhycr];
  const bool our_auto = phycr & 0x8000;
  const int cable = s.crossover_cable ? 1 : 0;
  bool mdix = false;
  if (p.mdi == MdiWiring::auto_mdix) {
    mdix = our_auto ? false : (phycr & 0x4000) != 0;
  } else {
    const int theirs = p.mdi == MdiWiring::mdix ? 1 : 0;
    if (our_auto) {
      mdix = (1 ^ cable ^ theirs) != 0;
    } else {
      mdix = (phycr & 0x4000) != 0;
      if (((mdix ? 1 : 0) ^ cable ^ theirs) != 1) return r;
    }
  }
  r.mdix = mdix;

  const uint16_t bmcr = regs_[kBmcr];
  const uint16_t adv = adv_in_use_;
  if (bmcr & kBmcrAnEnable) {
    if (p.autoneg) {
      const uint16_t lp = static_cast<uint16_t>(
          bit_if(p.adv_100_full, kAd100Full) | bit_if(p.adv_100_half, kAd100Half) |
          bit_if(p.adv_10_full, kAd10Full) | bit_if(p.adv_10_half, kAd10Half) | bit_if(p.pause, kAdPause) |
          bit_if(p.asym_pause, kAdAsymPause) | kAdAck | kSelector8023);
      r.reachable = r.pages = r.lp_an_able = true;
      r.anlpar = lp;
      r.settle_ms = s.autoneg_ms;
      const uint16_t common = adv & lp;
      if (common & kAd100Full) {
        r.speed = 100, r.full = true;
      } else if (common & kAd100Half) {
        r.speed = 100, r.full = false;
      } else if (common & kAd10Full) {
        r.speed = 10, r.full = true;
      } else if (common & kAd10Half) {
        r.speed = 10, r.full = false;
      } else {
        r.an_error = true;  // nothing in common: no link
        return r;
      }
      r.link = r.an_complete = true;
      if (s.marginal_cable && r.speed == 100) {
        // The 100 Mb/s link fails on this cable; after a second negotiation
        // the PHY settles for the best 10 Mb/s mode both advertise.
        r.settle_ms = 2 * s.autoneg_ms;
        if (common & kAd10Full) {
          r.speed = 10, r.full = true;
        } else if (common & kAd10Half) {
          r.speed = 10, r.full = false;
        } else {
          r.link = false;
          return r;
        }
      }
      if (p.ignores_advertisement) {
        // The partner runs its own best mode: at another speed nothing
        // links; at another duplex the link comes up mismatched.
        const int theirs = (p.adv_100_full || p.adv_100_half) && !s.marginal_cable ? 100 : 10;
        if (theirs != r.speed) {
          r.link = false;
          return r;
        }
      }
      if (r.full) {
        const bool lpause = adv & kAdPause, lasym = adv & kAdAsymPause;
        const bool ppause = lp & kAdPause, pasym = lp & kAdAsymPause;
        if (lpause && ppause) {
          r.pause_rx = r.pause_tx = true;
        } else if (!lpause && lasym && ppause && pasym) {
          r.pause_tx = true;
        } else if (lpause && lasym && !ppause && pasym) {
          r.pause_rx = true;
        }
      }
    } else {
      // Parallel detection of a forced partner: half duplex, whatever it runs.
      const int sp = p.forced_speed_mbps;
      const bool able = sp == 100 ? (adv & (kAd100Full | kAd100Half)) : (adv & (kAd10Full | kAd10Half));
      if (!able) return r;
      r.reachable = r.parallel = r.link = r.an_complete = true;
      r.speed = sp;
      r.full = false;
      r.anlpar = sp == 100 ? kAd100Half : kAd10Half;
      r.settle_ms = phy_timing::kParallelDetectMs;
    }
  } else {
    const int sp = (bmcr & kBmcrSpeed100) ? 100 : 10;
    if (p.autoneg) {
      // The partner parallel-detects us if it can run our speed at all.
      const bool able = sp == 100 ? (p.adv_100_full || p.adv_100_half) : (p.adv_10_full || p.adv_10_half);
      if (!able) return r;
      r.settle_ms = phy_timing::kParallelDetectMs;
    } else {
      if (p.forced_speed_mbps != sp) return r;
      r.settle_ms = phy_timing::kForcedLinkMs;
    }
    r.reachable = r.link = true;
    r.speed = sp;
    r.full = (bmcr & kBmcrFullDuplex) != 0;
  }
  if (r.link && r.speed == 100 && s.marginal_cable) {
    // A forced 100 Mb/s link on a marginal cable never comes up.
    r.link = r.an_complete = false;
    r.reachable = r.pages;
  }
  if (r.link && r.speed == 100 && s.cable_length_m > kMax100BaseTxMetres) {
    // The 100 Mb/s receiver cannot equalise so long a cable.
    r.link = r.an_complete = false;
    r.reachable = r.pages;
  }
  return r;
}

}  // namespace phylab::sim
