// The per-user folder for the files the program writes (loop file, chassis
// log): $XDG_DATA_HOME/phylab when that is an absolute path, else
// ~/.local/share/phylab, and without a home folder a private folder
// "phylab-<user id>" in the system's temp folder.  The program's own folder is
// not writable once it is installed.
//
// The folder is private: created with mode 0700, and used only when it is a
// real folder (not a symbolic link) owned by this user that no one else may
// write into.  Files in it are opened without following a symbolic link, so a
// link planted in its place is refused instead of written through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace phylab {

std::filesystem::path phylab_data_folder();

// Creates `folder` when missing (mode 0700; missing parents with the usual
// mode) and checks that it is private.  A folder of this user that others may
// only read is closed to them.  Empty when the folder can be used; otherwise
// why not, in words that name the folder.
std::string ensure_private_folder(const std::filesystem::path& folder);

// Opens `name` in the private `folder` for writing (mode 0600 when created),
// emptied or appended to, never through a symbolic link and only when it is a
// regular file.  The file descriptor, or -1 with `why` saying what went wrong.
int open_private_file(const std::filesystem::path& folder, const std::string& name, bool append, std::string& why);

// Writes all of `bytes` to `fd`, going on after short writes.  False with
// `why` set when the system refused (a full disk, an I/O error).
bool write_all(int fd, std::string_view bytes, std::string& why);

}  // namespace phylab
