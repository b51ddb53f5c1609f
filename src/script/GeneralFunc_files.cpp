/*
 * Writes one CRLF-terminated line to a file, and picks the data folder from XDG_DATA_HOME, then
 * HOME, then the temp directory.
 */
#include "script/GeneralFunc_files.h"

#include <cstdio>
#include <cstdlib>

namespace phylab {

bool write_output_line(const std::string& text, const std::string& path, bool append) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!f) return false;
  bool ok = true;
  if (!text.empty()) {
    // Empty text writes nothing and no line break, so with append false the file is just
    // truncated.
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fwrite("\r\n", 1, 2, f) == 2;
  }
  return std::fclose(f) == 0 && ok;
}

std::filesystem::path default_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is ignored.
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "phylab";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "phylab";
  std::error_code ec;
  // If the temp directory cannot be found, ec is set and the result is the relative path "phylab".
  return std::filesystem::temp_directory_path(ec) / "phylab";
}

}  // namespace phylab
