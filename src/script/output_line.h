// One line of text written to a file, for the results and logs the scripts
// write (module GeneralFunc).
#pragma once

#include <filesystem>
#include <string>

namespace phylab {

// Appends text + CR LF to the file (created when missing) or, with append
// false, writes it to a new or emptied file.  Empty text only creates or
// empties the file.  The file is opened and closed for this one line.
// False when the file could not be written (no such folder, no permission,
// empty name); callers that only log may ignore it.
bool write_output_line(const std::string& text, const std::string& path, bool append);

}  // namespace phylab
