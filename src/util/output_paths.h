// The files a command will write, checked before it runs, so that a wrong
// path costs nothing and loses nothing: an output that is an input of the
// same run or another of its outputs (the same file through another name or
// a symbolic link), a file that is read-only, a folder, and a name that
// cannot be created (no such folder, one that may not be written, a symbolic
// link that leads there) are refused with words that name the option.
//
// A symbolic link counts as the file it leads to, as the writer follows it
// (atomic_file.h).  "-" is standard output or input and is never checked.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace phylab {

// A file named on the command line, with the option that named it.
struct NamedFile {
  std::string option;  // "--html", "registers save"
  std::string path;
};

// Empty when every output can be written and none of them is an input or
// another output; else the first problem, naming the option(s) and path.
std::string check_output_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs = {});

// Follows a chain of symbolic links to the name they end at (which need
// not exist).  Empty with `why` set for a loop of links or a link that
// cannot be read.
std::filesystem::path follow_symbolic_links(std::filesystem::path name, std::string& why);

// A regular file that may not be written: read-only (no write bit, which
// holds also for root) or not writable by this user.
bool is_read_only_file(const std::filesystem::path& path);

}  // namespace phylab
