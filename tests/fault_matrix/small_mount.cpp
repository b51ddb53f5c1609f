/*
 * Creates the folder and mounts a 64 KiB tmpfs on it, then makes the optional subfolder. It then
 * either remounts the tmpfs read-only or fills it with a file written in 4096-byte blocks until a
 * write fails. Refusals go into why_not_. mounted_ is already true if only the read-only remount
 * fails.
 */
#include "small_mount.h"

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace phylab::testing {

SmallMount::SmallMount(const std::filesystem::path& where, State state, const std::string& subfolder) : where_(where) {
  std::filesystem::create_directories(where_);
  if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
    why_not_ = std::string("mounting a tmpfs is not permitted here: ") + std::strerror(errno);
    return;
  }
  mounted_ = true;
  if (!subfolder.empty()) std::filesystem::create_directories(where_ / subfolder);
  if (state == State::read_only) {
    if (::mount("tmpfs", where_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) != 0)
      why_not_ = std::string("remounting read-only failed: ") + std::strerror(errno);
  } else {
    // Fill every byte: the folders stay, nothing more fits.
    std::ofstream fill(where_ / "fill", std::ios::binary);
    const std::string block(4096, 'x');
    // 64 blocks of 4096 bytes equal the mount's size, so a write fails by then and ends the loop.
    for (int i = 0; i < 64 && fill.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    }
  }
}

SmallMount::~SmallMount() {
  // MNT_DETACH detaches the mount even while files on it are still open.
  if (mounted_) ::umount2(where_.c_str(), MNT_DETACH);
}

}  // namespace phylab::testing
