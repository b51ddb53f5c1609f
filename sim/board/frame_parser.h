// The board's side of the byte frame: requests are cut out of a byte stream
// as they arrive.  A byte that cannot start a valid frame is dropped and the
// parser looks for the next opcode byte, so garbage on the line costs only
// the garbage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "link/board_frame.h"

namespace phylab::sim {

// A write carries one register value of at most eight bytes.
inline constexpr uint32_t kMaxWriteLength = 8;
// The longest read: a burst of 1000 elements of 8 bytes.
inline constexpr uint32_t kMaxReadLength = 8000;

struct BoardFrame {
  uint8_t opcode = 0;
  uint32_t address = 0;
  uint32_t length = 0;  // write: data bytes; read: bytes requested
  uint8_t width_code = 0;
  Bytes data;            // write only
  int64_t start_ns = 0;  // arrival time of the opcode byte

  bool is_read() const { return opcode == kFrameRead; }
  size_t wire_size() const { return kFrameHeaderSize + data.size(); }
};

// The width code a byte count carries: log2(n) rounded, 0 for n = 0.
uint8_t width_code_for(uint32_t byte_count);

class FrameParser {
 public:
  // Appends bytes that arrived at `arrival_ns` (any monotonic time base).
  void feed(const uint8_t* data, size_t size, int64_t arrival_ns = 0);
  // The next complete frame, if one has arrived.
  std::optional<BoardFrame> next();

  // True while bytes of an unfinished frame wait for the rest.
  bool has_partial() const { return !bytes_.empty(); }
  int64_t last_arrival_ns() const { return last_arrival_ns_; }
  // Forgets an unfinished frame (the line went quiet in the middle of it).
  void discard_partial();
  // Bytes dropped so far because they did not start a valid frame.
  uint64_t dropped_bytes() const { return dropped_; }

 private:
  void drop_front(size_t count);

  std::vector<uint8_t> bytes_;
  std::vector<int64_t> arrivals_;  // one per byte in bytes_
  int64_t last_arrival_ns_ = 0;
  uint64_t dropped_ = 0;
};

}  // namespace phylab::sim
