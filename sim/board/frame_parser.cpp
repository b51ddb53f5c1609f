#include "sim/board/frame_parser.h"

#include <algorithm>

namespace phylab::sim {

namespace {

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

bool is_opcode(uint8_t b) { return b == kFrameWrite || b == kFrameRead; }

// A header the board accepts.  Reads may ask for a burst, so their width
// code is the element width and independent of the length; a write's width
// code always matches its own length.
bool header_valid(uint8_t opcode, uint32_t length, uint8_t width_code) {
  if (opcode == kFrameRead) return length >= 1 && length <= kMaxReadLength && width_code <= 3;
  return length >= 1 && length <= kMaxWriteLength && width_code == width_code_for(length);
}

}  // namespace

uint8_t width_code_for(uint32_t byte_count) {
  // log2(n) never lands on .5 for a whole n, so comparing n with the
  // rounding thresholds 2^(k+0.5) is exact: n^2 against 2^(2k+1).
  if (byte_count == 0) return 0;
  const uint64_t square = uint64_t{byte_count} * byte_count;
  if (square > (uint64_t{1} << 63)) return 32;
  uint8_t code = 0;
  while (square > (uint64_t{1} << (2 * code + 1))) ++code;
  return code;
}

void FrameParser::feed(const uint8_t* data, size_t size, int64_t arrival_ns) {
  if (size == 0) return;
  bytes_.insert(bytes_.end(), data, data + size);
  arrivals_.insert(arrivals_.end(), size, arrival_ns);
  last_arrival_ns_ = arrival_ns;
}

std::optional<BoardFrame> FrameParser::next() {
  for (;;) {
    const auto opcode_at = std::find_if(bytes_.begin(), bytes_.end(), is_opcode);
    if (opcode_at != bytes_.begin()) drop_front(static_cast<size_t>(opcode_at - bytes_.begin()));
    if (bytes_.size() < kFrameHeaderSize) return std::nullopt;

    BoardFrame frame;
    frame.opcode = bytes_[0];
    frame.address = be32(&bytes_[1]);
    frame.length = be32(&bytes_[5]);
    frame.width_code = bytes_[9];
    frame.start_ns = arrivals_[0];
    if (!header_valid(frame.opcode, frame.length, frame.width_code)) {
      drop_front(1);
      continue;
    }
    const size_t total = kFrameHeaderSize + (frame.is_read() ? 0 : frame.length);
    if (bytes_.size() < total) return std::nullopt;
    frame.data.assign(bytes_.begin() + kFrameHeaderSize, bytes_.begin() + static_cast<ptrdiff_t>(total));
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(total));
    arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<ptrdiff_t>(total));
    return frame;
  }
}

void FrameParser::discard_partial() {
  dropped_ += bytes_.size();
  bytes_.clear();
  arrivals_.clear();
}

void FrameParser::drop_front(size_t count) {
  dropped_ += count;
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<ptrdiff_t>(count));
  arrivals_.erase(arrivals_.begin(), arrivals_.begin() + static_cast<ptrdiff_t>(count));
}

}  // namespace phylab::sim
