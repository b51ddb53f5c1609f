/*
 * Splits script text into lines. ScriptFileLines reads a file in 64 KiB chunks, ends lines at CR
 * (or at CR and LF when asked), and treats CR LF as one end even when the two fall in different
 * chunks. RecordedLines cuts a loop body held in memory at each CR.
 */
#include "script/script_line_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phylab {

namespace {
constexpr size_t kChunk = 64 * 1024;

// The first line end in [start, start + left): a CR, or with `lf_too` a CR or
// a LF; null when there is none.
const char* find_line_end(const char* start, size_t left, bool lf_too) {
  if (!lf_too) return static_cast<const char*>(std::memchr(start, '\r', left));
  for (const char* p = start; p != start + left; ++p)
    if (*p == '\r' || *p == '\n') return p;
  return nullptr;
}

}  // namespace

ScriptFileLines::ScriptFileLines(const std::string& path, bool lf_ends_line)
    : buffer_(kChunk), lf_ends_line_(lf_ends_line) {
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

ScriptFileLines::~ScriptFileLines() {
  if (fd_ >= 0) ::close(fd_);
}

bool ScriptFileLines::fill() {
  // A file that failed to open reads as empty, so next returns false at once.
  if (at_eof_ || fd_ < 0) return false;
  for (;;) {
    const ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      at_eof_ = true;
      // Only a read error marks the source failed; a read of zero bytes is the normal end.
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
    // At the end of the file, the last line is given only when something of it was seen, so a file
    // ending in CR yields no extra empty line.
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
    const char* end = find_line_end(start, left, lf_ends_line_);
    const size_t take = end ? static_cast<size_t>(end - start) : left;
    const size_t room = kMaxScriptLineLength - line.size();
    // Past the limit, the rest of the line is still consumed but dropped, so the next call starts
    // after this line's end.
    if (take > room) cut_ = true;
    line.append(start, take > room ? room : take);
    pos_ += take;
    any = true;
    if (end) {
      ++pos_;
      skip_lf_ = *end == '\r';  // CR LF is one end
      return true;
    }
  }
}

bool RecordedLines::next(std::string& line) {
  if (pos_ >= body_.size()) return false;
  const size_t cr = body_.find('\r', pos_);
  const size_t end = cr == std::string::npos ? body_.size() : cr;
  line.assign(body_, pos_, end - pos_);
  // A body "a\rb\r" gives a, then b; pos_ then reaches 4, the size, and reading ends. A last line
  // without CR is still given, and an empty line between two CRs comes back as "".
  pos_ = end + 1;
  return true;
}

}  // namespace phylab
