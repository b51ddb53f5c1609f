/*
 * Finds, prepares and writes into the per-user data folder: phylab_data_folder only picks the
 * path, ensure_private_folder creates and checks it, open_private_file runs that check before
 * every open, and write_all pushes bytes to any descriptor. Failures come back as text that names
 * the path, empty meaning success; open_private_file also returns -1. Nothing here caches a
 * result, so each open checks the folder again.
 */
#include "util/data_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace phylab {

namespace fs = std::filesystem;

fs::path phylab_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored, and the lookup falls through to HOME.
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return fs::path(xdg) / "phylab";
  const char* home = std::getenv("HOME");
  if (home && *home) return fs::path(home) / ".local" / "share" / "phylab";
  // No home: the temp folder is shared by every user, so the name carries the
  // user id and ensure_private_folder refuses a folder somebody else made.
  std::error_code ec;
  fs::path temp = fs::temp_directory_path(ec);
  // The error_code form does not throw; on any error the folder falls back to /tmp.
  if (ec) temp = "/tmp";
  // For example, effective user id 1000 gives /tmp/phylab-1000.
  return temp / ("phylab-" + std::to_string(::geteuid()));
}

std::string ensure_private_folder(const fs::path& folder) {
  const std::string name = folder.string();
  std::error_code ec;
  // Errors making the parents are ignored here, because a missing parent makes the mkdir below
  // fail with its own reason.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  // EEXIST is accepted for a path of any kind. The lstat below does not follow links, so an
  // existing link, file or foreign folder is caught there.
  if (::mkdir(name.c_str(), 0700) != 0 && errno != EEXIST) {
    return "cannot create the folder " + name + ": " + std::strerror(errno);
  }
  struct stat st {};
  if (::lstat(name.c_str(), &st) != 0) return "cannot use the folder " + name + ": " + std::strerror(errno);
  if (S_ISLNK(st.st_mode)) return "the folder " + name + " is a symbolic link; remove it and run again";
  if (!S_ISDIR(st.st_mode)) return name + " is not a folder; remove it and run again";
  // The owner is checked against the effective user id, the same id that goes into the temp
  // folder's name.
  if (st.st_uid != ::geteuid()) {
    return "the folder " + name + " belongs to user id " + std::to_string(st.st_uid) + ", not to this user";
  }
  // Write bits for group or others are refused, not cleared. Only read and search bits are cleared
  // below, so mode 0755 becomes 0700 while 0775 is refused.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "the folder " + name + " may be written by other users; make it private (chmod 700) and run again";
  }
  if ((st.st_mode & 077) != 0 && ::chmod(name.c_str(), 0700) != 0) {
    return "cannot make the folder " + name + " private: " + std::strerror(errno);
  }
  return {};
}

int open_private_file(const fs::path& folder, const std::string& name, bool append, std::string& why) {
  why = ensure_private_folder(folder);
  if (!why.empty()) return -1;
  const std::string path = (folder / name).string();
  // O_NONBLOCK: a fifo planted under the name must not hang the open.
  const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | (append ? O_APPEND : 0);
  // With O_NOFOLLOW, a symbolic link as the last component fails with ELOOP, which the message
  // below reports as a link.
  const int fd = ::open(path.c_str(), flags, 0600);
  if (fd < 0) {
    why = errno == ELOOP ? path + " is a symbolic link; remove it and run again"
                         : "cannot open " + path + ": " + std::strerror(errno);
    return -1;
  }
  struct stat st {};
  // fstat looks at the file actually opened, not the name again, so a swap after the open cannot
  // slip past the regular-file check.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = path + " is not a regular file; remove it and run again";
    return -1;
  }
  ::fcntl(fd, F_SETFL, append ? O_APPEND : 0);
  // Emptying is done here instead of with O_TRUNC, so nothing is cut before the checks above pass.
  if (!append && ::ftruncate(fd, 0) != 0) {
    why = "cannot empty " + path + ": " + std::strerror(errno);
    ::close(fd);
    return -1;
  }
  return fd;
}

// An EINTR retries the same write. A zero-byte write counts as failure so the loop cannot spin
// forever. Empty `bytes` returns true without calling write.
bool write_all(int fd, std::string_view bytes, std::string& why) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      why = n < 0 ? std::strerror(errno) : "nothing was written";
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace phylab
