/*
 * Decodes the fixed frame layout that the tests and the fake board share, and plays a small board
 * behind a serial device. write() records each frame and hands it to execute(), which stores
 * registers, runs an MDIO command or queues reply bytes in pending_. read() then hands those bytes
 * out in pieces on the virtual clock. The fault counters are used up one frame at a time.
 */
#include "fakes.h"

#include <cstdio>

namespace phylab::testing {

std::ostream& operator<<(std::ostream& os, const RecordedMessage& m) {
  const char* kind = m.kind == MessageKind::Warning ? "warning: " : m.kind == MessageKind::Notice ? "notice: " : "ok: ";
  return os << kind << m.text;
}

// Byte 0 is the frame kind, tested in execute(). Bytes 1 to 4 hold the address big-endian and
// bytes 5 to 8 the length, so a frame needs at least nine bytes.
uint32_t frame_address(const Bytes& f) {
  return (uint32_t{f[1]} << 24) | (uint32_t{f[2]} << 16) | (uint32_t{f[3]} << 8) | f[4];
}

uint32_t frame_length(const Bytes& f) {
  return (uint32_t{f[5]} << 24) | (uint32_t{f[6]} << 16) | (uint32_t{f[7]} << 8) | f[8];
}

// Folds every byte after the header big-endian, so data 12 34 gives 0x1234; past four data bytes
// only the last four remain.
uint32_t frame_data(const Bytes& f) {
  uint32_t v = 0;
  for (size_t i = kFrameHeaderSize; i < f.size(); ++i) v = (v << 8) | f[i];
  return v;
}

std::string hex_bytes(const Bytes& bytes) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    if (i) out += ' ';
    out += buf;
  }
  return out;
}

long FakeBoardDevice::write(const uint8_t* data, size_t size) {
  if (!open_) return -1;
  // A write counted as failed is neither recorded nor executed.
  if (failed_writes > 0) {
    --failed_writes;
    return 0;
  }
  Bytes frame(data, data + size);
  frames.push_back(frame);
  execute(frame);
  return static_cast<long>(size);
}

void FakeBoardDevice::execute(const Bytes& frame) {
  const uint32_t address = frame_address(frame);
  if (frame[0] == kFrameWrite) {
    const uint32_t value = frame_data(frame);
    fpga[address] = value;
    // The register 3 command word holds the phy from bit 27 up, the register in bits 16 to 20, a
    // write flag at bit 24 and a read flag at bit 25. For example, writing 5 to phy 1, register 3
    // is 0x09030005. A word whose low 31 bits are zero starts nothing, and a read puts 0xFFFF in
    // register 2 for a register never written.
    if (address == 3 && (value & 0x7FFFFFFF) != 0) {
      const uint32_t phy = value >> 27;
      const uint32_t reg = (value >> 16) & 0x1F;
      if (value & (1u << 24)) {
        phy_regs[{phy, reg}] = static_cast<uint16_t>(value);
        mdio.push_back({true, phy, reg, static_cast<uint16_t>(value)});
      } else if (value & (1u << 25)) {
        auto it = phy_regs.find({phy, reg});
        fpga[2] = it == phy_regs.end() ? 0xFFFF : it->second;
        mdio.push_back({false, phy, reg, 0});
      }
    }
    return;
  }
  if (silent_reads > 0) {
    --silent_reads;
    return;
  }
  if (reply_override) {
    Bytes r = reply_override(address);
    pending_.insert(pending_.end(), r.begin(), r.end());
    return;
  }
  const uint32_t v = fpga.count(address) ? fpga[address] : 0;
  const uint32_t n = frame_length(frame);
  // Counting down makes the reply big-endian, with any length past four padded by leading zeros:
  // length 4 of 0x1234 queues 00 00 12 34.
  for (uint32_t i = n; i-- > 0;) pending_.push_back(i < 4 ? static_cast<uint8_t>(v >> (8 * i)) : 0);
}

long FakeBoardDevice::read(uint8_t* buffer, size_t capacity, size_t) {
  if (!open_) return -1;
  if (pending_.empty()) {
    // An empty queue still costs 256 ms of virtual time before returning 0.
    if (clock_) clock_->wait(256, false);
    return 0;
  }
  if (clock_) clock_->wait(reply_delay_ms, false);
  size_t n = std::min(capacity, pending_.size());
  std::copy(pending_.begin(), pending_.begin() + static_cast<long>(n), buffer);
  pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
  return static_cast<long>(n);
}

}  // namespace phylab::testing
