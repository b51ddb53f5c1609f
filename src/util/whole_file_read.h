// Files the program reads whole (a register dump, the report's limits file)
// read with a cap on their size: a name that leads to /dev/zero, a folder or
// a pipe is refused with a message instead of filling the memory or hanging.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace phylab {

// Larger than any dump or limits file a person writes, small enough to hold.
inline constexpr size_t kWholeFileReadLimit = size_t{1} << 20;

struct WholeFileText {
  bool ok = false;
  std::string text;   // the file's bytes, as they are
  std::string error;  // when !ok: "the dump file 'x' is a directory"
};

// Reads `file` whole when it is a regular file of at most `max_bytes`.
// `what` names it in the error ("the dump file").
WholeFileText read_whole_file(const std::filesystem::path& file, std::string_view what,
                              size_t max_bytes = kWholeFileReadLimit);

}  // namespace phylab
