// A fresh folder of a test's own under the system's temp folder, removed
// again on destruction, and the byte-exact file helpers the tests use.
#pragma once

#include <filesystem>
#include <string>

namespace phylab::testing {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // The full path of `file` in the folder.
  std::string name(const std::string& file) const { return (path_ / file).string(); }
  // Writes the bytes as given (no line-end translation); returns the path.
  std::string write(const std::string& file, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

// The whole file, byte for byte; empty when it cannot be read.
std::string read_file(const std::filesystem::path& path);

}  // namespace phylab::testing
