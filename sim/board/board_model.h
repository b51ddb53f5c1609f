// The evaluation board's FPGA as the PC sees it: 32-bit registers addressed
// by the board frame, an MDIO master for the two PHY cores and a small RAM.
//
// Registers:
//   0    control (plain storage, reads 0 until written)
//   2    read data: the last MDIO read (low 16 bits) or the last RAM read
//   3    MDIO command word (bits 0-15 data, 16-20 register, 24 write,
//        25 read, 27-31 PHY address).  A transaction starts when a word
//        with the read or the write bit is written while the register holds
//        neither; writing a word without them (0 in practice) ends it.  So
//        raising bit 31 around a RAM read, or rewriting a running command,
//        starts nothing.  A word with both bits set starts nothing either.
//   4    plain storage, reads 0 until written
//   0x50 RAM access word.  Bit 21 starts an access:
//          bit 23 set:   write bits 0-15 to word bits 16-20 of the bank in bit 24
//          bit 23 clear: read word bits 0-9; the read address space holds
//                        bank 0 at 0-31 and bank 1 at 32-63 and repeats every
//                        64 words.  The word read lands in register 2.
// Every other address is plain 32-bit storage; a cell never written reads
// 0xA5000000 | (address & 0x00FFFFFF), so burst reads show which address
// each element came from.
//
// A read frame of N bytes with width code w returns elements of 2^w bytes
// from consecutive addresses (A, A+1, ...), each the register value
// zero-extended and sent most significant byte first; an element cut short
// by N keeps its low bytes (a 2-byte read of a register sends its low half).
// A write frame's data bytes form the value, most significant first; only
// the low 32 bits are kept.
//
// All members are safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "sim/board/frame_parser.h"
#include "sim/common/mdio_bus.h"

namespace phylab::sim {

enum class FrameSource { serial, usb, direct };

struct FrameRecord {
  FrameSource source = FrameSource::direct;
  uint8_t opcode = 0;
  uint32_t address = 0;
  uint32_t length = 0;
  uint8_t width_code = 0;
  uint32_t value = 0;  // write: the value stored; read: the value at `address`
};

struct MdioRecord {
  bool write = false;
  unsigned phy_address = 0;
  unsigned reg = 0;
  uint16_t value = 0;  // written, or read back

  bool operator==(const MdioRecord&) const = default;
};

class BoardModel {
 public:
  static constexpr uint32_t kControlRegister = 0;
  static constexpr uint32_t kReadDataRegister = 2;
  static constexpr uint32_t kMdioCommandRegister = 3;
  static constexpr uint32_t kProbeRegister = 4;
  static constexpr uint32_t kRamRegister = 0x50;
  static constexpr unsigned kRamBanks = 2;
  static constexpr unsigned kRamWords = 32;
  // The logs keep the most recent entries only, so a long-running bench
  // does not grow without bound.
  static constexpr size_t kLogCapacity = 65536;

  explicit BoardModel(MdioBus& bus);

  // Carries out one request; the reply bytes of a read, empty for a write.
  Bytes execute(const BoardFrame& frame, FrameSource source);

  // Register access without a frame (not logged as a frame).
  uint32_t read_register(uint32_t address) const;
  void write_register(uint32_t address, uint32_t value);

  uint16_t ram_word(unsigned bank, unsigned address) const;
  static uint32_t unwritten_value(uint32_t address);

  std::vector<FrameRecord> frame_log() const;
  std::vector<MdioRecord> mdio_log() const;
  void clear_logs();

 private:
  uint32_t read_locked(uint32_t address) const;
  void write_locked(uint32_t address, uint32_t value);
  void run_mdio(uint32_t word);
  void run_ram(uint32_t word);

  mutable std::mutex mutex_;
  MdioBus& bus_;
  std::unordered_map<uint32_t, uint32_t> registers_;
  std::array<std::array<uint16_t, kRamWords>, kRamBanks> ram_{};
  std::deque<FrameRecord> frames_;
  std::deque<MdioRecord> mdio_;
};

}  // namespace phylab::sim
