// A tiny file system of a test's own (tmpfs, a few pages), to make a disk
// fill up or turn read-only under the program.  Mounting needs privileges:
// when the system refuses, mounted() is false and why() says so, and the test
// skips with that reason.
#pragma once

#include <filesystem>
#include <string>

namespace phylab::testing {

class SmallTmpfs {
 public:
  // Mounts a tmpfs of `bytes` at a fresh folder under the temp folder.
  explicit SmallTmpfs(size_t bytes);
  ~SmallTmpfs();
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::filesystem::path& path() const { return path_; }

  // Fills every free byte with one file, so the next write fails.
  void fill();
  // Remounts it read-only; false when the system refuses.
  bool make_read_only();

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_;
};

}  // namespace phylab::testing

// Skips the current test when no tmpfs could be mounted.
#define PHYLAB_REQUIRE_TMPFS(fs)                                       \
  if (!(fs).mounted()) GTEST_SKIP() << "no small tmpfs: " << (fs).why()
