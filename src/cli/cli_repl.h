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

// What the repl does after a key.
enum class ReplAction { Edit, Run, Drop, End };

// The line being typed, its cursor, the history and the search.  Holds no
// terminal: the repl feeds it keys and draws what render() says.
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

  // What the terminal line shows after the prompt position: ">" and the line,
  // or "(reverse-i-search)`TEXT': MATCH"; and the cursor's column in it.
  std::string render() const;
  size_t render_column() const;

 private:
  void take_history(size_t index);
  bool find_match(size_t before);
  void end_search();

  std::vector<std::string> history_;
  std::string line_;
  size_t cursor_ = 0;
  size_t browse_ = 0;          // history_.size() while on the line being typed
  std::string typed_;          // the line being typed, while browsing the history
  bool searching_ = false;
  std::string pattern_;
  size_t match_ = 0;           // the history index of the match (history_.size(): none)
  std::string before_search_;  // the line and cursor a Cancel goes back to
  size_t cursor_before_search_ = 0;
};

// The part of a rendered line a terminal `width` columns wide shows, and
// the cursor's column in it.  A line that does not fit scrolls sideways so
// the cursor stays in view; the last column is left free, as writing there
// makes some terminals wrap.
struct ReplScreenLine {
  std::string text;
  size_t column = 0;
};
ReplScreenLine fit_to_width(const std::string& rendered, size_t column, size_t width);

// A signal handler: puts the terminal back as the repl found it, when the
// repl has it in one of its own modes, and ends the program with the signal.
// A command's interrupt handler hands the second Ctrl-C to it.
void put_terminal_back_and_end(int signal_number);
// The same without ending (safe in a signal handler).
void put_terminal_back();

}  // namespace phylab::cli
