// The output file of a script run, opened once when the run starts and kept
// open to its end.  Its lines are written in batches (a LineBatch): the
// engine ends a batch before every wait, at the end of the run and on Stop,
// so a bench that stops answering or Ctrl-C loses nothing already reported.
// A batch the system refuses (a full disk, a read-only file) is known when it
// is written, and what the file did not take is tried again with the next.
#pragma once

#include <string>

#include "script/line_batch.h"

namespace phylab {

class RunOutputFile {
 public:
  RunOutputFile() = default;
  ~RunOutputFile() { close(); }
  RunOutputFile(const RunOutputFile&) = delete;
  RunOutputFile& operator=(const RunOutputFile&) = delete;

  // Opens `path` for appending (created when missing), emptied first unless
  // `append`.  When this very name is open already it is only emptied (if
  // asked).  False when the system refuses; why() says why.  Never waits: a
  // FIFO that no program reads yet is refused at once.
  bool open(const std::string& path, bool append);
  bool is_open_on(const std::string& path) const { return fd_ >= 0 && path == path_; }
  const std::string& path() const { return path_; }
  // text + CR LF into the batch; empty text writes nothing.  False when the
  // file is not open or a batch written now was refused.
  bool write_line(const std::string& text);
  // Writes the batch.  False when the file refused it.
  bool flush();
  // Writes the batch and closes the file.  False when the batch was refused.
  bool close();

  const std::string& why() const { return why_; }

 private:
  int fd_ = -1;
  std::string path_;
  std::string why_;
  LineBatch batch_;
  std::string line_;  // reused for each line
};

}  // namespace phylab
