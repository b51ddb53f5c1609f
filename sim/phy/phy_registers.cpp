// The register file: reset, direct registers, the REGCR/ADDAR window and
// the extended registers.
#include "sim/phy/phy_register_map.h"

#include <algorithm>

namespace phylab::sim {

using namespace phy_registers;

// ---------------------------------------------------------------------------
// Reset

// A reset puts every register back.  `restrap` (power-on and PHYRCR reset)
// also reloads the strap registers SWSCR1-3; a BMCR reset keeps them, and
// BMCR, ANAR and PHYCR follow what they hold.
void PhyModel::reset(bool restrap) {
  // The loop below wipes SWSCR1-3 along with everything else, so their values are saved first and
  // put back when `restrap` is false.
  const uint16_t s1 = regs_[kSwscr1], s2 = regs_[kSwscr2], s3 = regs_[kSwscr3];
  // Only writable bits are stored; read-only bits come from `fixed` when read_direct builds the
  // value. BMCR, ANAR and PHYCR take their table reset here and are then overwritten from the
  // straps.
  for (unsigned r = 0; r < 32; ++r) regs_[r] = kRegs[r].reset & kRegs[r].writable;
  if (!restrap) {
    regs_[kSwscr1] = s1;
    regs_[kSwscr2] = s2;
    regs_[kSwscr3] = s3;
  }
  const uint16_t strap = regs_[kSwscr1];
  // Bits 12-11 of SWSCR1 index both tables below, so the strap picks one of four modes.
  const unsigned an_sel = (strap >> 11) & 0x3;
  // With bit 13 set the PHY negotiates, and ANAR advertises from kAdvertised. For example, an_sel
  // 1 gives 0x0181 (100 full and half plus the 802.3 selector), and an_sel 3 gives all four
  // abilities.
  if (strap & 0x2000) {
    static constexpr uint16_t kAdvertised[4] = {0x0061, 0x0181, 0x00A1, 0x01E1};
    regs_[kBmcr] = kBmcrSpeed100 | kBmcrAnEnable | kBmcrFullDuplex;
    regs_[kAnar] = kAdvertised[an_sel];
  } else {
    // Without bit 13 the mode is forced through BMCR: an_sel 0 is 10 Mb/s half duplex, 1 is 10
    // full, 2 is 100 half and 3 is 100 full.
    static constexpr uint16_t kForced[4] = {0x0000, kBmcrFullDuplex, kBmcrSpeed100,
                                            kBmcrSpeed100 | kBmcrFullDuplex};
    regs_[kBmcr] = kForced[an_sel];
  }
  // PHYCR bit 15 follows strap bit 14. read_direct uses PHYCR bit 15 to choose whether PHYSTS
  // shows the last MDI-X state or PHYCR bit 14.
  regs_[kPhycr] = (strap & 0x4000) ? 0x8000 : 0x0000;

  // The extended store, the window address and all negotiation, BIST, TDR and ALCD state are
  // cleared for either kind of reset.
  ext_.clear();
  ext_address_ = 0;
  an_complete_ = false;
  anlpar_ = 0;
  lp_an_able_ = false;
  prbs_lock_pending_ = prbs_locked_ = false;
  prbs_burst_pending_ = false;
  bist_errors_ = 0;
  bist_latched_ = 0;
  error_carry_ = 0.0;
  single_packet_ = false;
  tdr_running_ = tdr_done_ = tdr_fail_ = false;
  tdr_results_ = {};
  alcd_control_ = 0;
  alcd_running_ = alcd_done_ = false;
  alcd_figures_ = {};
  // Only flags are set for restarting negotiation and clearing latched status; reset itself does
  // neither.
  restart_requested_ = true;
  clear_latches_ = true;
}

// ---------------------------------------------------------------------------
// Registers

uint16_t PhyModel::read_direct(unsigned reg) {
  const RegLayout& layout = kRegs[reg];
  // This is the stored writable bits plus the fixed read-only ones; for example, RCSR always shows
  // 0x0001 below its writable 0x0030. Most cases below add live status bits on top.
  const uint16_t stored = static_cast<uint16_t>((regs_[reg] & layout.writable) | layout.fixed);
  const bool link = reported_link();
  switch (reg) {
    case kBmsr: {
      // Link status latches low until read.
      const bool shown = link && !bmsr_link_low_;
      bmsr_link_low_ = false;
      // AN complete shows only while BMCR still enables auto-negotiation.
      const bool an_done = an_complete_ && (regs_[kBmcr] & kBmcrAnEnable);
      return static_cast<uint16_t>(stored | bit_if(an_done, 0x0020) | bit_if(shown, 0x0004));
    }
    case kAnlpar:
      return anlpar_;
    case kAner: {
      // Page received clears on an ANER read; PHYSTS shows the same flag without clearing it.
      const bool page = page_received_;
      page_received_ = false;
      return static_cast<uint16_t>(stored | bit_if(page, 0x0002) | bit_if(lp_an_able_, 0x0001));
    }
    case kAddar:
      return read_data_port();
    case kPhysts: {
      // When linked, speed and duplex come from the live line or the loopback. When down and
      // forced, they come from BMCR. Otherwise they stay at the last values seen.
      const uint16_t bmcr = regs_[kBmcr];
      int speed = last_speed_;
      bool full = last_full_;
      if (link) {
        speed = line_up_ ? line_.speed : loop_speed();
        full = line_up_ ? line_.full : loop_full();
      } else if (!(bmcr & kBmcrAnEnable)) {
        speed = (bmcr & kBmcrSpeed100) ? 100 : 10;
        full = (bmcr & kBmcrFullDuplex) != 0;
      }
      const uint16_t phycr = regs_[kPhycr];
      // With no line, PHYCR bit 15 selects the last resolved crossover state; with bit 15 clear,
      // PHYCR bit 14 is shown instead.
      const bool mdix = line_up_ ? line_.mdix : ((phycr & 0x8000) ? last_mdix_ : (phycr & 0x4000) != 0);
      const bool signal = line_up_ || (energy() && !link_key().blocked);
      const bool reversed = line_up_ && line_.speed == 10 && scenario_.polarity_reversed;
      return static_cast<uint16_t>(bit_if(mdix, 0x4000) | bit_if(reversed, 0x1000) | bit_if(signal, 0x0400) |
                                   bit_if(link && speed == 100, 0x0200) | bit_if(page_received_, 0x0100) |
                                   bit_if(interrupt_pending(), 0x0080) | bit_if(an_complete_, 0x0010) |
                                   bit_if(innermost_loop() != Loop::none, 0x0008) | bit_if(full, 0x0004) |
                                   bit_if(speed == 10, 0x0002) | bit_if(link, 0x0001));
    }
    case kMisr1: {
      // Reading clears the latched status bits, while the stored writable bits stay.
      const uint16_t v = static_cast<uint16_t>(stored | misr1_status_);
      misr1_status_ = 0;
      return v;
    }
    case kMisr2: {
      const uint16_t v = static_cast<uint16_t>(stored | misr2_status_);
      misr2_status_ = 0;
      return v;
    }
    case kBiscr: {
      // Sync loss clears on read, while the lock, generator and power bits are live.
      const bool loss = prbs_sync_loss_;
      prbs_sync_loss_ = false;
      const bool normal_power = !powered_down() && !sleeping();
      return static_cast<uint16_t>(stored | bit_if(prbs_locked_, 0x0800) | bit_if(loss, 0x0400) |
                                   bit_if(generating(), 0x0200) | bit_if(normal_power, 0x0100));
    }
    case kPhycr: {
      const bool pause_rx = line_up_ && line_.pause_rx, pause_tx = line_up_ && line_.pause_tx;
      return static_cast<uint16_t>(stored | bit_if(pause_rx, 0x2000) | bit_if(pause_tx, 0x1000) |
                                   bit_if(link, 0x0800) | (phy_address_ & 0x1F));
    }
    case k10btscr: {
      const bool reversed = line_up_ && line_.speed == 10 && scenario_.polarity_reversed;
      return static_cast<uint16_t>(stored | bit_if(reversed, 0x0010));
    }
    case kBicsr1:
      // The high byte is the error count captured by the last BICSR1 write with bit 15 set, not
      // the running count.
      return static_cast<uint16_t>(stored | (bist_latched_ << 8));
    case kCdcr: {
      uint16_t quality = 0;
      if (line_up_) {
        // Quality is shown only with the line up: 3 for a marginal cable, otherwise by length. For
        // example, 80 m gives 1, 120 m gives 2 and 140 m gives 3.
        const double m = scenario_.cable_length_m;
        quality = scenario_.marginal_cable ? 3 : (m <= 100.0 ? 1 : (m <= 130.0 ? 2 : 3));
      }
      // No stored CDCR bits appear here; every bit is built from TDR and line state.
      return static_cast<uint16_t>(bit_if(tdr_running_, 0x8000) | (quality << 8) | bit_if(tdr_done_, 0x0002) |
                                   bit_if(tdr_fail_, 0x0001));
    }
    default:
      return stored;
  }
}

void PhyModel::write_direct(unsigned reg, uint16_t value) {
  const RegLayout& layout = kRegs[reg];
  switch (reg) {
    case kBmcr: {
      // A BMCR reset keeps the straps and discards every other bit of this write.
      if (value & kBmcrReset) {
        reset(false);
        return;
      }
      // Reset (bit 15) and restart (bit 9) are outside the writable mask, so they always read back
      // as 0.
      regs_[kBmcr] = value & layout.writable;
      // A restart counts only when the same write keeps auto-negotiation enabled.
      if ((value & kBmcrRestartAn) && (value & kBmcrAnEnable)) restart_requested_ = true;
      return;
    }
    case kAddar:
      write_data_port(value);
      return;
    case kBiscr: {
      const uint16_t old = regs_[kBiscr];
      regs_[kBiscr] = value & layout.writable;
      // Only a clear-to-set change of the generate bit zeroes the counts; rewriting BISCR with the
      // bit already set keeps them.
      const bool started = !(old & kBiscrGenerate) && (value & kBiscrGenerate);
      if (started) {
        // A new test starts its count from nothing.
        bist_errors_ = 0;
        bist_latched_ = 0;
        error_carry_ = 0.0;
      }
      const bool single_before = (old & kBiscrGenerate) && !(old & kBiscrPrbsPackets);
      const bool single_now = (value & kBiscrGenerate) && !(value & kBiscrPrbsPackets);
      // Single-packet mode starts on the write that first makes it true, and never while powered
      // down. Its length is packet_length() plus BICSR1's low byte, turned into whole milliseconds
      // at the loop speed, with a minimum of 1. For example, 1625 bytes take 1 ms at 100 Mb/s
      // (0.13) and 2 ms at 10 Mb/s (1.3).
      if (single_now && !single_before && !powered_down()) {
        // One packet of constant data, then the generator is idle.
        const double bytes = packet_length() + (regs_[kBicsr1] & 0xFF);
        single_packet_ = true;
        single_packet_end_ = now_ + std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(bytes / bytes_per_ms(loop_speed()))));
      }
      return;
    }
    case kBicsr1:
      regs_[kBicsr1] = value & layout.writable;
      // Bit 15 is not stored (the mask is 0x00FF). It only latches the low eight bits of the
      // running count; for example, 300 errors latch as 44.
      if (value & 0x8000) bist_latched_ = static_cast<uint8_t>(bist_errors_);
      return;
    case kCdcr:
      // Nothing is stored; only bit 15 acts, starting a TDR run.
      if (value & 0x8000) start_tdr();
      return;
    case kPhyrcr:
      // Bit 15 wins over bit 14 and gives a full reset that also reloads the straps.
      if (value & 0x8000) {
        reset(true);
      } else if (value & 0x4000) {
        // Restart: the PHY's machines start over, the registers stay.
        prbs_lock_pending_ = prbs_locked_ = false;
        prbs_burst_pending_ = false;
        tdr_running_ = false;
        alcd_running_ = false;
        restart_requested_ = true;
      }
      return;
    default:
      // Registers whose writable mask is 0 ignore writes altogether.
      regs_[reg] = value & layout.writable;
      return;
  }
}

// ADDAR: the address of the extended register (function 00) or its data
// (01 no increment, 10 increment after reads and writes, 11 after writes).
uint16_t PhyModel::read_data_port() {
  const uint16_t regcr = regs_[kRegcr];
  // REGCR bits 15-14 select the function and bits 4-0 the device address. Only 0x1F reaches the
  // extended registers; any other device reads 0 and drops writes.
  const unsigned function = regcr >> 14;
  if (function == 0) return ext_address_;
  const uint16_t v = (regcr & 0x1F) == kVendorDevad ? read_extended(ext_address_) : 0;
  // Only function 2 steps the address after a read; function 3 steps it only on writes.
  if (function == 2) ++ext_address_;
  return v;
}

void PhyModel::write_data_port(uint16_t value) {
  const uint16_t regcr = regs_[kRegcr];
  const unsigned function = regcr >> 14;
  if (function == 0) {
    ext_address_ = value;
    return;
  }
  if ((regcr & 0x1F) == kVendorDevad) write_extended(ext_address_, value);
  if (function >= 2) ++ext_address_;
}

uint16_t PhyModel::read_extended(uint16_t address) {
  if (address < 32) {
    // The direct registers answer at their own addresses; REGCR and ADDAR
    // show their raw contents there.
    if (address == kRegcr) return regs_[kRegcr];
    if (address == kAddar) return ext_address_;
    return read_direct(address);
  }
  switch (address) {
    case kExtPacketLength:
      return static_cast<uint16_t>(packet_length());
    case kExtAlcd:
      return static_cast<uint16_t>(alcd_control_ | bit_if(alcd_done_, 0x1000) | (alcd_figures_.x << 4));
    case kExtAlcdGain:
      return alcd_figures_.gain_code;
    case kExtAlcdFigure:
      return alcd_figures_.y;
    default:
      break;
  }
  // Addresses 0x180-0x18A index tdr_results_ from 0 to 10.
  if (address >= kExtTdrFirst && address <= kExtTdrLast) return tdr_results_[address - kExtTdrFirst];
  const auto it = ext_.find(address);
  // Addresses never written read as 0.
  return it == ext_.end() ? 0 : it->second;
}

void PhyModel::write_extended(uint16_t address, uint16_t value) {
  if (address < 32) {
    if (address == kRegcr) {
      // This raw write bypasses write_direct and applies the same mask as a direct REGCR write.
      regs_[kRegcr] = value & kRegs[kRegcr].writable;
    } else if (address == kAddar) {
      ext_address_ = value;
    } else {
      write_direct(address, value);
    }
    return;
  }
  switch (address) {
    case kExtPacketLength:
      // The generator's packet length; BICSR2 shows the same field.
      regs_[kBicsr2] = value & 0x07FF;
      return;
    case kExtAlcd:
      // Only the bits in kExtAlcdKept are stored; bit 15 is a command that starts a measurement.
      alcd_control_ = value & kExtAlcdKept;
      if (value & 0x8000) start_alcd();
      return;
    case kExtAlcdGain:
    case kExtAlcdFigure:
      return;  // read-only results
    default:
      break;
  }
  if (address >= kExtTdrFirst && address <= kExtTdrLast) return;  // read-only results
  // Every other address keeps the value as written and reads it back unchanged.
  ext_[address] = value;
}

}  // namespace phylab::sim
