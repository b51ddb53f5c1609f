/*
 * The file is opened for each line in binary mode, so the CR LF goes out exactly as given, and a
 * failed fclose counts as a failed write.
 */
#include "script/output_line.h"

#include <cstdio>

namespace phylab {

bool write_output_line(const std::string& text, const std::string& path, bool append) {
  if (path.empty()) return false;
  std::FILE* f = std::fopen(path.c_str(), append ? "ab" : "wb");
  if (!f) return false;
  bool ok = true;
  if (!text.empty()) {
    ok = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fwrite("\r\n", 1, 2, f) == 2;
  }
  return std::fclose(f) == 0 && ok;
}

}  // namespace phylab
