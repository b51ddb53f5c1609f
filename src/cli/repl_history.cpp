// The repl's history file in the per-user data folder.
#include "cli/cli_repl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "script/script_text.h"
#include "util/atomic_file.h"
#include "util/data_folder.h"

namespace phylab::cli {

// A history line must fit within kReplLineMax bytes and hold no control byte other than tab, with
// DEL (0x7F) counted as one. A kept line therefore never carries a newline or a CR that would
// split it in the file; "read" followed by ESC is refused.
bool fits_history(const std::string& line) {
  return line.size() <= kReplLineMax && std::none_of(line.begin(), line.end(), [](char ch) {
           const auto b = static_cast<unsigned char>(ch);
           return (b < 0x20 && b != '\t') || b == 0x7F;
         });
}

namespace {

// The most of the file that is read: its end.
constexpr size_t kHistoryReadMax = size_t{1} << 20;

// The history file's lines, oldest first, all of them (up to its last MiB).
bool read_history_lines(const std::filesystem::path& folder, std::vector<std::string>& lines, size_t& file_size,
                        std::string& why) {
  lines.clear();
  file_size = 0;
  const std::string path = (folder / kReplHistoryFileName).string();
  // O_NOFOLLOW makes a symbolic link fail with ELOOP. O_NONBLOCK keeps the open from waiting on a
  // FIFO, which fstat then rejects as not regular. A missing file counts as an empty history
  // rather than an error.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = errno == ELOOP ? path + " is a symbolic link; remove it" : "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = path + " is not a regular file; remove it";
    return false;
  }
  file_size = static_cast<size_t>(st.st_size);
  // Only the file's last MiB is read: a 1,500,000-byte file skips its first 451,424 bytes.
  const size_t skip = file_size > kHistoryReadMax ? file_size - kHistoryReadMax : 0;
  std::string text;
  text.resize(file_size - skip);
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(skip + got));
    // pread is retried when a signal interrupts it. End of file or an error stops the loop, and
    // the text is cut to the bytes that actually arrived.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  size_t at = 0;
  if (skip > 0) {  // the first line read may be the end of a longer one
    const size_t lf = text.find('\n');
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    // A trailing CR is dropped so that CRLF files read the same way; blank or unfit lines are left
    // out.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_blank(line) && fits_history(line)) lines.push_back(std::move(line));
    at = lf + 1;
  }
  return true;
}

}  // namespace

std::vector<std::string> load_repl_history(const std::filesystem::path& folder, std::string& why) {
  why.clear();
  std::vector<std::string> lines;
  size_t file_size = 0;
  if (!read_history_lines(folder, lines, file_size, why)) return {};
  // Only the newest kReplHistoryKept lines are returned.
  if (lines.size() > kReplHistoryKept)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReplHistoryKept));
  return lines;
}

std::string append_repl_history(const std::filesystem::path& folder, const std::string& line) {
  // A line that does not fit is not stored, and this is not an error: the empty return means
  // nothing went wrong.
  if (!fits_history(line)) return {};
  std::string why;
  const int fd = open_private_file(folder, kReplHistoryFileName, true, why);
  if (fd < 0) return why;
  const bool written = write_all(fd, line + "\n", why);
  ::close(fd);
  if (!written) return "cannot write " + (folder / kReplHistoryFileName).string() + ": " + why;

  // Cut back once it holds twice what is kept (or more than is read).
  std::vector<std::string> lines;
  size_t file_size = 0;
  if (!read_history_lines(folder, lines, file_size, why)) return why;
  // Most appends stop here. The file is rewritten only when it reaches twice the kept count of
  // lines or grows past the read limit; with a kept count of N it grows to 2N lines and is then
  // cut back to the newest N.
  if (lines.size() < 2 * kReplHistoryKept && file_size <= kHistoryReadMax) return {};
  if (lines.size() > kReplHistoryKept)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReplHistoryKept));
  std::string text;
  for (const std::string& kept : lines) text += kept + "\n";
  // The shortened history replaces the file whole, never half-written.
  return write_private_file_atomically(folder, kReplHistoryFileName, text);
}

}  // namespace phylab::cli
