// A pseudo-terminal whose slave side plays the board's serial device, and a
// small board on the master side that reads frames and answers as told.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "link/board_frame.h"

namespace phylab::test {

class Pty {
 public:
  Pty();
  ~Pty();
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  bool ok() const { return master_ >= 0; }
  const std::string& path() const { return path_; }
  int master() const { return master_; }
  // Our own descriptor of the slave; it keeps the terminal alive while the
  // link closes and reopens it, and shows its input queue.
  int slave() const { return slave_; }
  void close_master();
  // Writes bytes as the board would send them.
  void send(const Bytes& bytes);
  // Bytes waiting in the slave's input queue.
  int queued_input() const;
  // Waits (bounded) until at least `n` bytes wait in the slave's input queue.
  bool wait_queued_input(int n) const;

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string path_;
};

// Reads board frames from the master side.  Every read frame takes the next
// queued answer: a list of chunks written one after another with `gap` between
// them (no chunks: no reply).  Write frames get no answer, as on the board.
class BoardPeer {
 public:
  explicit BoardPeer(Pty& pty);
  ~BoardPeer();
  BoardPeer(const BoardPeer&) = delete;
  BoardPeer& operator=(const BoardPeer&) = delete;

  void answer(std::vector<Bytes> chunks, std::chrono::milliseconds gap = std::chrono::milliseconds(0));
  // Waits (bounded) until `n` frames have arrived; returns all of them.
  std::vector<Bytes> frames(size_t n);

 private:
  struct Answer {
    std::vector<Bytes> chunks;
    std::chrono::milliseconds gap;
  };
  bool read_exact(uint8_t* out, size_t n);
  void run();

  Pty& pty_;
  int stop_[2] = {-1, -1};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Answer> answers_;
  std::vector<Bytes> frames_;
  std::thread thread_;
};

}  // namespace phylab::test
