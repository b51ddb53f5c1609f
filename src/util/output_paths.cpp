/*
 * Checks the paths a command will write before it runs. Each name is first resolved through its
 * symbolic links; check_writable then looks at what the resolved name is, and key_of turns it into
 * a FileKey so that two names can be compared as one file. check_output_files goes over the
 * outputs in order and stops at the first problem, comparing each output with every input and with
 * the outputs before it.
 */
#include "util/output_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

namespace phylab {

namespace fs = std::filesystem;

namespace {

// Which file a name means: the device and inode of one that exists, else the
// full name it would be created under.
struct FileKey {
  bool exists = false;
  dev_t device = 0;
  ino_t inode = 0;
  fs::path name;

  bool same_as(const FileKey& other) const {
    // Existing files match by device and inode, so hard links and differently spelled paths are
    // caught; an existing file never matches one that does not exist yet.
    if (exists && other.exists) return device == other.device && inode == other.inode;
    return !exists && !other.exists && name == other.name;
  }
};

std::optional<FileKey> key_of(const std::string& path) {
  std::string why;
  const fs::path resolved = follow_symbolic_links(path, why);
  // No key when the link chain cannot be followed; check_writable has already reported that.
  if (resolved.empty()) return std::nullopt;
  FileKey key;
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) {
    key.exists = true;
    key.device = st.st_dev;
    key.inode = st.st_ino;
  }
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists and keeps the rest as written; on
  // failure the lexically normal form is used.
  key.name = fs::weakly_canonical(fs::absolute(resolved, ec), ec);
  if (ec) key.name = resolved.lexically_normal();
  return key;
}

// Can `path` be written as a whole new file?  Empty when it can.
std::string check_writable(const NamedFile& file) {
  const std::string& path = file.path;
  const std::string head = file.option + ": cannot write '" + path + "': ";
  std::string why;
  const fs::path resolved = follow_symbolic_links(path, why);
  if (resolved.empty()) return head + why;
  // The name differs from the given path only when a link was followed, and the messages then
  // mention the target.
  const bool through_link = resolved != fs::path(path);
  const std::string via = through_link ? "it is a symbolic link to " + resolved.string() + ", and " : "";
  struct stat st {};
  if (::stat(resolved.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return head + via + "that is a folder";
    if (S_ISREG(st.st_mode) && is_read_only_file(resolved))
      return head + via + "the file is read-only (make it writable, or name another file)";
    // Also reached by a regular file that can be written; it will be replaced.
    return {};  // a device or a pipe is written in place
  }
  // errno still holds the failure of stat; an error other than "no such file", such as a folder on
  // the path that may not be searched, is reported as the system words it.
  if (errno != ENOENT) return head + std::strerror(errno);
  fs::path folder = resolved.parent_path();
  // A bare name such as "out.html" has no parent part, so the current folder is checked.
  if (folder.empty()) folder = ".";
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return head + via + "there is no folder " + folder.string();
  // Creating an entry needs both write and search permission on the folder.
  if (::access(folder.c_str(), W_OK | X_OK) != 0)
    return head + via + "the folder " + folder.string() + " may not be written";
  return {};
}

}  // namespace

fs::path follow_symbolic_links(fs::path name, std::string& why) {
  // After 40 links the chain is taken to be a loop.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A name that does not exist or is not a link ends the chain and is returned as it is.
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return name;
    std::error_code ec;
    const fs::path link = fs::read_symlink(name, ec);
    if (ec) {
      why = "cannot follow the symbolic link " + name.string() + ": " + ec.message();
      return {};
    }
    // A relative target is relative to the link's folder: link "/a/b" to "../c" gives "/a/../c".
    name = link.is_absolute() ? link : name.parent_path() / link;
  }
  why = name.string() + " is a loop of symbolic links";
  return {};
}

bool is_read_only_file(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  // Read-only when no write bit is set for anyone, or when access() refuses writing for this user.
  return (st.st_mode & 0222) == 0 || ::access(path.c_str(), W_OK) != 0;
}

std::string check_output_files(const std::vector<NamedFile>& outputs, const std::vector<NamedFile>& inputs) {
  std::vector<std::pair<const NamedFile*, FileKey>> seen;
  for (const NamedFile& output : outputs) {
    // Empty paths and "-" name no file and are skipped.
    if (output.path.empty() || output.path == "-") continue;
    if (std::string error = check_writable(output); !error.empty()) return error;
    const std::optional<FileKey> key = key_of(output.path);
    if (!key) continue;  // said by check_writable
    for (const NamedFile& input : inputs) {
      if (input.path.empty() || input.path == "-") continue;
      const std::optional<FileKey> input_key = key_of(input.path);
      if (input_key && key->same_as(*input_key))
        return output.option + " '" + output.path + "' is the file " + input.option + " reads ('" + input.path +
               "'); writing it would destroy it: name another file";
    }
    for (const auto& [other, other_key] : seen) {
      if (key->same_as(other_key))
        return other->option + " '" + other->path + "' and " + output.option + " '" + output.path +
               "' are the same file; one would overwrite the other: name two files";
    }
    // seen points into outputs, which outlives the loop, and holds only outputs that passed every
    // check.
    seen.emplace_back(&output, *key);
  }
  return {};
}

}  // namespace phylab
