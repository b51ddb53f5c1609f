#include "script/shell_transcript.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "script/script_text.h"

namespace phylab {

namespace {

// One appended text as the terminal gets it: its lines (CR LF apart) each
// with their control characters escaped (an echo line, a quoted script line
// could otherwise drive the terminal), a line break after each, none doubled
// by a CR LF that ends the text.
void terminal_lines(std::string_view text, std::string& out) {
  out.clear();
  if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
  for (;;) {
    const size_t end = text.find("\r\n");
    out += printable_text(text.substr(0, end));
    out += '\n';
    if (end == std::string_view::npos) return;
    text.remove_prefix(end + 2);
  }
}

}  // namespace

void StreamShellOutput::append_to_shell(const std::string& text, bool) {
  std::string lines;
  terminal_lines(text, lines);
  errno = 0;
  out_ << lines;
  out_.flush();
  if (out_.good() || failed_) return;
  failed_ = true;
  if (on_failure) on_failure(errno != 0 ? std::strerror(errno) : "the stream refused the line");
}

void BatchedShellOutput::append_to_shell(const std::string& text, bool) {
  terminal_lines(text, line_);
  if (!batch_.add(line_)) refused();
}

void BatchedShellOutput::flush() {
  if (!batch_.empty() && !batch_.flush()) refused();
}

void BatchedShellOutput::refused() {
  if (failed_) return;
  failed_ = true;
  if (on_failure) on_failure(batch_.why().empty() ? "the lines were not taken" : batch_.why());
}

void ShellTranscript::flush() {
  if (on_flush) on_flush();
}

ShellTranscript::ShellTranscript() : shell_history_(1) {}

void ShellTranscript::set_text(std::string text) {
  if (text == text_) return;
  text_ = std::move(text);
  changed();
}

void ShellTranscript::set_caret(size_t position) { caret_ = std::min(position, text_.size()); }

void ShellTranscript::append_to_shell(const std::string& text, bool add_to_history) {
  text_ += text;
  text_ += "\r\n>";
  changed();
  if (add_to_history && !is_blank(text)) AddToHistory(text);
  if (on_append) on_append(text);
}

void ShellTranscript::AddToHistory(const std::string& line) {
  // The oldest goes first, so the list never grows past its size.
  if (shell_history_.size() >= kHistoryEntries) shell_history_.resize(kHistoryEntries - 1);
  shell_history_.insert(shell_history_.begin(), line);
  history_cursor = 0;
}

void ShellTranscript::shell_timer_tick() {
  if (!shell_timer_enabled_) return;
  caret_to_end();
  shell_timer_enabled_ = false;
}

void ShellTranscript::changed() {
  if (text_.size() > kTranscriptLimit) text_.erase(0, text_.size() - kTranscriptKeep);
  caret_to_end();
  if (on_changed) on_changed();
}

}  // namespace phylab
