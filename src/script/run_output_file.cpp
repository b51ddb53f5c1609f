#include "script/run_output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace phylab {

bool RunOutputFile::open(const std::string& path, bool append) {
  if (is_open_on(path)) {
    if (append) return true;
    batch_.attach(fd_);  // what it held belonged to the text being emptied
    if (::ftruncate(fd_, 0) == 0) return true;
    why_ = std::strerror(errno);
    return false;
  }
  close();
  if (path.empty()) {
    why_ = "no file name";
    return false;
  }
  // Without waiting: a FIFO nobody reads yet would hold the open (and the
  // program, deaf to Ctrl-C) until a reader came.  The writes then block as
  // usual.
  const int fd =
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK | (append ? 0 : O_TRUNC), 0666);
  if (fd < 0) {
    why_ = errno == ENXIO ? "it is a FIFO (named pipe) that no program reads; start its reader first"
                          : std::strerror(errno);
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  fd_ = fd;
  path_ = path;
  batch_.attach(fd_);
  return true;
}

bool RunOutputFile::write_line(const std::string& text) {
  if (fd_ < 0) {
    why_ = "the file is not open";
    return false;
  }
  if (text.empty()) return true;
  line_.assign(text);
  line_ += "\r\n";
  if (batch_.add(line_)) return true;
  why_ = batch_.why().empty() ? "the file took no more" : batch_.why();
  return false;
}

bool RunOutputFile::flush() {
  if (fd_ < 0 || batch_.empty() || batch_.flush()) return true;
  why_ = batch_.why();
  return false;
}

bool RunOutputFile::close() {
  if (fd_ < 0) return true;
  const bool written = flush();
  ::close(fd_);
  fd_ = -1;
  path_.clear();
  batch_.attach(-1);
  return written;
}

}  // namespace phylab
