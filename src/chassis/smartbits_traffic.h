// The chassis packet generator and counters of the "LPBK/ PRBS" page's
// "SMART BIT" frame, over the library binding.
//
// Every call addresses hub 0, port 0 and the zero-based slot of the current
// selections, and every result passes through the chassis call log.  Library
// failures are logged and otherwise ignored: the transmit button changes state
// whatever the library answered.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "link/tick_clock.h"
#include "chassis/smb_chassis.h"
#include "chassis/smartbits_api.h"

namespace phylab {

inline constexpr uint32_t kTransmitIdleColour = 0x80FF80;  // red 128, green 255, blue 128 (0xRRGGBB)
inline constexpr uint32_t kTransmitRunColour = 0xFF0000;   // pure red
inline constexpr const char* kModeSingleBurst = "Single Burst";

// One row per counter of the "SMB Packet Monitor": the label, the key that
// names the counter in every JSON counter set, and the index of its value in
// the chassis counter block.
struct SmbCounterRow {
  const char* label;
  const char* caption;
  const char* key;
  int block_index;
};
inline constexpr int kSmbCounterRows = 7;
inline constexpr std::array<SmbCounterRow, kSmbCounterRows> kSmbCounterTable{{
    {"smb_tx_pck_cnt", "Tx counter", "tx_frames", smartbits_api::kTxPackets},
    {"smb_rx_pck_cnt", "Rx counter", "rx_frames", smartbits_api::kRxPackets},
    {"smb_Collision_pck_cnt", "Collision", "collisions", smartbits_api::kCollisions},
    {"smb_CRC_pck_cnt", "Crc", "crc_errors", smartbits_api::kCrcErrors},
    {"smb_Align_pck_cnt", "Align", "alignment_errors", smartbits_api::kAlignmentErrors},
    {"smb_Oversize_pck_cnt", "Oversize", "oversize", smartbits_api::kOversize},
    {"smb_Undersize_pck_cnt", "Undersize", "undersize", smartbits_api::kUndersize},
}};
using SmbCounterTexts = std::array<std::string, kSmbCounterRows>;

// The generator frame's lists as they read at the click.
struct TransmitRequest {
  std::string mode;          // "Continuous" or "Single Burst"
  std::string single_count;  // "1" .. "1000"
  std::string pattern;       // "\"AA\"" .. "\"DECR\""
  std::string pck_length;    // "64", "650", "1514"
};

// The payload a pattern entry stands for: the 32-bit value of every entry,
// and whether the pattern is sent empty (random data).
struct SmbPattern {
  int32_t value = 0;
  bool empty = false;
};
SmbPattern smb_pattern_from_text(std::string_view text);

class SmartBitsTraffic {
 public:
  // Both outlive this object.  Waits use `clock` without letting window
  // events run.
  SmartBitsTraffic(SmbChassis& chassis, TickClock& clock) : chassis_(chassis), clock_(clock) {}

  // The transmit button.
  const std::string& transmit_caption() const { return caption_; }
  uint32_t transmit_colour() const { return colour_; }
  bool transmit_idle() const { return colour_ == kTransmitIdleColour; }
  // Back to the design state (caption "Start", idle colour).
  void reset_transmit_button();

  // Click of `smb_transmit`.  A start needs a packet length (and, for a
  // single burst, a count); without them nothing is sent, the button stays
  // idle and the result says why.  Empty on success.
  std::string smb_transmit_click(const TransmitRequest& request);

  // Click of `smb_clear_cntrs` and the periodic refresh: the counter block
  // into the seven texts (table order); with `clear`, the port's counters are
  // cleared afterwards, so the texts show the values read before the clear.
  SmbCounterTexts refresh_smb_counters(bool clear);

  // The library wrappers.
  void smb_run(bool start);
  void smb_set_pattern(std::string_view text);
  void smb_set_length(int32_t length);
  void smb_set_burst_count(int32_t count);
  void smb_set_transmit_mode(int32_t mode);

  int32_t smb_pattern_length() const { return smb_pattern_length_; }
  const std::array<int32_t, smartbits_api::kCounterCount>& counter_block() const { return counters_; }
  // Whether the last refresh got a counter block from the chassis; when not,
  // the texts repeat the block before.
  bool counters_read() const { return counters_read_; }
  // The library call that failed last ("HTBurstCount"), or empty when none
  // has, so a caller can name the call the chassis refused.
  const std::string& last_failed_call() const { return last_failed_call_; }

 private:
  int32_t logged(const char* call, int32_t result) {
    if (result < 0) last_failed_call_ = call;
    return chassis_.result_log().log_smb_result(result);
  }
  int32_t slot() const { return chassis_.library_slot(); }

  SmbChassis& chassis_;
  TickClock& clock_;
  std::string caption_ = "Start";
  uint32_t colour_ = kTransmitIdleColour;
  int32_t smb_pattern_length_ = 0;
  std::array<int32_t, smartbits_api::kCounterCount> counters_{};
  bool counters_read_ = false;
  std::string last_failed_call_;
};

}  // namespace phylab
