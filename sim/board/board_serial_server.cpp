/*
 * Serves board frames on a pseudo-terminal. start opens the pair, a wake-up pipe and an optional
 * symbolic link, then runs a thread that polls the master, feeds bytes to the FrameParser and
 * answers each complete frame through the BoardModel. Read replies pass through ReplyFaults and,
 * when pacing or a latency timer applies, are held until the modelled line and adapter would
 * deliver them. stop pokes the pipe so the thread leaves any poll or wait, joins it, and only then
 * removes the link and closes the descriptors.
 */
#include "sim/board/board_serial_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace phylab::sim {

namespace {

int64_t now_ns() {
  using namespace std::chrono;
  return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string errno_text(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

bool set_cloexec(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC) == 0; }

// The slave as a serial port fresh from the driver would be for this board:
// raw bytes, no echo, no line editing, 460800 baud 8N1.
bool make_raw(int slave_fd) {
  termios tio{};
  if (::tcgetattr(slave_fd, &tio) != 0) return false;
  ::cfmakeraw(&tio);
  tio.c_cflag |= CLOCAL | CREAD;
  ::cfsetispeed(&tio, B460800);
  ::cfsetospeed(&tio, B460800);
  return ::tcsetattr(slave_fd, TCSANOW, &tio) == 0;
}

}  // namespace

int64_t wire_time_ns(size_t bytes, uint32_t baud) {
  // Ten bit times per byte: 8 bytes at 460800 baud take 80e9 / 460800, about 173611 ns.
  return static_cast<int64_t>(bytes) * 10 * 1'000'000'000 / static_cast<int64_t>(baud);
}

int64_t PacedLine::request_done(int64_t first_byte_ns, size_t request_bytes) {
  // A request cannot start crossing before the previous one has finished. With the line free at
  // 1000 ns and a first byte at 500 ns, 8 bytes finish at 1000 + 173611 ns.
  const int64_t start = first_byte_ns > line_free_ns_ ? first_byte_ns : line_free_ns_;
  line_free_ns_ = start + wire_time_ns(request_bytes, baud_);
  return line_free_ns_;
}

int64_t LatencyTimer::release(int64_t ready_ns, size_t bytes) {
  // Whole packets go at once; a short rest waits for the timer, and bytes
  // that arrive while earlier ones are held go out with them.
  if (timer_ns_ <= 0 || bytes % kPacketPayload == 0) return ready_ns;
  // Only a reply arriving after the pending flush starts a new timer. With a 16 ms timer, replies
  // ready at 0 and 5 ms both go at 16 ms, and one ready at 20 ms goes at 36 ms.
  if (flush_ns_ < ready_ns) flush_ns_ = ready_ns + timer_ns_;
  return flush_ns_;
}

BoardSerialServer::BoardSerialServer(BoardModel& board, SerialServerOptions options)
    : board_(board),
      link_path_(std::move(options.link_path)),
      pacing_(options.pacing),
      latency_timer_ms_(options.latency_timer_ms) {}

BoardSerialServer::~BoardSerialServer() { stop(); }

bool BoardSerialServer::running() const {
  std::lock_guard lock(state_mutex_);
  return thread_.joinable();
}

std::string BoardSerialServer::path() const {
  std::lock_guard lock(state_mutex_);
  if (device_path_.empty()) return {};
  return link_made_ ? link_path_ : device_path_;
}

std::string BoardSerialServer::device_path() const {
  std::lock_guard lock(state_mutex_);
  return device_path_;
}

bool BoardSerialServer::start(std::string* error) {
  std::lock_guard lock(state_mutex_);
  if (thread_.joinable()) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    close_fd(master_fd_);
    close_fd(slave_fd_);
    close_fd(wake_read_fd_);
    close_fd(wake_write_fd_);
    device_path_.clear();
    return false;
  };

  if (::openpty(&master_fd_, &slave_fd_, nullptr, nullptr, nullptr) != 0) {
    return fail(errno_text("cannot open a pseudo-terminal"));
  }
  char name[128] = {};
  if (::ttyname_r(slave_fd_, name, sizeof name) != 0) return fail(errno_text("cannot name the pseudo-terminal"));
  if (!make_raw(slave_fd_)) return fail(errno_text("cannot put the pseudo-terminal in raw mode"));
  // Close-on-exec keeps forked programs from inheriting these descriptors. A non-blocking master
  // lets write_all wait in poll, where a stop can reach it.
  if (!set_cloexec(master_fd_) || !set_cloexec(slave_fd_) ||
      ::fcntl(master_fd_, F_SETFL, ::fcntl(master_fd_, F_GETFL) | O_NONBLOCK) != 0) {
    return fail(errno_text("cannot set up the pseudo-terminal"));
  }
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(errno_text("cannot create a wake-up pipe"));
  wake_read_fd_ = wake[0];
  wake_write_fd_ = wake[1];
  device_path_ = name;
  if (!link_path_.empty()) {
    std::string why;
    if (!make_link(device_path_, &why)) return fail(why);
  }

  // Parse and timing state start fresh on each start, and the latency timer is read only here, so
  // set_latency_timer takes effect at the next start.
  parser_ = FrameParser{};
  line_ = PacedLine{};
  adapter_ = LatencyTimer{latency_timer_ms_.load()};
  stop_requested_ = false;
  thread_ = std::thread(&BoardSerialServer::run, this);
  return true;
}

void BoardSerialServer::stop() {
  std::lock_guard lock(state_mutex_);
  if (!thread_.joinable()) return;
  stop_requested_ = true;
  const char poke = 1;
  // Nothing ever reads this byte, so the pipe stays readable and every later poll in the thread
  // returns at once.
  [[maybe_unused]] ssize_t ignored = ::write(wake_write_fd_, &poke, 1);
  thread_.join();
  // This runs after the join, so the thread never touches closed descriptors. The link goes before
  // device_path_ is cleared because remove_link compares against it.
  remove_link();
  close_fd(master_fd_);
  close_fd(slave_fd_);
  close_fd(wake_read_fd_);
  close_fd(wake_write_fd_);
  device_path_.clear();
}

bool BoardSerialServer::make_link(const std::string& target, std::string* error) {
  struct stat st{};
  if (::lstat(link_path_.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
    *error = link_path_ + " exists and is not a symbolic link; not replacing it";
    return false;
  }
  // Made beside the final name and renamed over it, so the name never
  // points nowhere while the device is up.
  const std::string temp = link_path_ + ".new" + std::to_string(::getpid());
  ::unlink(temp.c_str());
  if (::symlink(target.c_str(), temp.c_str()) != 0 || ::rename(temp.c_str(), link_path_.c_str()) != 0) {
    *error = errno_text(("cannot make the link " + link_path_).c_str());
    ::unlink(temp.c_str());
    return false;
  }
  link_made_ = true;
  return true;
}

void BoardSerialServer::remove_link() {
  if (!link_made_) return;
  link_made_ = false;
  char target[256] = {};
  // readlink does not NUL-terminate, hence the string built from n bytes.
  const ssize_t n = ::readlink(link_path_.c_str(), target, sizeof target - 1);
  // Only our own link goes; someone may have put something else there.
  if (n > 0 && device_path_ == std::string(target, static_cast<size_t>(n))) ::unlink(link_path_.c_str());
}

void BoardSerialServer::run() {
  uint8_t buffer[4096];
  while (!stop_requested_) {
    pollfd fds[2] = {{master_fd_, POLLIN, 0}, {wake_read_fd_, POLLIN, 0}};
    // While a frame is half-received, the thread wakes every 25 ms so that a stale partial is
    // dropped soon after the 100 ms gap.
    const int timeout_ms = parser_.has_partial() ? kFrameGapMs / 4 : 200;
    const int ready = ::poll(fds, 2, timeout_ms);
    if (stop_requested_) break;
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0 && (fds[0].revents & POLLIN)) {
      const ssize_t n = ::read(master_fd_, buffer, sizeof buffer);
      if (n > 0) {
        const int64_t now = now_ns();
        // Done before feeding, so bytes arriving after a long quiet are not joined to the old
        // partial.
        forget_stale_partial(now);
        parser_.feed(buffer, static_cast<size_t>(n), now);
        serve_frames();
      }
    } else if (ready > 0 && (fds[0].revents & (POLLHUP | POLLERR))) {
      // Nothing to read but a hang-up reported: wait instead of spinning.
      pollfd wake{wake_read_fd_, POLLIN, 0};
      ::poll(&wake, 1, 20);
    }
    forget_stale_partial(now_ns());
  }
}

void BoardSerialServer::forget_stale_partial(int64_t now) {
  if (parser_.has_partial() && now - parser_.last_arrival_ns() > int64_t{kFrameGapMs} * 1'000'000) {
    parser_.discard_partial();
    dropped_ = parser_.dropped_bytes();
  }
}

void BoardSerialServer::serve_frames() {
  while (auto frame = parser_.next()) {
    dropped_ = parser_.dropped_bytes();
    // The board acts on the frame before any pacing delay. When paced, a write frame also advances
    // the line even though it gets no reply.
    Bytes reply = board_.execute(*frame, FrameSource::serial);
    const bool paced = pacing_.load();
    const int64_t request_done = paced ? line_.request_done(frame->start_ns, frame->wire_size()) : 0;
    if (frame->is_read()) {
      reply = faults_.apply(std::move(reply));
      // A fault that empties the reply sends nothing, yet the frame still counts as served.
      if (!reply.empty()) {
        // The reply is at the adapter once it has crossed the line (at once
        // when the line is not paced), and at the program when the adapter
        // lets it go.
        const int64_t at_adapter = paced ? line_.reply_done(request_done, reply.size()) : frame->start_ns;
        const int64_t due = adapter_.release(at_adapter, reply.size());
        // An unpaced reply with no adapter delay goes out at once. A stop during the wait, or a
        // failed write, returns before this frame is counted.
        if ((paced || due != at_adapter) && !wait_until(due)) return;
        if (!write_all(reply)) return;
      }
    }
    ++served_;
  }
}

bool BoardSerialServer::wait_until(int64_t due_ns) {
  for (;;) {
    if (stop_requested_) return false;
    const int64_t left = due_ns - now_ns();
    if (left <= 0) return true;
    pollfd wake{wake_read_fd_, POLLIN, 0};
    // The loop recomputes the remaining time after any early wake.
    const timespec ts{static_cast<time_t>(left / 1'000'000'000), static_cast<long>(left % 1'000'000'000)};
    ::ppoll(&wake, 1, &ts, nullptr);
  }
}

bool BoardSerialServer::write_all(const Bytes& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::write(master_fd_, bytes.data() + sent, bytes.size() - sent);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    // The program is not reading and the line's buffer is full: wait for
    // room, but stay ready to stop.
    pollfd fds[2] = {{master_fd_, POLLOUT, 0}, {wake_read_fd_, POLLIN, 0}};
    ::poll(fds, 2, 200);
    if (stop_requested_) return false;
  }
  return true;
}

}  // namespace phylab::sim
