// The interactive shell on the transcript: key handling, history recall and
// the shell's own small command set (not the script language).
//
// The logic holds no widget.  A window binds it like this: on a key press it
// hands the control's text and caret to the transcript, calls key_down, shows
// the transcript's text and caret again, and lets the control handle the key
// itself only when key_down did not consume it.
#pragma once

#include <functional>
#include <string>

#include "script/script_engine.h"
#include "script/shell_transcript.h"

namespace phylab {

enum class ShellKey { Enter, Up, Down, Left, Right, Other };
enum class HistoryDirection { Older, Newer };

class InteractiveShell {
 public:
  InteractiveShell(ScriptEngine& engine, ShellTranscript& transcript);

  // Handles a key pressed in the transcript.  True when the key was consumed
  // (Enter and the arrow keys are: the caret stays at the end and the typed
  // line is ended by the shell itself); false lets the control insert the
  // typed character at the caret.
  bool key_down(ShellKey key);

  // Replaces the text after the last prompt by the history entry at the
  // cursor, then moves the cursor one entry in `direction`.
  void recall_history(HistoryDirection direction);

  // Runs one command line (without the prompt) and returns its answer: a
  // value + CR LF, "" for commands without one, "Wrong command format" +
  // CR LF or "Command not found" + CR LF.
  std::string execute_shell_command(const std::string& command_line);

  // The output file a shell runscript writes to (the Scripting page's
  // output name); none when unset.
  std::function<std::string()> output_file_name;

 private:
  bool enter();
  void drop_stray_line_break();

  ScriptEngine& engine_;
  ShellTranscript& transcript_;
};

}  // namespace phylab
