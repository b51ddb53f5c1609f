/*
 * Drives the chassis packet generator and its counters from the generator frame's list texts. A
 * transmit click checks the length and count texts, flips the button between idle and running, and
 * on a start sets the transmit mode, burst count, pattern and length before starting the run. A
 * stop waits, then stops the run. A counter refresh reads the chassis counter block into seven
 * texts in table order and can then clear the counters. Every library call goes through `logged`,
 * which records the last failing call's name.
 */
#include "chassis/smartbits_traffic.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace phylab {

namespace {

// Waits after a single burst's set-up, after a counter clear, and before a stop (the last is in
// seconds, passed to NSDelay).
constexpr uint32_t kSingleBurstSettleMs = 100;
constexpr uint32_t kClearCountersSettleMs = 250;
constexpr int32_t kStopDelaySeconds = 2;

// A whole decimal number as a list entry reads; nullopt for empty or other text.
std::optional<int32_t> list_number(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // At most nine digits, so `value * 10` cannot overflow int32; " 650 " reads 650, while "1e3" or
  // "-1" read as nullopt.
  if (text.empty() || text.size() > 9) return std::nullopt;
  int32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  // Only upper-case letters count, so callers upper-case the text first.
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Quotes are stripped and the name is upper-cased first; for example "\"55\"" becomes 5*16+5 = 85,
// and "\"aa\"" reads the same as "AA".
SmbPattern smb_pattern_from_text(std::string_view text) {
  while (!text.empty() && text.front() == '"') text.remove_prefix(1);
  while (!text.empty() && text.back() == '"') text.remove_suffix(1);
  std::string name(text);
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  SmbPattern pattern;
  if (name == "RAND") {
    pattern.empty = true;
  } else if (name.size() == 2 && hex_digit(name[0]) >= 0 && hex_digit(name[1]) >= 0) {
    // AA, 55, FF, 00 and any other byte written as two hex digits.
    pattern.value = hex_digit(name[0]) * 16 + hex_digit(name[1]);
  }
  // INCR, DECR and unknown names fill with 0.
  return pattern;
}

void SmartBitsTraffic::reset_transmit_button() {
  caption_ = "Start";
  colour_ = kTransmitIdleColour;
}

std::string SmartBitsTraffic::smb_transmit_click(const TransmitRequest& request) {
  // Running or idle is judged by the colour, not the caption, so the lower-case "start" caption
  // set after a single burst still counts as idle.
  const bool start = transmit_idle();
  const bool single_burst = request.mode == kModeSingleBurst;
  std::optional<int32_t> length, count;
  // All list texts are checked before the button or the chassis is touched, so an error return
  // leaves everything as it was.
  if (start) {
    length = list_number(request.pck_length);
    if (!length) return "Choose a packet length before starting the packet generator.";
    if (single_burst) {
      count = list_number(request.single_count);
      if (!count) return "Choose a burst count before starting a single burst.";
    }
  }

  if (start) {
    caption_ = "stop";
    colour_ = kTransmitRunColour;
  } else {
    reset_transmit_button();
  }

  if (start) {
    if (!single_burst) {
      smb_set_transmit_mode(smartbits_api::kTransmitContinuous);
    } else {
      // The burst count is sent before the mode that uses it.
      smb_set_burst_count(*count);
      smb_set_transmit_mode(smartbits_api::kTransmitSingleBurst);
      // A single burst ends by itself: the button is ready for the next start.
      delay_ms(clock_, kSingleBurstSettleMs, false);
      // The start itself still goes ahead below, because `start` was decided before the button
      // returned to idle.
      caption_ = "start";
      colour_ = kTransmitIdleColour;
    }
    // The pattern fills a packet of the length chosen now, so the pattern's
    // entry count follows this start's length, not the previous one's.
    smb_pattern_length_ = *length;
    // `smb_set_pattern` sizes its fill from `smb_pattern_length_` and zeroes it for "RAND"; the
    // next line but one stores the length again, so a random pattern does not leave the stored
    // length at 0.
    smb_set_pattern(request.pattern);
    smb_set_length(*length);
    smb_pattern_length_ = *length;
  }
  // Both start and stop end here; a stop sends no mode, pattern or length.
  smb_run(start);
  return {};
}

SmbCounterTexts SmartBitsTraffic::refresh_smb_counters(bool clear) {
  std::array<int32_t, smartbits_api::kCounterCount> block{};
  // On a failed read, `counters_` keeps the previous block, so the texts repeat the old values.
  counters_read_ = logged("HTGetCounters", chassis_.library().HTGetCounters(block.data(), 0, slot(), 0)) >= 0;
  if (counters_read_) counters_ = block;

  SmbCounterTexts texts;
  for (size_t i = 0; i < kSmbCounterTable.size(); ++i) {
    // `block_index` maps each table row to its slot in the block, so the texts follow the table
    // order rather than the block order.
    texts[i] = std::to_string(counters_[static_cast<size_t>(kSmbCounterTable[i].block_index)]);
  }
  // The clear comes after the read, so the texts show the values from before it.
  if (clear) {
    logged("HTSetCommand", chassis_.library().HTSetCommand(smartbits_api::kCommandClearCounters, 0, 0, 0, nullptr, 0, slot(), 0));
    delay_ms(clock_, kClearCountersSettleMs, false);
  }
  return texts;
}

void SmartBitsTraffic::smb_run(bool start) {
  if (start) {
    logged("HTRun", chassis_.library().HTRun(smartbits_api::kRunStart, 0, slot(), 0));
  } else {
    // The stop waits two seconds on the chassis before HTRun stops the port.
    logged("NSDelay", chassis_.library().NSDelay(kStopDelaySeconds));
    logged("HTRun", chassis_.library().HTRun(smartbits_api::kRunStop, 0, slot(), 0));
  }
}

void SmartBitsTraffic::smb_set_pattern(std::string_view text) {
  const SmbPattern pattern = smb_pattern_from_text(text);
  if (pattern.empty) smb_pattern_length_ = 0;
  // One entry per byte of packet length, each holding the pattern value; length 64 with "AA" gives
  // 64 entries of 170. A negative stored length is clamped to zero entries.
  const std::vector<int32_t> entries(static_cast<size_t>(std::max<int32_t>(0, smb_pattern_length_)), pattern.value);
  // An empty fill (such as "RAND") passes a null pointer with a count of 0.
  logged("HTFillPattern", chassis_.library().HTFillPattern(static_cast<int32_t>(entries.size()), entries.empty() ? nullptr : entries.data(),
                                          0, slot(), 0));
}

void SmartBitsTraffic::smb_set_length(int32_t length) {
  logged("HTDataLength", chassis_.library().HTDataLength(length, 0, slot(), 0));
}

void SmartBitsTraffic::smb_set_burst_count(int32_t count) {
  logged("HTBurstCount", chassis_.library().HTBurstCount(count, 0, slot(), 0));
}

void SmartBitsTraffic::smb_set_transmit_mode(int32_t mode) {
  logged("HTTransmitMode", chassis_.library().HTTransmitMode(mode, 0, slot(), 0));
}

}  // namespace phylab
