// Where everything the scripts and the shell print goes: the transcript of
// the main window, or standard output on the command line.
#pragma once

#include <functional>
#include <ostream>
#include <string>

#include "script/line_batch.h"

namespace phylab {

class ShellOutput {
 public:
  virtual ~ShellOutput() = default;
  // Appends one text as a line of its own.  With add_to_history the text is
  // also offered to the shell's history (a blank text never goes there).
  virtual void append_to_shell(const std::string& text, bool add_to_history) = 0;
  // The end of a batch of lines: whatever is held back goes out now.
  virtual void flush() {}
};

// Shell output for the command line: one line per appended text, without the
// prompt; a line break that ends the text itself is not doubled, and control
// characters in a line (an echo's text, a quoted script line) are escaped as
// printable_text does for every terminal output.  Each line is
// flushed at once; when the stream refuses one (a full disk, a closed pipe),
// `on_failure` hears of it once with the system's reason, and failed() stays
// true.
class StreamShellOutput final : public ShellOutput {
 public:
  explicit StreamShellOutput(std::ostream& out) : out_(out) {}
  void append_to_shell(const std::string& text, bool add_to_history) override;
  bool failed() const { return failed_; }

  std::function<void(const std::string& why)> on_failure;

 private:
  std::ostream& out_;
  bool failed_ = false;
};

// Shell output for the command line on a file descriptor (standard output):
// the lines of StreamShellOutput, gathered in a LineBatch, so a terminal sees
// each line at once and a pipe or a file gets them a batch at a time.  When a
// write is refused (a full disk, a closed pipe), `on_failure` hears of it once
// with the system's reason and failed() stays true; the lines it did not take
// are tried again at the next flush.
class BatchedShellOutput final : public ShellOutput {
 public:
  explicit BatchedShellOutput(int fd) : batch_(fd) {}
  ~BatchedShellOutput() override { flush(); }
  void append_to_shell(const std::string& text, bool add_to_history) override;
  void flush() override;
  bool failed() const { return failed_; }
  // Lines still held: not written (yet), e.g. after a refused write.
  bool holds_lines() const { return !batch_.empty() || batch_.dropped_bytes() > 0; }

  std::function<void(const std::string& why)> on_failure;

 private:
  void refused();

  LineBatch batch_;
  std::string line_;  // reused for each line
  bool failed_ = false;
};

}  // namespace phylab
