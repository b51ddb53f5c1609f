// The interactive shell on a terminal: lines typed after the prompt ">" go to
// the shell one by one, as Enter does in the window.
//
// On a terminal the line is edited in the transcript itself (typing,
// Backspace, Up and Down for the history, Ctrl-C drops the line, Ctrl-D on an
// empty line ends); the terminal is put back to normal while a command runs.
// Without a terminal, standard input is read line by line and no prompt is
// printed.  "exit" or "quit" on a line of its own, or the end of input, ends.
#pragma once

#include <functional>
#include <string>

#include "script/interactive_shell.h"
#include "script/shell_transcript.h"

namespace phylab::cli {

// `before_command` runs before each line goes to the shell.
void run_repl(ShellTranscript& transcript, InteractiveShell& shell, const std::function<void()>& before_command);

// The line being typed: the transcript after its last CR, without a leading
// LF and prompt (what Enter would run).
std::string typed_line(const std::string& transcript);

// True for a line that ends the repl ("exit" or "quit", any case, blanks
// around allowed).
bool is_quit_line(const std::string& line);

}  // namespace phylab::cli
