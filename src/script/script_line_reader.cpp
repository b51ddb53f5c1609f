#include "script/script_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phylab {

namespace {
constexpr size_t kChunk = 64 * 1024;
}

ScriptFileLines::ScriptFileLines(const std::string& path) : buffer_(kChunk) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ScriptFileLines::~ScriptFileLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScriptFileLines::fill() {
  if (at_eof_ || fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_eof_ = true;
      failed_ = n < 0;
      return false;
    }
    pos_ = 0;
    end_ = static_cast<size_t>(n);
    return true;
  }
}

bool ScriptFileLines::next(std::string& line) {
  line.clear();
  cut_ = false;
  bool any = false;  // a character (or a CR) of this line was seen
  for (;;) {
    if (pos_ == end_ && !fill()) return any;
    if (skip_lf_) {
      skip_lf_ = false;
      if (buffer_[pos_] == '\n') {
        ++pos_;
        continue;
      }
    }
    const char* start = buffer_.data() + pos_;
    const size_t left = end_ - pos_;
    const void* cr = std::memchr(start, '\r', left);
    const size_t take = cr ? static_cast<size_t>(static_cast<const char*>(cr) - start) : left;
    const size_t room = kMaxScriptLineLength - line.size();
    if (take > room) cut_ = true;
    line.append(start, take > room ? room : take);
    pos_ += take;
    any = true;
    if (cr) {
      ++pos_;
      skip_lf_ = true;
      return true;
    }
  }
}

bool RecordedLines::next(std::string& line) {
  if (pos_ >= body_.size()) return false;
  const size_t cr = body_.find('\r', pos_);
  const size_t end = cr == std::string::npos ? body_.size() : cr;
  line.assign(body_, pos_, end - pos_);
  pos_ = end + 1;
  return true;
}

}  // namespace phylab
