// The per-user folder for the files the program writes (loop file, chassis
// log): $XDG_DATA_HOME/phylab when that is an absolute path, else
// ~/.local/share/phylab.  The program's own folder is not writable once it
// is installed.
#pragma once

#include <filesystem>

namespace phylab {

std::filesystem::path phylab_data_folder();

}  // namespace phylab
