#include "util/whole_file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace phylab {

namespace {

std::string size_text(size_t bytes) {
  if (bytes >= (size_t{1} << 20) && bytes % (size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  if (bytes >= 1024 && bytes % 1024 == 0) return std::to_string(bytes >> 10) + " KiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

WholeFileText read_whole_file(const std::filesystem::path& file, std::string_view what, size_t max_bytes) {
  WholeFileText result;
  const std::string named = std::string(what) + " '" + file.string() + "'";
  // O_NONBLOCK: a pipe under the name must not hang the open; it is refused
  // below like every other file that is not a regular one.
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    result.error = "cannot read " + named + ": " + std::strerror(errno);
    return result;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    result.error = "cannot read " + named + ": " + std::strerror(errno);
  } else if (S_ISDIR(st.st_mode)) {
    result.error = named + " is a directory";
  } else if (!S_ISREG(st.st_mode)) {
    result.error = named + " is not a regular file";
  } else if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    result.error = named + " is larger than " + size_text(max_bytes);
  }
  if (!result.error.empty()) {
    ::close(fd);
    return result;
  }
  // The size may change while it is read: read at most one byte past the cap
  // to tell a file that grew from one that fits.
  std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
  size_t got = 0;
  while (true) {
    if (got == text.size()) {
      if (text.size() > max_bytes) break;
      text.resize(std::min(max_bytes + 1, text.size() * 2 + 4096));
    }
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      result.error = "cannot read " + named + ": " + std::strerror(errno);
      ::close(fd);
      return result;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got > max_bytes) {
    result.error = named + " is larger than " + size_text(max_bytes);
    return result;
  }
  text.resize(got);
  result.ok = true;
  result.text = std::move(text);
  return result;
}

}  // namespace phylab
