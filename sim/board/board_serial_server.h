// The board frame served on a pseudo-terminal: the program opens the slave
// side as its COM port, a thread answers on the master side.
//
// The server keeps a slave descriptor of its own open, so the line does not
// hang up between the program's opens, and puts the slave in raw mode before
// its path is handed out.  An unfinished frame is forgotten after the line
// has been quiet for kFrameGapMs, as the FPGA's receiver resets.
//
// The device can be made to go away (close_port: the master is closed, the
// program's descriptor sees a hang-up and the path disappears) and come back
// (reopen_port: a new pseudo-terminal, usually at a new /dev/pts path).  A
// program that must find it again after a reopen is given `link_path`: the
// server keeps a symbolic link there that always points at the current slave.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "sim/board/board_model.h"
#include "sim/board/reply_faults.h"

namespace phylab::sim {

inline constexpr uint32_t kBoardBaud = 460800;
inline constexpr int kFrameGapMs = 100;

// Wire time on an 8N1 line: ten bit times per byte.
int64_t wire_time_ns(size_t bytes, uint32_t baud = kBoardBaud);

// Timing of the PC-to-board direction of a paced line.  A request starts
// crossing when its first byte reaches the board, but not before the
// previous request has finished crossing; the reply is complete at the PC
// once the request and the reply bytes have both crossed.
class PacedLine {
 public:
  explicit PacedLine(uint32_t baud = kBoardBaud) : baud_(baud) {}
  // When the request's last byte is through; advances the line.
  int64_t request_done(int64_t first_byte_ns, size_t request_bytes);
  int64_t reply_done(int64_t request_done_ns, size_t reply_bytes) const {
    return request_done_ns + wire_time_ns(reply_bytes, baud_);
  }

 private:
  uint32_t baud_;
  int64_t line_free_ns_ = 0;
};

// A USB-serial adapter's receive side: bytes from the board wait in its
// buffer until the buffer holds a full USB packet's worth or its latency
// timer runs out.  Board replies are short, so each one waits the timer,
// and replies that reach the adapter while it holds bytes go out with them.
class LatencyTimer {
 public:
  static constexpr size_t kPacketPayload = 62;  // data bytes in one 64-byte USB packet
  explicit LatencyTimer(int timer_ms = 0) : timer_ns_(int64_t{timer_ms} * 1'000'000) {}
  // When a reply of `bytes` that reached the adapter at `ready_ns` goes on
  // to the program.
  int64_t release(int64_t ready_ns, size_t bytes);

 private:
  int64_t timer_ns_;
  int64_t flush_ns_ = -1;  // when the bytes held last go out
};

struct SerialServerOptions {
  bool pacing = false;    // replies no faster than the real 460800-baud line
  std::string link_path;  // optional stable name for the slave (a symlink)
  int latency_timer_ms = 0;  // a USB-serial adapter's latency timer (0: none)
};

class BoardSerialServer {
 public:
  BoardSerialServer(BoardModel& board, SerialServerOptions options);
  ~BoardSerialServer();
  BoardSerialServer(const BoardSerialServer&) = delete;
  BoardSerialServer& operator=(const BoardSerialServer&) = delete;

  // Opens the pseudo-terminal and starts answering.  False with a reason
  // when it cannot; starting a running server does nothing.
  bool start(std::string* error);
  // Stops the thread and closes the device (the link goes with it).
  void stop();
  bool running() const;

  // Where the program opens the port: the link when one is kept, else the
  // slave's /dev/pts path.  Empty while stopped.
  std::string path() const;
  std::string device_path() const;

  ReplyFaults& faults() { return faults_; }
  void set_pacing(bool on) { pacing_ = on; }
  void set_latency_timer(int ms) { latency_timer_ms_ = ms; }

  // The device goes away / comes back.
  void close_port() { stop(); }
  bool reopen_port(std::string* error) { return start(error); }

  uint64_t dropped_bytes() const { return dropped_.load(); }
  // Frames handled to the end (executed and, for a read, answered).
  uint64_t frames_served() const { return served_.load(); }

 private:
  void run();
  void serve_frames();
  void forget_stale_partial(int64_t now_ns);
  bool wait_until(int64_t due_ns);
  bool write_all(const Bytes& bytes);
  bool make_link(const std::string& target, std::string* error);
  void remove_link();

  BoardModel& board_;
  const std::string link_path_;
  std::atomic<bool> pacing_;
  std::atomic<int> latency_timer_ms_;
  ReplyFaults faults_;

  mutable std::mutex state_mutex_;  // guards the fields below against path()/start()/stop()
  std::string device_path_;
  bool link_made_ = false;
  std::thread thread_;
  int master_fd_ = -1;
  int slave_fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::atomic<bool> stop_requested_{false};
  std::atomic<uint64_t> dropped_{0};
  std::atomic<uint64_t> served_{0};

  // Server thread only.
  FrameParser parser_;
  PacedLine line_;
  LatencyTimer adapter_;
};

}  // namespace phylab::sim
