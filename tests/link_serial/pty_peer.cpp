#include "pty_peer.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <climits>

namespace phylab::test {

Pty::Pty() {
  char name[PATH_MAX] = {};
  // On failure both descriptors are -1 and the path stays empty.
  if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
    master_ = slave_ = -1;
    return;
  }
  path_ = name;
}

Pty::~Pty() {
  close_master();
  if (slave_ >= 0) ::close(slave_);
}

void Pty::close_master() {
  if (master_ >= 0) ::close(master_);
  master_ = -1;
}

void Pty::send(const Bytes& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
    // An error or zero-byte write ends the send quietly, leaving the rest unsent.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int Pty::queued_input() const {
  int n = 0;
  // FIONREAD on the slave counts bytes sent from the master and not yet read; -1 means the ioctl
  // failed.
  return ioctl(slave_, FIONREAD, &n) == 0 ? n : -1;
}

bool Pty::wait_queued_input(int n) const {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (queued_input() < n) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

BoardPeer::BoardPeer(Pty& pty) : pty_(pty) {
  if (pipe(stop_) != 0) stop_[0] = stop_[1] = -1;
  thread_ = std::thread([this] { run(); });
}

BoardPeer::~BoardPeer() {
  if (stop_[1] >= 0) {
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(stop_[1], &c, 1);
  }
  thread_.join();
  for (int fd : stop_) {
    if (fd >= 0) ::close(fd);
  }
}

void BoardPeer::answer(std::vector<Bytes> chunks, std::chrono::milliseconds gap) {
  std::lock_guard lock(mutex_);
  answers_.push_back({std::move(chunks), gap});
}

std::vector<Bytes> BoardPeer::frames(size_t n) {
  std::unique_lock lock(mutex_);
  // After five seconds this returns what has arrived, even fewer than n frames.
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return frames_.size() >= n; });
  return frames_;
}

bool BoardPeer::read_exact(uint8_t* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    pollfd p[2] = {{pty_.master(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    if (poll(p, 2, -1) < 0) return false;
    // A stop signal ends the read even when data is waiting on the master.
    if (p[1].revents != 0) return false;
    const ssize_t r = ::read(pty_.master(), out + got, n - got);
    if (r <= 0) return false;
    got += static_cast<size_t>(r);
  }
  return true;
}

void BoardPeer::run() {
  for (;;) {
    Bytes frame(kFrameHeaderSize);
    if (!read_exact(frame.data(), frame.size())) return;
    const bool is_write = frame[0] == kFrameWrite;
    if (is_write) {
      // Bytes 5 to 8 are a big-endian length: 00 00 00 04 means four payload bytes follow the
      // header.
      const size_t length = (size_t{frame[5]} << 24) | (size_t{frame[6]} << 16) | (size_t{frame[7]} << 8) | frame[8];
      frame.resize(kFrameHeaderSize + length);
      if (!read_exact(frame.data() + kFrameHeaderSize, length)) return;
    }
    Answer answer;
    {
      std::lock_guard lock(mutex_);
      frames_.push_back(frame);
      // Write frames never take an answer, and a read frame finding none queued gets no reply.
      if (!is_write && !answers_.empty()) {
        answer = std::move(answers_.front());
        answers_.pop_front();
      }
    }
    changed_.notify_all();
    // Chunks go out after the lock is released, so answer() and frames() aren't blocked during the
    // gaps.
    for (size_t i = 0; i < answer.chunks.size(); ++i) {
      if (i > 0) std::this_thread::sleep_for(answer.gap);
      pty_.send(answer.chunks[i]);
    }
  }
}

}  // namespace phylab::test
