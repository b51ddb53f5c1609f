// The serial-port seam over POSIX termios: a terminal device opened
// exclusively, raw 8-bit line, reads and writes bounded by their timeouts
// with as few system calls as the exchange allows.
#pragma once

#include <sys/types.h>

#include <string>

#include "link/serial_device.h"

namespace phylab {

class PosixSerialDevice final : public SerialDevice {
 public:
  PosixSerialDevice() = default;
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // `path` may end in the one ":" of the device-name convention; it is
  // stripped before the device is opened.  The path must name an existing
  // terminal that no other user holds, and not the master side of a
  // pseudo-terminal (/dev/ptmx makes a new one at each open, so the second
  // descriptor would be another terminal: EINVAL).
  bool open(const std::string& path) override;
  bool is_open() const override { return fd_ >= 0; }
  bool set_timeouts(const CommTimeouts& timeouts) override;
  bool apply_line_settings(const LineSettings& settings) override;
  long write(const uint8_t* data, size_t size) override;
  long read(uint8_t* buffer, size_t capacity, size_t expected) override;
  void discard_input() override;
  // Waits until the driver's output queue is empty (TIOCOUTQ), at most
  // kDrainLimitMs; a signal ends the wait (EINTR), as does the limit
  // (ETIMEDOUT): a line held by flow control or nobody reading never holds
  // the program.
  bool flush() override;
  static constexpr int kDrainLimitMs = 2000;
  bool close() override;
  int last_error() const override { return last_error_; }
  // Sets the driver's low-latency flag (TIOCSSERIAL, ASYNC_LOW_LATENCY); the
  // FTDI driver then runs its latency timer at 1 ms.
  LowLatency request_low_latency() override;
  std::string latency_timer_file() const override;
  std::string identity() const override { return identity_; }

 private:
  bool fail(int error);
  long fail_io(int error);

  bool set_read_vtime(int deciseconds);

  int fd_ = -1;       // non-blocking: writes, waits, flushes, settings
  int read_fd_ = -1;  // blocking: reads that the driver times (VTIME)
  int read_vtime_ = -1;
  dev_t device_number_ = 0;
  std::string identity_;
  CommTimeouts timeouts_{};
  int last_error_ = 0;
};

}  // namespace phylab
