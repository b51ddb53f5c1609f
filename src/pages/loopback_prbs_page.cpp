#include "pages/loopback_prbs_page.h"

#include <array>
#include <cstdio>

#include "pages/link_status.h"
#include "phy/register_addresses.h"
#include "util/number_text.h"

namespace phylab {

namespace {

// BISCR
constexpr uint16_t kBiscrPrbsStart = regs::kBiscrCountMode | regs::kBiscrPrbsPackets | regs::kBiscrGenerate;

struct ModeRow {
  const char* key;
  const char* title;
  uint16_t biscr;  // bits 6:0 written by the first BISCR write
  bool mii;        // BMCR bit 14
  bool analog;     // the two companion fields
};

// One row per option; the read-back recognises the same patterns.
constexpr std::array<ModeRow, kLoopbackModeCount> kModes{{
    {"normal", "Normal", 0x00, false, false},
    {"pcs_input", "PCS Input", 0x01, false, false},
    {"pcs_output", "PCS Output", 0x02, false, false},
    {"digital", "Digital", 0x04, false, false},
    {"analog", "Analog", 0x08, false, true},
    {"reverse", "Reverse", 0x10, false, false},
    {"mii", "MII", 0x00, true, false},
}};

constexpr uint16_t with_field(uint16_t value, uint16_t mask, uint16_t bits) {
  return static_cast<uint16_t>((value & ~mask) | (bits & mask));
}

// A register value, or nullopt when the read failed.
std::optional<uint16_t> read(RegisterAccess& phy, uint16_t reg) {
  const RegisterRead r = phy.read(reg);
  if (!r.ok) return std::nullopt;
  return r.value;
}

bool write(RegisterAccess& phy, uint16_t reg, uint16_t value) { return phy.write(reg, value); }

// The latched error count in a BICSR1 value.
unsigned error_count(uint16_t bicsr1) {
  return (bicsr1 & regs::kBicsr1ErrorCount) >> regs::low_bit(regs::kBicsr1ErrorCount);
}

}  // namespace

std::string_view loopback_mode_key(int mode) {
  if (mode < 0 || mode >= kLoopbackModeCount) return {};
  return kModes[static_cast<size_t>(mode)].key;
}

std::string loopback_mode_title(int mode) {
  if (mode < 0 || mode >= kLoopbackModeCount) return {};
  return kModes[static_cast<size_t>(mode)].title;
}

std::optional<int> loopback_mode_of(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c == '-') c = '_';
  }
  for (int mode = 0; mode < kLoopbackModeCount; ++mode) {
    if (key == kModes[static_cast<size_t>(mode)].key) return mode;
  }
  return std::nullopt;
}

int update_loopback_mode(RegisterAccess& phy, std::optional<int> selected_mode, bool tx_enable_checked) {
  const auto biscr = read(phy, regs::kBiscr);
  if (!biscr) return -1;
  const auto bmcr = read(phy, regs::kBmcr);
  if (!bmcr) return -1;

  int mode = selected_mode.value_or(kLoopbackNormal);
  if (mode < 0 || mode >= kLoopbackModeCount) mode = kLoopbackNormal;
  const ModeRow& row = kModes[static_cast<size_t>(mode)];

  const auto b8 = read(phy, regs::kAnalogLoopbackB8);
  if (!b8) return -1;
  const auto b4 = read(phy, regs::kAnalogLoopbackB4);
  if (!b4) return -1;
  if (!write(phy, regs::kAnalogLoopbackB8, with_field(*b8, regs::kB8AnalogField, row.analog ? 0xFFFF : 0))) return -1;
  if (!write(phy, regs::kAnalogLoopbackB4, with_field(*b4, regs::kB4AnalogField, row.analog ? 0xFFFF : 0))) return -1;

  // MII first goes in with the transmit bit clear, before BMCR turns the
  // loop on; the transmit bit follows once the loop is in place.
  const uint16_t new_biscr = with_field(*biscr, regs::kBiscrLoopbackField, row.biscr);
  if (!write(phy, regs::kBiscr, new_biscr)) return -1;
  if (!write(phy, regs::kBmcr, with_field(*bmcr, regs::kBmcrLoopback, row.mii ? 0xFFFF : 0))) return -1;
  if (row.mii) {
    const uint16_t tx = tx_enable_checked ? regs::kBiscrTxInMiiLoopback : 0;
    if (!write(phy, regs::kBiscr, with_field(new_biscr, regs::kBiscrLoopbackField, tx))) return -1;
  }
  return 0;
}

LoopbackReadBack read_loopback_mode(RegisterAccess& phy) {
  LoopbackReadBack out;
  const auto biscr = read(phy, regs::kBiscr);
  if (!biscr) return out;
  const auto bmcr = read(phy, regs::kBmcr);
  if (!bmcr) return out;
  out.read_ok = true;

  const uint16_t loop = *biscr & regs::kBiscrLoopbackField;
  const bool mii = (*bmcr & regs::kBmcrLoopback) != 0;
  if (!mii && loop == 0) {
    out.selected_mode = kLoopbackNormal;
  } else if (mii) {
    out.selected_mode = kLoopbackMii;
  } else {
    for (int mode = kLoopbackPcsInput; mode <= kLoopbackReverse; ++mode) {
      if (loop == kModes[static_cast<size_t>(mode)].biscr) out.selected_mode = mode;
    }
  }
  out.tx_enable_checked = loop == regs::kBiscrTxInMiiLoopback;
  return out;
}

// ---------------------------------------------------------------------------

double prbs_bytes_per_tick(int speed_mbps) { return speed_mbps == 100 ? 125000000.0 / 8 : 10000000.0 / 8; }

std::string format_byte_estimate(double bytes) { return number_text(bytes, 'e', 2); }

std::optional<uint32_t> parse_prbs_number(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::nullopt;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  if (text.size() > 9) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
  }
  return value;
}

void PrbsTest::show_running(bool running) {
  view_.running = running;
  view_.run_state_set = true;
  // Clear goes with the running state, however it got there (Run, or the
  // read-back finding the checker locked).
  view_.clear_enabled = !running;
}

std::string PrbsTest::run_stop_prbs(const PrbsStartRequest& request) {
  if (view_.running) return stop_prbs();
  const auto length = parse_prbs_number(request.packet_length_text);
  if (!length) return "Packet length (bytes) must be a decimal number; the PRBS test was not started.";
  const auto gap = parse_prbs_number(request.ipg_text);
  if (!gap) return "IPG (bytes) must be a decimal number; the PRBS test was not started.";
  return start_with(*length, *gap);
}

std::string PrbsTest::start_prbs(std::optional<uint32_t> packet_length, std::optional<uint32_t> ipg) {
  if (!packet_length) {
    const auto bicsr2 = read(phy_, regs::kBicsr2);
    if (!bicsr2) return "The PHY did not answer the read of the packet length; the PRBS test was not started.";
    packet_length = *bicsr2 & regs::kBicsr2PacketLength;
  }
  if (!ipg) {
    const auto bicsr1 = read(phy_, regs::kBicsr1);
    if (!bicsr1) return "The PHY did not answer the read of the IPG; the PRBS test was not started.";
    ipg = *bicsr1 & regs::kBicsr1Gap;
  }
  return start_with(*packet_length, *ipg);
}

std::string PrbsTest::start_with(uint32_t packet_length, uint32_t ipg) {
  const auto biscr = read(phy_, regs::kBiscr);
  if (!biscr) return "The PHY did not answer; the PRBS test was not started.";
  // Length and gap go in first, so the generator starts with them in place;
  // a write the PHY refused stops the start before the generator runs with
  // a length or gap nobody asked for.
  if (!write(phy_, regs::kPrbsPacketLength, static_cast<uint16_t>(packet_length & regs::kBicsr2PacketLength)))
    return "The PHY did not take the packet length; the PRBS test was not started.";
  if (!write(phy_, regs::kBicsr1, static_cast<uint16_t>(ipg & regs::kBicsr1Gap)))
    return "The PHY did not take the IPG; the PRBS test was not started.";
  if (!write(phy_, regs::kBiscr, static_cast<uint16_t>(*biscr | kBiscrPrbsStart)))
    return "The PHY did not take the start; the PRBS test was not started.";
  if (!(*biscr & regs::kBiscrGenerate)) {
    // Starting the generator clears the chip's error counter, so the page's
    // count starts over with it; a running generator keeps its count.
    error_zero_ = 0;
    last_error_count_ = 0;
  }
  speed_mbps_.reset();  // a new run reads the loop's speed again
  show_running(true);
  return {};
}

std::string PrbsTest::stop_prbs() {
  const auto biscr = read(phy_, regs::kBiscr);
  if (!biscr) return "The PHY did not answer; the PRBS test was not stopped.";
  if (!write(phy_, regs::kBiscr, static_cast<uint16_t>(*biscr & ~regs::kBiscrPrbsField)))
    return "The PHY did not take the stop; the PRBS test was not stopped.";
  speed_mbps_.reset();
  show_running(false);
  return {};
}

void PrbsTest::clear_prbs_counters() {
  view_.clear_enabled = false;
  if (const auto bicsr1 = read(phy_, regs::kBicsr1)) {
    if (write(phy_, regs::kBicsr1, static_cast<uint16_t>(*bicsr1 | regs::kBicsr1LatchErrors))) {
      if (const auto latched = read(phy_, regs::kBicsr1)) error_zero_ = error_count(*latched);
    }
  }
  view_.byte_estimate = 0.0;
  view_.byte_estimate_counted = false;
  view_.error_count = 0;
  view_.error_count_wrapped = false;
  byte_estimate_ = 0.0;
  last_error_count_ = 0;
  update_prbs_status();
  view_.clear_enabled = !view_.running;
}

void PrbsTest::update_prbs_status() {
  // Lock indicator: blinks with the tick while the checker is locked.
  const auto biscr = read(phy_, regs::kBiscr);
  if (!biscr) return;
  view_.lock_visible = (*biscr & regs::kBiscrCheckerLock) ? !view_.lock_visible : false;

  // Error count: latch the chip's counter, then read it.
  std::optional<unsigned> new_count;
  if (const auto bicsr1 = read(phy_, regs::kBicsr1)) {
    if (write(phy_, regs::kBicsr1, static_cast<uint16_t>(*bicsr1 | regs::kBicsr1LatchErrors))) {
      if (const auto latched = read(phy_, regs::kBicsr1)) new_count = (error_count(*latched) - error_zero_) & 0xFF;
    }
  }

  // Byte estimate: one tick's worth of checked bytes while locked.
  const auto biscr_again = read(phy_, regs::kBiscr);
  if (biscr_again && (*biscr_again & regs::kBiscrCheckerLock)) {
    const auto bicsr2 = read(phy_, regs::kBicsr2);
    const auto bicsr1 = bicsr2 ? read(phy_, regs::kBicsr1) : std::nullopt;
    if (bicsr2 && bicsr1) {
      const double length = *bicsr2 & regs::kBicsr2PacketLength;
      const double gap = *bicsr1 & regs::kBicsr1Gap;
      if (!speed_mbps_) speed_mbps_ = loop_speed_mbps(phy_);
      if (length + gap > 0 && speed_mbps_) {
        byte_estimate_ += prbs_bytes_per_tick(*speed_mbps_) * length / (length + gap);
        view_.byte_estimate = byte_estimate_;
        view_.byte_estimate_counted = true;
      }
    }
  }

  // The 8-bit counter: a drop to anything but 0 means it wrapped, which is
  // shown until Clear; a drop to 0 keeps the last count on show.
  if (!new_count || view_.error_count_wrapped) return;
  if (*new_count < last_error_count_ && *new_count != 0) {
    view_.error_count_wrapped = true;
    last_error_count_ = *new_count;
  } else if (*new_count < last_error_count_) {
    view_.error_count = last_error_count_;
  } else {
    view_.error_count = *new_count;
    last_error_count_ = *new_count;
  }
}

void PrbsTest::prbs_tick() {
  if (view_.running) {
    update_prbs_status();
  } else {
    view_.lock_visible = false;
  }
}

PrbsReadBack PrbsTest::read_prbs_page() {
  PrbsReadBack out;
  const auto biscr = read(phy_, regs::kBiscr);
  if (!biscr) return out;
  speed_mbps_.reset();  // the settings may have changed while the page was away
  show_running((*biscr & regs::kBiscrCheckerLock) != 0);
  out.generator_on = (*biscr & regs::kBiscrGenerate) != 0;
  out.checker_locked = (*biscr & regs::kBiscrCheckerLock) != 0;
  if (const auto bicsr2 = read(phy_, regs::kBicsr2)) out.packet_length = *bicsr2 & regs::kBicsr2PacketLength;
  if (const auto bicsr1 = read(phy_, regs::kBicsr1)) {
    out.ipg = *bicsr1 & regs::kBicsr1Gap;
    out.latched_error_count = error_count(*bicsr1);
  }
  out.read_ok = out.packet_length && out.ipg;
  return out;
}

LoopbackPrbsPage read_loopback_prbs_page(RegisterAccess& phy, PrbsTest& prbs) {
  LoopbackPrbsPage page;
  page.loopback = read_loopback_mode(phy);
  page.prbs = prbs.read_prbs_page();
  return page;
}

}  // namespace phylab
