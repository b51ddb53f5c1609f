/*
 * Holds text for one descriptor in a string and writes it out with write(2); add decides whether
 * the batch ends now, flush writes it and keeps whatever the system did not take.
 */
#include "script/line_batch.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phylab {

void LineBatch::attach(int fd, bool batch_terminal) {
  fd_ = fd;
  at_once_ = fd >= 0 && !batch_terminal && ::isatty(fd) == 1;
  held_.clear();
}

bool LineBatch::add(std::string_view text) {
  if (text.empty()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (held_.empty()) first_held_ = now;
  if (held_.size() + text.size() > kHeldLimit) {
    // Only after refused writes: a batch is written long before this.
    dropped_ += text.size();
    return false;
  }
  held_.append(text);
  if (at_once_ || held_.size() >= kBatchBytes || now - first_held_ >= kBatchAge) return flush();
  return true;
}

bool LineBatch::flush() {
  size_t done = 0;
  bool ok = true;
  while (done < held_.size()) {
    const ssize_t n = ::write(fd_, held_.data() + done, held_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why_ = n < 0 ? std::strerror(errno) : "nothing was written";
      ok = false;
      break;
    }
    done += static_cast<size_t>(n);
  }
  held_.erase(0, done);
  // The age of what stays is counted from this refused flush, so adds within kBatchAge only hold
  // text instead of retrying at once.
  if (!held_.empty()) first_held_ = std::chrono::steady_clock::now();
  return ok;
}

}  // namespace phylab
