// Result lines bound for a file descriptor (standard output, the run's output
// file), written in batches.  A terminal gets every line at once: someone
// watches it.  Anywhere else lines are held and go out together when the
// batch ends: when the owner flushes (before the program waits, at the end of
// a run or a typed line, on Ctrl-C, at exit), when the batch reaches
// kBatchBytes, or when a line is added after the first held one has waited
// kBatchAge.  A write the system refuses (a full disk) keeps what it did not
// take for the next flush, so nothing held is dropped in silence.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace phylab {

class LineBatch {
 public:
  static constexpr size_t kBatchBytes = 32 * 1024;
  static constexpr std::chrono::milliseconds kBatchAge{100};
  // Bytes kept for a later attempt after refused writes; beyond this the
  // newest text is dropped (and counted).
  static constexpr size_t kHeldLimit = 1 << 20;

  LineBatch() = default;
  // A terminal (isatty) gets each line at once unless `batch_terminal`.
  explicit LineBatch(int fd, bool batch_terminal = false) { attach(fd, batch_terminal); }
  LineBatch(const LineBatch&) = delete;
  LineBatch& operator=(const LineBatch&) = delete;

  // Where the text goes from now on; text held for the last descriptor is
  // dropped, so flush first.
  void attach(int fd, bool batch_terminal = false);
  // Adds text as it is (the caller ends its lines).  False when a write made
  // now was refused; why() says why.
  bool add(std::string_view text);
  // Writes everything held.  False when the system refused part of it (what
  // it did not take stays held).
  bool flush();

  bool empty() const { return held_.empty(); }
  bool at_once() const { return at_once_; }
  const std::string& why() const { return why_; }
  // Bytes dropped because kHeldLimit was reached.
  uint64_t dropped_bytes() const { return dropped_; }

 private:
  int fd_ = -1;
  bool at_once_ = false;
  std::string held_;
  std::chrono::steady_clock::time_point first_held_{};
  std::string why_;
  uint64_t dropped_ = 0;
};

}  // namespace phylab
