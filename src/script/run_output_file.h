// The output file of a script run, opened once when the run starts and kept
// open to its end.  Every line goes out with one write of its own, so a crash
// or Ctrl-C loses nothing already reported, and a line the system refuses (a
// full disk, a read-only file) is known at once.
#pragma once

#include <string>

namespace phylab {

class RunOutputFile {
 public:
  RunOutputFile() = default;
  ~RunOutputFile() { close(); }
  RunOutputFile(const RunOutputFile&) = delete;
  RunOutputFile& operator=(const RunOutputFile&) = delete;

  // Opens `path` for appending (created when missing), emptied first unless
  // `append`.  When this very name is open already it is only emptied (if
  // asked).  False when the system refuses; why() says why.
  bool open(const std::string& path, bool append);
  bool is_open_on(const std::string& path) const { return fd_ >= 0 && path == path_; }
  // text + CR LF in one write; empty text writes nothing.
  bool write_line(const std::string& text);
  void close();

  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string why_;
  std::string line_;  // reused for each line
};

}  // namespace phylab
