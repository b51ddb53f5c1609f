// The interactive shell on a terminal: lines typed after the prompt ">" go to
// the shell one by one, as Enter does in the window.
//
// On a terminal the line is edited before it reaches the transcript: Left,
// Right, Home, End, Ctrl-A and Ctrl-E move the cursor, Backspace and Delete
// remove, Up and Down recall earlier lines, Ctrl-R searches them backwards,
// Ctrl-C drops the line and Ctrl-D on an empty line ends.  The lines are kept
// between sessions in the history file of the per-user data folder.  The
// terminal is put back to normal while a command runs.  Without a terminal,
// standard input is read line by line, no prompt is printed and no history is
// kept.  "exit" or "quit" on a line of its own, or the end of input, ends.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "script/interactive_shell.h"
#include "script/shell_transcript.h"

namespace phylab::cli {

// The repl's history in the per-user data folder, one line each.
inline constexpr const char* kReplHistoryFileName = "repl_history.txt";
// Lines kept: the file is cut back to this many once it holds twice as many.
inline constexpr size_t kReplHistoryKept = 1000;
// The longest line the editor takes and the history keeps, in bytes: a
// paste of a whole file is not one line.
inline constexpr size_t kReplLineMax = 4096;

// `before_command` runs before each line goes to the shell; `ends_repl`
// after it, true when the repl is to end (a SIGTERM or SIGHUP stopped the
// command); `history_folder` holds the history file; `warn` says once why the
// history could not be read or written.
void run_repl(ShellTranscript& transcript, InteractiveShell& shell, const std::function<void()>& before_command,
              const std::function<bool()>& ends_repl, const std::filesystem::path& history_folder,
              const std::function<void(const std::string&)>& warn);

// The line being typed: the transcript after its last CR, without a leading
// LF and prompt (what Enter would run).
std::string typed_line(const std::string& transcript);

// True for a line that ends the repl ("exit" or "quit", any case, blanks
// around allowed).
bool is_quit_line(const std::string& line);

// --- The history file ----------------------------------------------------

// The lines of the history file, oldest first, at most kReplHistoryKept.  No
// file is an empty history; a file that cannot be used (a symbolic link, not a
// regular file, larger than 1 MiB) too, with `why` saying so.
std::vector<std::string> load_repl_history(const std::filesystem::path& folder, std::string& why);
// Appends one line to the history file (mode 0600, never through a symbolic
// link); once the file holds 2 x kReplHistoryKept lines it is written again
// with its last kReplHistoryKept, through a temporary file.  Empty when
// written, else why not.
std::string append_repl_history(const std::filesystem::path& folder, const std::string& line);
// A line the history keeps: at most kReplLineMax bytes, no control
// characters (a tab is none), so a terminal can show it.
bool fits_history(const std::string& line);

// --- The line editor -------------------------------------------------------

enum class ReplKey {
  Char,       // a printable character
  Enter,
  Backspace,
  Delete,     // the character under the cursor
  Left,
  Right,
  Home,       // Home and Ctrl-A
  End,        // End and Ctrl-E
  Up,         // an older history line
  Down,       // a newer one, then the line being typed
  Search,     // Ctrl-R: search backwards; again: the next older match
  Cancel,     // Ctrl-G: leave the search, the line as it was
  Interrupt,  // Ctrl-C: drop the line
  EndOfInput  // Ctrl-D (Delete on a line that is not empty) or the input's end
};

// The part of the line a terminal shows, and the cursor's column in it.
struct ReplScreenLine {
  std::string text;
  size_t column = 0;
};

// What the repl does after a key.  Refuse: the line grew past kReplLineMax
// and was dropped; what follows up to its Enter is ignored and that Enter
// runs nothing.
enum class ReplAction { Edit, Run, Drop, End, Refuse };

// The line being typed, its cursor, the history and the search.  Holds no
// terminal: the repl feeds it keys and draws what screen() says.  A key
// costs the same however long the line is: the cursor's column is kept as
// the line changes, and screen() looks only at the part a terminal shows.
class ReplLineEditor {
 public:
  explicit ReplLineEditor(std::vector<std::string> history = {});

  ReplAction key(ReplKey key, char c = 0);

  // The line (with a match taken over once a search ends) and the cursor in it.
  const std::string& line() const { return line_; }
  size_t cursor() const { return cursor_; }
  bool searching() const { return searching_; }
  // History lines, oldest first.
  const std::vector<std::string>& history() const { return history_; }
  // A line that ran: kept unless blank or the same as the newest.  True when
  // kept (and so worth writing to the file).
  bool remember(const std::string& line);
  // Back to an empty line, history browsing and search ended.
  void clear();

  // What a terminal `width` columns wide shows of ">" and the line, or of
  // "(reverse-i-search)`TEXT': MATCH", and the cursor's column in it.  A
  // line that does not fit scrolls sideways so the cursor stays in view; the
  // last column is left free, as writing there makes some terminals wrap.
  // A character a terminal would obey (a C1 control, a byte that is not
  // UTF-8) shows as '?', a tab as a blank.
  ReplScreenLine screen(size_t width) const;
  // All of it, as on a terminal wide enough.
  std::string render() const { return screen(kWholeLine).text; }
  size_t render_column() const { return screen(kWholeLine).column; }
  static constexpr size_t kWholeLine = static_cast<size_t>(-1);

 private:
  void take_history(size_t index);
  void set_line(std::string line, size_t cursor);
  bool find_match(size_t before);
  void end_search();

  std::vector<std::string> history_;
  std::string line_;
  size_t cursor_ = 0;
  size_t cursor_column_ = 0;   // characters before the cursor
  bool refusing_ = false;      // the rest of a refused line is being ignored
  size_t browse_ = 0;          // history_.size() while on the line being typed
  std::string typed_;          // the line being typed, while browsing the history
  bool searching_ = false;
  std::string pattern_;
  size_t match_ = 0;           // the history index of the match (history_.size(): none)
  std::string before_search_;  // the line and cursor a Cancel goes back to
  size_t cursor_before_search_ = 0;
};


// A signal handler: puts the terminal back as the repl found it, when the
// repl has it in one of its own modes, and ends the program with the signal.
// A command's interrupt handler hands the second Ctrl-C to it.
void put_terminal_back_and_end(int signal_number);
// The same without ending (safe in a signal handler).
void put_terminal_back();

}  // namespace phylab::cli
