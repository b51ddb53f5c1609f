/*
 * Mounts a size-limited tmpfs at a folder named per process and per instance, and records why when
 * that fails. The destructor unmounts the tmpfs and removes the folder. fill() and
 * make_read_only() act on the mounted folder.
 */
#include "small_tmpfs.h"

#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace phylab::testing {

SmallTmpfs::SmallTmpfs(size_t bytes) {
  // The process id together with this counter gives each instance its own folder, within one run
  // and across runs side by side.
  static std::atomic<int> serial{0};
  path_ = std::filesystem::temp_directory_path() /
          ("phylab-test-" + std::to_string(::getpid()) + "-tmpfs-" + std::to_string(serial++));
  std::error_code ec;
  std::filesystem::create_directories(path_, ec);
  if (ec) {
    why_ = "cannot create " + path_.string() + ": " + ec.message();
    return;
  }
  const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
  if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
    why_ = std::string("mount refused: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
}

SmallTmpfs::~SmallTmpfs() {
  // MNT_DETACH unmounts even while a file inside is still open, so remove_all then works on the
  // plain folder beneath.
  if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void SmallTmpfs::fill() {
  std::ofstream out(path_ / "filler", std::ios::binary);
  const std::vector<char> block(4096, 'x');
  // Writes 4096-byte blocks until one fails, leaving the file holding what fitted.
  while (out.write(block.data(), static_cast<std::streamsize>(block.size()))) {
  }
}

bool SmallTmpfs::make_read_only() {
  return ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

}  // namespace phylab::testing
