// The board's byte frame: one request from the PC, and for a read the value's
// bytes in reply, most significant first.  Same frame on COM port and USB.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace phylab {

using Bytes = std::vector<uint8_t>;

inline constexpr uint8_t kFrameWrite = 0x44;  // 'D'
inline constexpr uint8_t kFrameRead = 0x77;   // 'w'
inline constexpr size_t kFrameHeaderSize = 10;

// opcode, address (8 hex digits, left-padded), length = digits / 2, width code,
// then the data bytes from the data hex text (an even number of digits).
Bytes build_write_frame(std::string_view address_hex, std::string_view data_hex, uint8_t width_code);
// opcode, address, length = requested byte count, width code.
Bytes build_read_frame(std::string_view address_hex, uint32_t byte_count, uint8_t width_code);

// The same frames from numbers, written into `out` (room for `capacity`
// bytes): nothing is parsed or allocated.  A write frame carries the low
// `byte_count` bytes of `value`, most significant first (zeros above its 64
// bits).  The frame's length, or 0 when it does not fit.
size_t put_write_frame(uint8_t* out, size_t capacity, uint32_t address, uint64_t value, uint32_t byte_count,
                       uint8_t width_code);
size_t put_read_frame(uint8_t* out, size_t capacity, uint32_t address, uint32_t byte_count, uint8_t width_code);

// Address text as the FPGA access layer hands it over: hex, eight digits.
std::string address_text(uint32_t address);

}  // namespace phylab
