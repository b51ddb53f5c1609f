/*
 * Carries out board frames against a simulated register file. execute turns a read frame into a
 * burst of register reads and a write frame into one register write, all under one mutex shared
 * with the direct accessors. Writes to the MDIO command register forward a transaction to the
 * MdioBus, and writes to the RAM register reach two small banks; both leave read results in
 * register 2. Frames and MDIO transactions go into logs capped at kLogCapacity, with the oldest
 * dropped first.
 */
#include "sim/board/board_model.h"

#include <algorithm>

namespace phylab::sim {

namespace {

constexpr uint32_t kMdioWriteBit = 1u << 24;
constexpr uint32_t kMdioReadBit = 1u << 25;
constexpr uint32_t kMdioOpBits = kMdioWriteBit | kMdioReadBit;
constexpr uint32_t kRamStartBit = 1u << 21;
constexpr uint32_t kRamWriteBit = 1u << 23;
constexpr uint32_t kRamBankBit = 1u << 24;

template <typename T>
void push_capped(std::deque<T>& log, T entry) {
  if (log.size() == BoardModel::kLogCapacity) log.pop_front();
  log.push_back(std::move(entry));
}

// The low `count` bytes of the zero-extended value, most significant first.
void append_low_bytes(Bytes& out, uint32_t value, size_t count) {
  // Example: value 0x11223344 with count 2 gives 33 44; count 8 gives four zero bytes, then 11 22
  // 33 44.
  for (size_t i = count; i-- > 0;) {
    out.push_back(i < 4 ? static_cast<uint8_t>(value >> (8 * i)) : 0);
  }
}

}  // namespace

BoardModel::BoardModel(MdioBus& bus) : bus_(bus) {
  // Seeded so that these read 0 rather than the unwritten pattern.
  for (uint32_t a : {kControlRegister, kReadDataRegister, kMdioCommandRegister, kProbeRegister, kRamRegister}) {
    registers_[a] = 0;
  }
}

uint32_t BoardModel::unwritten_value(uint32_t address) { return 0xA5000000u | (address & 0x00FFFFFFu); }

Bytes BoardModel::execute(const BoardFrame& frame, FrameSource source) {
  std::lock_guard lock(mutex_);
  FrameRecord record{source, frame.opcode, frame.address, frame.length, frame.width_code, 0};
  Bytes reply;
  if (frame.is_read()) {
    record.value = read_locked(frame.address);
    // Width codes above 3 are treated as 3, so elements are 1, 2, 4 or 8 bytes. For example,
    // length 6 with code 2 sends address A in 4 bytes and the low 2 bytes of A+1.
    const size_t width = size_t{1} << std::min<uint8_t>(frame.width_code, 3);
    reply.reserve(frame.length);
    for (uint32_t element = 0; reply.size() < frame.length; ++element) {
      const size_t count = std::min(width, frame.length - reply.size());
      append_low_bytes(reply, read_locked(frame.address + element), count);
    }
  } else {
    uint32_t value = 0;
    // Bytes shift in from the top, so only the last four count: 01 02 03 04 05 gives 0x02030405,
    // and no data gives 0.
    for (uint8_t b : frame.data) value = (value << 8) | b;
    record.value = value;
    write_locked(frame.address, value);
  }
  push_capped(frames_, record);
  return reply;
}

uint32_t BoardModel::read_register(uint32_t address) const {
  std::lock_guard lock(mutex_);
  return read_locked(address);
}

void BoardModel::write_register(uint32_t address, uint32_t value) {
  std::lock_guard lock(mutex_);
  write_locked(address, value);
}

uint16_t BoardModel::ram_word(unsigned bank, unsigned address) const {
  std::lock_guard lock(mutex_);
  if (bank >= kRamBanks || address >= kRamWords) return 0;
  return ram_[bank][address];
}

std::vector<FrameRecord> BoardModel::frame_log() const {
  std::lock_guard lock(mutex_);
  return {frames_.begin(), frames_.end()};
}

std::vector<MdioRecord> BoardModel::mdio_log() const {
  std::lock_guard lock(mutex_);
  return {mdio_.begin(), mdio_.end()};
}

void BoardModel::clear_logs() {
  std::lock_guard lock(mutex_);
  frames_.clear();
  mdio_.clear();
}

uint32_t BoardModel::read_locked(uint32_t address) const {
  const auto it = registers_.find(address);
  return it == registers_.end() ? unwritten_value(address) : it->second;
}

void BoardModel::write_locked(uint32_t address, uint32_t value) {
  if (address == kMdioCommandRegister) {
    // Checked before the store, since a transaction starts only from a register that holds neither
    // op bit.
    const bool idle = (registers_[address] & kMdioOpBits) == 0;
    registers_[address] = value;
    if (idle) run_mdio(value);
    return;
  }
  registers_[address] = value;
  if (address == kRamRegister) run_ram(value);
}

void BoardModel::run_mdio(uint32_t word) {
  const uint32_t op = word & kMdioOpBits;
  // Example: 0x0A010000 carries the read bit, register 1 and PHY address 1.
  if (op == 0 || op == kMdioOpBits) return;
  const unsigned phy = word >> 27;
  const unsigned reg = (word >> 16) & 0x1F;
  if (op == kMdioWriteBit) {
    const auto data = static_cast<uint16_t>(word & 0xFFFF);
    bus_.mdio_write(phy, reg, data);
    push_capped(mdio_, MdioRecord{true, phy, reg, data});
  } else {
    const uint16_t data = bus_.mdio_read(phy, reg);
    registers_[kReadDataRegister] = data;
    push_capped(mdio_, MdioRecord{false, phy, reg, data});
  }
}

void BoardModel::run_ram(uint32_t word) {
  if ((word & kRamStartBit) == 0) return;
  if (word & kRamWriteBit) {
    const unsigned bank = (word & kRamBankBit) ? 1 : 0;
    ram_[bank][(word >> 16) & 0x1F] = static_cast<uint16_t>(word & 0xFFFF);
  } else {
    const unsigned address = word & 0x3F;  // bits 0-9, repeating every 64 words
    // The upper of the six bits picks the bank: 0x25 reads bank 1 word 5, and 0x45 wraps to 0x05,
    // bank 0 word 5.
    registers_[kReadDataRegister] = ram_[address >> 5][address & 0x1F];
  }
}

}  // namespace phylab::sim
