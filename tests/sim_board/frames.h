// Board frames spelled out byte by byte, as the tests put them on the line.
#pragma once

#include <cstdint>
#include <vector>

namespace phylab::sim::testing {

using ByteList = std::vector<uint8_t>;

inline void put_be32(ByteList& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

inline ByteList read_frame(uint32_t address, uint32_t length = 4, uint8_t width_code = 2) {
  ByteList f{0x77};
  put_be32(f, address);
  put_be32(f, length);
  f.push_back(width_code);
  return f;
}

// A 4-byte register write, as the program sends every write.
inline ByteList write_frame(uint32_t address, uint32_t value) {
  ByteList f{0x44};
  put_be32(f, address);
  put_be32(f, 4);
  f.push_back(2);
  put_be32(f, value);
  return f;
}

inline ByteList be32(uint32_t v) {
  ByteList out;
  put_be32(out, v);
  return out;
}

inline ByteList join(std::initializer_list<ByteList> parts) {
  ByteList out;
  for (const ByteList& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// MDIO command words as the program forms them.
inline uint32_t mdio_read_word(unsigned phy, unsigned reg) { return (reg << 16) | (1u << 25) | (phy << 27); }
inline uint32_t mdio_write_word(unsigned phy, unsigned reg, uint16_t data) {
  return data | (reg << 16) | (1u << 24) | (phy << 27);
}

}  // namespace phylab::sim::testing
