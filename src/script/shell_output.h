// Where everything the scripts and the shell print goes: the transcript of
// the main window, or standard output on the command line.
#pragma once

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
// prompt; a line break that ends the text itself is not doubled.
class StreamShellOutput final : public ShellOutput {
 public:
  explicit StreamShellOutput(std::ostream& out) : out_(out) {}
  void append_to_shell(const std::string& text, bool add_to_history) override;

 private:
  std::ostream& out_;
};

}  // namespace phylab
