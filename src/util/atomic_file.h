// Whole files written so that a reader finds either the old file or the new
// one, never a file cut off half way: the text goes to a temporary file in the
// same folder, is flushed to the disk (fsync) and then renamed over the old
// name.  A write that fails (a full disk, a folder that may not be written)
// removes the temporary file and leaves the old file as it was.
//
// The rename replaces the name itself, so a symbolic link planted under the
// name between the check and the rename is replaced, never written through.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace phylab {

// Makes `text` the whole content of `target`.  An existing file keeps its
// permission bits; a new one gets 0666 less the umask.  A symbolic link is
// followed to the file it names (as a shell's redirection would), and a name
// that leads to a device or a pipe (/dev/stdout, /dev/null) is written in
// place, since there is no file to replace.  A folder and a read-only file
// are refused.  Empty when written; otherwise why not, in words that name the
// file.
std::string write_file_atomically(const std::filesystem::path& target, std::string_view text);

// The same for file `name` in the private `folder` (see data_folder.h): the
// folder is made and checked first, the file gets mode 0600, and a symbolic
// link or anything but a regular file under the name is refused.
std::string write_private_file_atomically(const std::filesystem::path& folder, const std::string& name,
                                          std::string_view text);

}  // namespace phylab
