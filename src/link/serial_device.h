// The serial-port seam: the few platform calls the board link makes, shaped
// after the classic comm API so the semantics stay those of the board link.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace phylab {

// Read and write timeouts in milliseconds, as the comm API defines them: a
// read ends when `read_interval` passes without a byte after the first one,
// or when read_total_multiplier * requested + read_total_constant passes.
struct CommTimeouts {
  uint32_t read_interval = 0;
  uint32_t read_total_multiplier = 0;
  uint32_t read_total_constant = 0;
  uint32_t write_total_multiplier = 0;
  uint32_t write_total_constant = 0;
};

enum class Parity { None, Odd, Even, Mark, Space };

struct LineSettings {
  uint32_t baud = 0;
  Parity parity = Parity::None;
  uint8_t data_bits = 8;
  uint8_t stop_bits = 1;  // 1 or 2 (1.5 is accepted as 2)
};

// Parses a mode text such as "460800,n,8,1" (the build-line-settings call);
// no value when the text does not parse.
std::optional<LineSettings> build_line_settings(const std::string& text);

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Opens an existing device exclusively for reading and writing.
  virtual bool open(const std::string& path) = 0;
  virtual bool is_open() const = 0;
  virtual bool set_timeouts(const CommTimeouts& timeouts) = 0;
  virtual bool apply_line_settings(const LineSettings& settings) = 0;
  // Bytes written, or -1 on an error.
  virtual long write(const uint8_t* data, size_t size) = 0;
  // One bounded read under the timeouts.  The read also ends as soon as at
  // least `expected` bytes have arrived (taking any further bytes already
  // queued); expected == 0 means "as many as fit".  Bytes read, or -1.
  virtual long read(uint8_t* buffer, size_t capacity, size_t expected) = 0;
  // Drops input that arrived before now (stale replies).
  virtual void discard_input() = 0;
  // Sends pending output.
  virtual bool flush() = 0;
  virtual bool close() = 0;
  // The platform's error number of the last failing call.
  virtual int last_error() const = 0;
};

}  // namespace phylab
