// Where everything the scripts and the shell print goes: the transcript of
// the main window, or standard output on the command line.
#pragma once

#include <functional>
#include <ostream>
#include <string>

namespace phylab {

class ShellOutput {
 public:
  virtual ~ShellOutput() = default;
  // Appends one text as a line of its own.  With add_to_history the text is
  // also offered to the shell's history (a blank text never goes there).
  virtual void append_to_shell(const std::string& text, bool add_to_history) = 0;
};

// Shell output for the command line: one line per appended text, without the
// prompt; a line break that ends the text itself is not doubled.  Each line is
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

}  // namespace phylab
