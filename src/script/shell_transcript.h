// The shell transcript and its history (the text of txtShell).
//
// The text is 8-bit, one character per byte; lines end with CR LF and the
// prompt is ">".  A window binds it with Latin-1 so every byte survives.
// Every change, by code or by typing, runs the same change handling: a text
// beyond 30000 characters keeps its last 15000, and the caret goes to the end.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "script/shell_output.h"

namespace phylab {

inline constexpr size_t kTranscriptLimit = 30000;
inline constexpr size_t kTranscriptKeep = 15000;
inline constexpr size_t kHistoryEntries = 31;

class ShellTranscript final : public ShellOutput {
 public:
  ShellTranscript();

  const std::string& text() const { return text_; }
  size_t caret() const { return caret_; }

  // A new text (typed, restored or built by code); the change handling runs
  // when it differs from the current one.
  void set_text(std::string text);
  // Where the user put the caret; held inside the text.
  void set_caret(size_t position);
  void caret_to_end() { caret_ = text_.size(); }

  // text + CR LF + ">" at the end of the transcript; a non-blank text with
  // add_to_history also goes to the history.
  void append_to_shell(const std::string& text, bool add_to_history) override;
  // Passes the end of a batch on to on_flush.
  void flush() override;

  // Inserts at the front (index 0 is the newest) and keeps at most 31
  // entries; the cursor goes back to the newest.
  void AddToHistory(const std::string& line);
  const std::vector<std::string>& shell_history() const { return shell_history_; }
  // Index of the entry the next Up or Down shows.
  int history_cursor = 0;

  // The one-shot shell_timer: enabled at start and again by the main window's
  // set-up; its first tick puts the caret at the end and disables it.
  bool shell_timer_enabled() const { return shell_timer_enabled_; }
  void enable_shell_timer() { shell_timer_enabled_ = true; }
  void shell_timer_tick();

  // Called after every change of the text, so a window can show it.
  std::function<void()> on_changed;
  // Called with the text of every append_to_shell, after the text has been
  // appended; the command line prints it.
  std::function<void(const std::string&)> on_append;
  // Called at the end of a batch of lines; the command line writes what it
  // holds of them.
  std::function<void()> on_flush;

 private:
  void changed();

  std::string text_;
  size_t caret_ = 0;
  std::vector<std::string> shell_history_;
  bool shell_timer_enabled_ = true;
};

}  // namespace phylab
