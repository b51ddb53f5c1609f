#include "util/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "util/data_folder.h"
#include "util/output_paths.h"

namespace phylab {

namespace fs = std::filesystem;

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

// A name beside `target` that nobody else uses: a hidden file with the
// process id and a counter, created exclusively (O_EXCL) so an existing file
// or link is never opened.  -1 with errno set when no such file could be made.
int create_temporary(const fs::path& target, mode_t mode, fs::path& temporary) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = target.parent_path() / ("." + target.filename().string() + ".tmp-" + std::to_string(::getpid()) +
                                        "-" + std::to_string(counter++));
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  errno = EEXIST;
  return -1;
}

// Makes the rename itself last: without this a crash right after it may
// bring back the old name's entry.  A folder that cannot be flushed is no
// reason to call a written file lost.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Writes a device or pipe in place.  O_NONBLOCK on the open: a pipe nobody
// reads refuses at once instead of hanging the program.
std::string write_in_place(const fs::path& target, std::string_view text) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return "cannot write " + target.string() + ": " + system_error_text(errno);
  ::fcntl(fd, F_SETFL, 0);
  std::string why;
  const bool written = write_all(fd, text, why);
  if (::close(fd) != 0 && written) why = system_error_text(errno);
  if (!why.empty()) return "cannot write " + target.string() + ": " + why;
  return {};
}

std::string replace_file(fs::path target, std::string_view text, bool private_file) {
  if (target.empty()) return "no file name given";
  if (!target.has_parent_path()) target = fs::path(".") / target;
  struct stat st {};
  bool exists = ::lstat(target.c_str(), &st) == 0;
  if (!exists && errno != ENOENT) return "cannot write " + target.string() + ": " + system_error_text(errno);
  if (exists && S_ISLNK(st.st_mode)) {
    if (private_file) return target.string() + " is a symbolic link; remove it and run again";
    std::string why;
    target = follow_symbolic_links(target, why);
    if (target.empty()) return why;
    exists = ::lstat(target.c_str(), &st) == 0;
  }
  mode_t mode = private_file ? 0600 : 0666;
  if (exists) {
    if (S_ISDIR(st.st_mode)) return target.string() + " is a directory";
    if (!S_ISREG(st.st_mode)) {
      if (private_file) return target.string() + " is not a regular file; remove it and run again";
      return write_in_place(target, text);
    }
    if (!private_file) mode = st.st_mode & 07777;
    // The rename would replace it although it may not be written (even by
    // root, who may write anything, a file without a write bit is kept).
    if (is_read_only_file(target)) return "cannot write " + target.string() + ": the file is read-only; it is kept";
  }

  fs::path temporary;
  const int fd = create_temporary(target, private_file ? 0600 : 0666, temporary);
  if (fd < 0) {
    return "cannot write " + target.string() + ": cannot create a file in its folder (" +
           system_error_text(errno) + ")";
  }
  // The umask applies to a new file only; an existing file keeps its mode.
  if (exists && !private_file) ::fchmod(fd, mode);
  std::string why;
  bool ok = write_all(fd, text, why);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
    why = system_error_text(errno);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = system_error_text(errno);
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    why = system_error_text(errno);
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return "cannot write " + target.string() + ": " + why + (exists ? "; the old file is kept" : "");
  }
  sync_folder(target.parent_path());
  return {};
}

}  // namespace

std::string write_file_atomically(const fs::path& target, std::string_view text) {
  return replace_file(target, text, false);
}

std::string write_private_file_atomically(const fs::path& folder, const std::string& name, std::string_view text) {
  if (std::string why = ensure_private_folder(folder); !why.empty()) return why;
  if (name.empty() || name.find('/') != std::string::npos) return "'" + name + "' is not a file name";
  return replace_file(folder / name, text, true);
}

}  // namespace phylab
