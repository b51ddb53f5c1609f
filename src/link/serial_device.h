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

enum class LowLatency {
  On,             // the driver passes short replies on at once
  NotApplicable,  // nothing holds replies back (a pseudo-terminal, a test double)
  Refused,        // the driver would not switch it on
};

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
  // least `expected` bytes have arrived (with any further bytes that came in
  // the same driver read); expected == 0 means "as many as fit".  Bytes read,
  // or -1.
  virtual long read(uint8_t* buffer, size_t capacity, size_t expected) = 0;
  // Drops input that arrived before now (stale replies).
  virtual void discard_input() = 0;
  // Sends pending output.
  virtual bool flush() = 0;
  virtual bool close() = 0;
  // The platform's error number of the last failing call.
  virtual int last_error() const = 0;

  // Asks the driver of the open device to hand short replies on at once
  // instead of holding them for the adapter's latency timer.  A device
  // without such a timer has nothing to do.
  virtual LowLatency request_low_latency() { return LowLatency::NotApplicable; }
  // Where a user sets the latency timer by hand (a sysfs file), when the
  // device has one; empty otherwise.
  virtual std::string latency_timer_file() const { return {}; }

  // What the open device is, beyond the name it was opened by: the same name
  // can later lead to another device (another adapter plugged in, a
  // pseudo-terminal number handed to another program).  Equal texts mean the
  // same device; empty means it cannot be told.
  virtual std::string identity() const { return {}; }

  // The last failure in words when the error number alone does not say what
  // went wrong (a network port names its address and what the server did);
  // empty otherwise.
  virtual std::string error_text() const { return {}; }
  // True when the open port is served over the network: the board's USB
  // device, which only a local connection reaches, is then not beside it.
  virtual bool is_remote() const { return false; }
};

}  // namespace phylab
