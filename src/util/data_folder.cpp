#include "util/data_folder.h"

#include <cstdlib>

namespace phylab {

std::filesystem::path phylab_data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && std::filesystem::path(xdg).is_absolute()) return std::filesystem::path(xdg) / "phylab";
  const char* home = std::getenv("HOME");
  if (home && *home) return std::filesystem::path(home) / ".local" / "share" / "phylab";
  std::error_code ec;
  return std::filesystem::temp_directory_path(ec) / "phylab";
}

}  // namespace phylab
