#include "link/posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#ifdef __linux__
#include <linux/serial.h>
#endif

#include "link/tty_identity.h"

namespace phylab {

namespace {

using Clock = std::chrono::steady_clock;

struct BaudCode {
  uint32_t baud;
  speed_t code;
};

// The rates the terminal driver knows by constant; anything else is refused.
constexpr BaudCode kBaudCodes[] = {
    {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
    {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
    {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
#ifdef B57600
    {57600, B57600},
#endif
#ifdef B115200
    {115200, B115200},
#endif
#ifdef B230400
    {230400, B230400},
#endif
#ifdef B460800
    {460800, B460800},
#endif
#ifdef B500000
    {500000, B500000},
#endif
#ifdef B576000
    {576000, B576000},
#endif
#ifdef B921600
    {921600, B921600},
#endif
#ifdef B1000000
    {1000000, B1000000},
#endif
#ifdef B1152000
    {1152000, B1152000},
#endif
#ifdef B1500000
    {1500000, B1500000},
#endif
#ifdef B2000000
    {2000000, B2000000},
#endif
#ifdef B2500000
    {2500000, B2500000},
#endif
#ifdef B3000000
    {3000000, B3000000},
#endif
#ifdef B3500000
    {3500000, B3500000},
#endif
#ifdef B4000000
    {4000000, B4000000},
#endif
};

std::optional<speed_t> speed_code(uint32_t baud) {
  for (const BaudCode& b : kBaudCodes) {
    if (b.baud == baud) return b.code;
  }
  return std::nullopt;
}

// Microseconds left until `deadline`, or nothing when there is no deadline.
int64_t micros_left(Clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
}

// poll() timeout for a wait of `us` microseconds, rounded up so a
// sub-millisecond rest does not turn into a busy loop.
int poll_ms(int64_t us) { return static_cast<int>((us + 999) / 1000); }

// A second descriptor of the terminal for reads that block in the driver.
// Opened without waiting for a carrier, then made blocking.
int open_blocking_reader(const std::string& device) {
  const int fd = ::open(device.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  const int flags = fcntl(fd, F_GETFL);
  if (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

}  // namespace

PosixSerialDevice::~PosixSerialDevice() {
  if (fd_ >= 0) close();
}

bool PosixSerialDevice::fail(int error) {
  last_error_ = error;
  return false;
}

long PosixSerialDevice::fail_io(int error) {
  last_error_ = error;
  return -1;
}

bool PosixSerialDevice::open(const std::string& path) {
  if (fd_ >= 0) close();
  std::string device = path;
  if (!device.empty() && device.back() == ':') device.pop_back();
  if (device.empty()) return fail(ENOENT);

  const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return fail(errno);

  int error = 0;
  int read_fd = -1;
  unsigned pty_number = 0;
  if (!isatty(fd)) {
    error = ENOTTY;
  } else if (ioctl(fd, TIOCGPTN, &pty_number) == 0) {
    error = EINVAL;  // a pseudo-terminal's master: only its slave is a port
  } else if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    // The advisory lock keeps out other users even where the terminal's own
    // exclusive flag is ignored (a privileged process).
    error = (errno == EWOULDBLOCK) ? EBUSY : errno;
  } else if ((read_fd = open_blocking_reader(device)) < 0) {
    error = errno;
  } else if (ioctl(fd, TIOCEXCL) != 0) {
    error = errno;
  }
  struct stat st{};
  if (error == 0 && fstat(fd, &st) != 0) error = errno;
  if (error != 0) {
    if (read_fd >= 0) ::close(read_fd);
    ::close(fd);
    return fail(error);
  }
  fd_ = fd;
  read_fd_ = read_fd;
  read_vtime_ = -1;
  device_number_ = st.st_rdev;
  identity_ = tty_identity(st);
  return true;
}

LowLatency PosixSerialDevice::request_low_latency() {
  if (fd_ < 0) {
    fail(EBADF);
    return LowLatency::Refused;
  }
  if (is_pseudo_terminal(device_number_)) return LowLatency::NotApplicable;
#if defined(TIOCGSERIAL) && defined(ASYNC_LOW_LATENCY)
  serial_struct serial{};
  if (ioctl(fd_, TIOCGSERIAL, &serial) != 0) {
    fail(errno);
    return LowLatency::Refused;
  }
  if (serial.flags & ASYNC_LOW_LATENCY) return LowLatency::On;
  serial.flags |= ASYNC_LOW_LATENCY;
  if (ioctl(fd_, TIOCSSERIAL, &serial) != 0) {
    fail(errno);
    return LowLatency::Refused;
  }
  return LowLatency::On;
#else
  return LowLatency::NotApplicable;
#endif
}

std::string PosixSerialDevice::latency_timer_file() const {
  return fd_ >= 0 ? tty_latency_timer_file(device_number_) : std::string();
}

bool PosixSerialDevice::set_timeouts(const CommTimeouts& timeouts) {
  if (fd_ < 0) return fail(EBADF);
  timeouts_ = timeouts;
  return true;
}

bool PosixSerialDevice::apply_line_settings(const LineSettings& settings) {
  if (fd_ < 0) return fail(EBADF);
  const auto speed = speed_code(settings.baud);
  if (!speed) return fail(EINVAL);

  tcflag_t size = 0;
  switch (settings.data_bits) {
    case 5: size = CS5; break;
    case 6: size = CS6; break;
    case 7: size = CS7; break;
    case 8: size = CS8; break;
    default: return fail(EINVAL);
  }
  if (settings.stop_bits != 1 && settings.stop_bits != 2) return fail(EINVAL);

  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return fail(errno);
  cfmakeraw(&tio);
  tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
#ifdef CRTSCTS
  tio.c_cflag &= ~CRTSCTS;
#endif
#ifdef CMSPAR
  tio.c_cflag &= ~CMSPAR;
#endif
  tio.c_cflag |= CLOCAL | CREAD | size;
  if (settings.stop_bits == 2) tio.c_cflag |= CSTOPB;
  switch (settings.parity) {
    case Parity::None: break;
    case Parity::Odd: tio.c_cflag |= PARENB | PARODD; break;
    case Parity::Even: tio.c_cflag |= PARENB; break;
#ifdef CMSPAR
    case Parity::Mark: tio.c_cflag |= PARENB | PARODD | CMSPAR; break;
    case Parity::Space: tio.c_cflag |= PARENB | CMSPAR; break;
#else
    case Parity::Mark:
    case Parity::Space: return fail(EINVAL);
#endif
  }
  // A read returns what has arrived; how long the driver waits for the first
  // byte is set by the read (VTIME).
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = 0;
  if (cfsetispeed(&tio, *speed) != 0 || cfsetospeed(&tio, *speed) != 0) return fail(errno);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return fail(errno);
  read_vtime_ = 0;
  return true;
}

bool PosixSerialDevice::set_read_vtime(int deciseconds) {
  if (deciseconds == read_vtime_) return true;
  termios tio{};
  if (tcgetattr(fd_, &tio) != 0) return false;
  tio.c_cc[VMIN] = 0;
  tio.c_cc[VTIME] = static_cast<cc_t>(deciseconds);
  if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
  read_vtime_ = deciseconds;
  return true;
}

long PosixSerialDevice::write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return fail_io(EBADF);
  if (size == 0) return 0;

  const bool bounded = timeouts_.write_total_multiplier != 0 || timeouts_.write_total_constant != 0;
  const uint64_t total_ms = uint64_t{timeouts_.write_total_multiplier} * size + timeouts_.write_total_constant;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);

  // The driver's queue takes a frame at once, so write first and wait for
  // room only when the queue is full.
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::write(fd_, data + sent, size - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return fail_io(errno);

    int wait = -1;
    if (bounded) {
      const int64_t left = micros_left(deadline);
      if (left <= 0) break;  // timed out: report what went out
      wait = poll_ms(left);
    }
    pollfd p{fd_, POLLOUT, 0};
    const int r = poll(&p, 1, wait);
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_io(errno);
    }
    if (r == 0) continue;  // the deadline check above ends the write
    if (p.revents & POLLNVAL) return fail_io(EBADF);
    if (!(p.revents & POLLOUT)) return fail_io(EIO);
  }
  return static_cast<long>(sent);
}

long PosixSerialDevice::read(uint8_t* buffer, size_t capacity, size_t expected) {
  if (fd_ < 0) return fail_io(EBADF);
  if (capacity == 0) return 0;

  const bool bounded = timeouts_.read_total_multiplier != 0 || timeouts_.read_total_constant != 0;
  const uint64_t total_ms = uint64_t{timeouts_.read_total_multiplier} * capacity + timeouts_.read_total_constant;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  const auto interval = std::chrono::milliseconds(timeouts_.read_interval);
  Clock::time_point last_byte{};

  // Each driver read takes everything queued (up to the capacity), so the
  // read that completes the expected count also brings any extra bytes that
  // came with the reply.
  size_t got = 0;
  // The reply usually comes whole: one read that the driver ends at the first
  // bytes, or after the whole tenths of a second of the total that it can
  // time (VTIME).  The loop below waits out the rest, and the rest of a reply
  // that came in pieces.
  // Only on a raw line: a line still in canonical mode would wait for a line end.
  const uint64_t vtime = std::min<uint64_t>(total_ms / 100, 255);
  if (bounded && vtime > 0 && read_vtime_ >= 0 && set_read_vtime(static_cast<int>(vtime))) {
    const ssize_t n = ::read(read_fd_, buffer, capacity);
    if (n > 0) {
      got = static_cast<size_t>(n);
      last_byte = Clock::now();
    } else if (n < 0 && errno != EINTR && errno != EAGAIN) {
      return fail_io(errno);
    }
    // Nothing: a silent line, or a hang-up that the poll below reports.
  }
  while (got < capacity && (expected == 0 || got < expected)) {
    int64_t wait_us = -1;
    if (bounded) {
      wait_us = micros_left(deadline);
      if (wait_us <= 0) break;
    }
    if (got > 0 && timeouts_.read_interval != 0) {
      const int64_t quiet_us = micros_left(last_byte + interval);
      if (quiet_us <= 0) break;
      wait_us = (wait_us < 0) ? quiet_us : std::min(wait_us, quiet_us);
    }
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, wait_us < 0 ? -1 : poll_ms(wait_us));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_io(errno);
    }
    if (r == 0) continue;  // the checks above end the read
    if (p.revents & POLLNVAL) return fail_io(EBADF);
    const ssize_t n = ::read(fd_, buffer + got, capacity - got);
    if (n > 0) {
      got += static_cast<size_t>(n);
      last_byte = Clock::now();
      continue;
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
    // End of file or an error: the other side of the line is gone.
    return fail_io(n < 0 ? errno : EIO);
  }
  return static_cast<long>(got);
}

void PosixSerialDevice::discard_input() {
  if (fd_ < 0) {
    fail(EBADF);
    return;
  }
  if (tcflush(fd_, TCIFLUSH) != 0) fail(errno);
}

bool PosixSerialDevice::flush() {
  if (fd_ < 0) return fail(EBADF);
  // Not tcdrain(): it has no time limit, and the driver restarts it after a
  // signal.  The UART's own few bytes still go out after the queue is empty.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kDrainLimitMs);
  for (;;) {
    int queued = 0;
    if (ioctl(fd_, TIOCOUTQ, &queued) != 0) return fail(errno);
    if (queued <= 0) return true;
    if (Clock::now() >= deadline) return fail(ETIMEDOUT);
    if (poll(nullptr, 0, 2) < 0 && errno == EINTR) return fail(EINTR);
  }
}

bool PosixSerialDevice::close() {
  if (fd_ < 0) return fail(EBADF);
  // The exclusive flag belongs to the terminal, not to this descriptor: clear
  // it so the next open (ours after a reconnect, or another program's) works.
  ioctl(fd_, TIOCNXCL);
  const int fd = fd_;
  fd_ = -1;
  ::close(read_fd_);
  read_fd_ = -1;
  identity_.clear();
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  return true;
}

}  // namespace phylab
