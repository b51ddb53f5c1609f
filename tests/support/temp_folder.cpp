/*
 * Makes a folder named from the process id and a per-process counter under the temp folder, and
 * removes it with its contents on destruction. Files are written and read in binary mode.
 */
#include "temp_folder.h"

#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>

namespace phylab::testing {

TempFolder::TempFolder() {
  static std::atomic<int> serial{0};
  path_ = std::filesystem::temp_directory_path() /
          ("phylab-test-" + std::to_string(::getpid()) + "-folder-" + std::to_string(serial++));
  std::error_code ec;
  // Clears anything an earlier process with the same id left behind. The throwing
  // create_directories then raises if the folder cannot be made.
  std::filesystem::remove_all(path_, ec);
  std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempFolder::write(const std::string& file, const std::string& bytes) const {
  const std::string path = name(file);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  return path;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  // A file that cannot be opened gives an empty string.
  text << in.rdbuf();
  return text.str();
}

}  // namespace phylab::testing
