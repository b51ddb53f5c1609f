/*
 * Turns register accesses into the board's byte frames. Each frame is an opcode byte, a four-byte
 * address, a four-byte length and a width code, ten bytes in all, and a write's data bytes follow
 * them. The build functions take hex text and return a byte vector; the put functions take numbers
 * and fill the caller's buffer. Every multi-byte field goes most significant byte first.
 */
#include "link/board_frame.h"

#include <string>

#include "util/hex_text.h"

namespace phylab {

namespace {

// Each pair of hex digits, left to right, becomes one byte.
void append_hex_pairs(Bytes& out, std::string_view hex) {
  // The loop stops while a full pair is left, so an odd trailing digit adds no byte.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(hex_to_long(hex.substr(i, 2))));
  }
}

void append_address(Bytes& out, std::string_view address_hex) {
  std::string padded(address_hex);
  // Short text is left-padded to eight digits, so "1A" gives the address bytes 00 00 00 1A.
  if (padded.size() < 8) padded.insert(0, 8 - padded.size(), '0');
  append_hex_pairs(out, padded);
}

void append_u32(Bytes& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v >> 24));
  out.push_back(static_cast<uint8_t>(v >> 16));
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

}  // namespace

Bytes build_write_frame(std::string_view address_hex, std::string_view data_hex, uint8_t width_code) {
  Bytes frame;
  frame.reserve(kFrameHeaderSize + data_hex.size() / 2);
  frame.push_back(kFrameWrite);
  append_address(frame, address_hex);
  // The length field counts bytes, not digits: "00000001" gives 4.
  append_u32(frame, static_cast<uint32_t>(data_hex.size() / 2));
  frame.push_back(width_code);
  append_hex_pairs(frame, data_hex);
  return frame;
}

Bytes build_read_frame(std::string_view address_hex, uint32_t byte_count, uint8_t width_code) {
  Bytes frame;
  frame.reserve(kFrameHeaderSize);
  frame.push_back(kFrameRead);
  append_address(frame, address_hex);
  append_u32(frame, byte_count);
  frame.push_back(width_code);
  return frame;
}

namespace {
uint8_t* put_u32(uint8_t* at, uint32_t v) {
  at[0] = static_cast<uint8_t>(v >> 24);
  at[1] = static_cast<uint8_t>(v >> 16);
  at[2] = static_cast<uint8_t>(v >> 8);
  at[3] = static_cast<uint8_t>(v);
  return at + 4;
}
}  // namespace

size_t put_write_frame(uint8_t* out, size_t capacity, uint32_t address, uint64_t value, uint32_t byte_count,
                       uint8_t width_code) {
  const size_t size = kFrameHeaderSize + byte_count;
  // byte_count is checked alone first so that a sum that wraps, where size_t is 32 bits, cannot
  // pass the second check.
  if (byte_count > capacity || size > capacity) return 0;
  out[0] = kFrameWrite;
  uint8_t* at = put_u32(put_u32(out + 1, address), byte_count);
  *at++ = width_code;
  for (uint32_t i = byte_count; i > 0; --i) {
    // Byte i-1 from the low end goes next. Shifts of 64 or more are undefined for uint64_t, so
    // those bytes are written as 0. Value 0x1234 with byte_count 3 gives 00 12 34.
    const uint32_t shift = (i - 1) * 8;
    *at++ = shift < 64 ? static_cast<uint8_t>(value >> shift) : 0;
  }
  return size;
}

size_t put_read_frame(uint8_t* out, size_t capacity, uint32_t address, uint32_t byte_count, uint8_t width_code) {
  if (capacity < kFrameHeaderSize) return 0;
  out[0] = kFrameRead;
  put_u32(put_u32(out + 1, address), byte_count)[0] = width_code;
  return kFrameHeaderSize;
}

std::string address_text(uint32_t address) {
  std::string text = to_hex(address);
  if (text.size() < 8) text.insert(0, 8 - text.size(), '0');
  return text;
}

}  // namespace phylab
