// The repl's line editor: the line, its cursor, the history's recall and
// search, and the part a terminal of a given width shows.  No terminal here.
#include "cli/cli_repl.h"

#include <algorithm>

#include "script/script_text.h"
#include "util/terminal_text.h"

namespace phylab::cli {

namespace {

// --- UTF-8 aware steps: the cursor never stops inside a character --------

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t step_back(const std::string& text, size_t at) {
  if (at == 0) return 0;
  --at;
  while (at > 0 && is_continuation(text[at])) --at;
  return at;
}

size_t step_forward(const std::string& text, size_t at) {
  if (at >= text.size()) return text.size();
  ++at;
  while (at < text.size() && is_continuation(text[at])) ++at;
  return at;
}

// Terminal columns of text[from, to): one per character, a tab shown as a blank.
size_t columns_in(const std::string& text, size_t from, size_t to) {
  size_t n = 0;
  for (size_t i = from; i < to && i < text.size(); ++i)
    if (!is_continuation(text[i])) ++n;
  return n;
}

size_t columns(const std::string& text, size_t end) { return columns_in(text, 0, end); }

// The character text[from, to) as the screen shows it.
void append_shown(std::string& out, const std::string& text, size_t from, size_t to) {
  if (is_continuation(text[from])) return;  // a stray byte with no character to belong to
  if (text[from] == '\t') {
    out += ' ';
  } else if (printable_character(text, from) == to - from) {
    out.append(text, from, to - from);
  } else {
    out += '?';
  }
}

// What a terminal `width` columns wide shows of `head` followed by `text`,
// the cursor in `text` at byte `at` after `at_columns` characters.  Only the
// shown part is looked at: the cost does not grow with the text.
ReplScreenLine visible_part(const std::string& head, const std::string& text, size_t at, size_t at_columns,
                            size_t width) {
  const size_t room = width == ReplLineEditor::kWholeLine ? width : std::max<size_t>(width, 2) - 1;
  const size_t head_columns = columns(head, head.size());
  const size_t column = head_columns + at_columns;
  const size_t first = column < room ? 0 : column - room + 1;
  ReplScreenLine out;
  out.column = column - first;
  size_t left = room;
  size_t i = 0;
  for (size_t n = 0; i < head.size() && n < first; ++n) i = step_forward(head, i);
  for (; i < head.size() && left > 0; --left) {
    const size_t next = step_forward(head, i);
    append_shown(out.text, head, i, next);
    i = next;
  }
  size_t b = at;
  for (size_t back = at_columns - (first > head_columns ? first - head_columns : 0); back > 0; --back)
    b = step_back(text, b);
  for (; b < text.size() && left > 0; --left) {
    const size_t next = step_forward(text, b);
    append_shown(out.text, text, b, next);
    b = next;
  }
  return out;
}

}  // namespace

// --- ReplLineEditor ------------------------------------------------------

ReplLineEditor::ReplLineEditor(std::vector<std::string> history)
    : history_(std::move(history)), browse_(history_.size()), match_(history_.size()) {}

void ReplLineEditor::clear() {
  line_.clear();
  cursor_ = 0;
  cursor_column_ = 0;
  typed_.clear();
  browse_ = history_.size();
  searching_ = false;
  pattern_.clear();
  match_ = history_.size();
}

bool ReplLineEditor::remember(const std::string& line) {
  if (is_blank(line) || !fits_history(line)) return false;
  if (!history_.empty() && history_.back() == line) return false;
  history_.push_back(line);
  if (history_.size() > kReplHistoryKept) history_.erase(history_.begin());
  browse_ = history_.size();
  match_ = history_.size();
  return true;
}

void ReplLineEditor::set_line(std::string line, size_t cursor) {
  line_ = std::move(line);
  cursor_ = std::min(cursor, line_.size());
  cursor_column_ = columns(line_, cursor_);
}

void ReplLineEditor::take_history(size_t index) {
  browse_ = index;
  std::string line = index < history_.size() ? history_[index] : std::move(typed_);
  set_line(std::move(line), static_cast<size_t>(-1));
}

// The newest history line at or before index `from` that holds the pattern.
bool ReplLineEditor::find_match(size_t from) {
  for (size_t i = std::min(from + 1, history_.size()); i-- > 0;) {
    if (history_[i].find(pattern_) != std::string::npos) {
      match_ = i;
      return true;
    }
  }
  return false;
}

// The match becomes the line, the cursor where the pattern sits in it.
void ReplLineEditor::end_search() {
  searching_ = false;
  if (match_ < history_.size()) {
    const size_t at = history_[match_].find(pattern_);
    set_line(history_[match_], at);
    browse_ = match_;
  }
  match_ = history_.size();
  pattern_.clear();
}

ReplAction ReplLineEditor::key(ReplKey key, char c) {
  if (refusing_) {
    if (key == ReplKey::Interrupt) {
      clear();
      refusing_ = false;
      return ReplAction::Drop;
    }
    if (key == ReplKey::Enter) refusing_ = false;  // the refused line's end: nothing runs
    return ReplAction::Edit;
  }
  if (searching_) {
    switch (key) {
      case ReplKey::Char:
        // No history line is longer: such a pattern finds nothing.
        if (pattern_.size() >= kReplLineMax) return ReplAction::Edit;
        // No line holds it: the search shows as failing, the last match stays.
        pattern_ += c;
        find_match(match_ < history_.size() ? match_ : history_.size());
        return ReplAction::Edit;
      case ReplKey::Backspace:
        if (!pattern_.empty()) pattern_.erase(step_back(pattern_, pattern_.size()));
        match_ = history_.size();
        if (!pattern_.empty()) find_match(history_.size());
        return ReplAction::Edit;
      case ReplKey::Search:
        if (!pattern_.empty() && match_ < history_.size() && match_ > 0) find_match(match_ - 1);
        return ReplAction::Edit;
      case ReplKey::Cancel:
        searching_ = false;
        pattern_.clear();
        match_ = history_.size();
        set_line(std::move(before_search_), cursor_before_search_);
        return ReplAction::Edit;
      case ReplKey::Interrupt:
        clear();
        return ReplAction::Drop;
      case ReplKey::Enter:
        end_search();
        return ReplAction::Run;
      default:
        end_search();
        break;  // the key then acts on the line found
    }
  }

  switch (key) {
    case ReplKey::Char:
      if (line_.size() >= kReplLineMax) {
        clear();
        refusing_ = true;
        return ReplAction::Refuse;
      }
      line_.insert(cursor_, 1, c);
      ++cursor_;
      if (!is_continuation(c)) ++cursor_column_;
      return ReplAction::Edit;
    case ReplKey::Enter:
      return ReplAction::Run;
    case ReplKey::Backspace:
      if (cursor_ > 0) {
        const size_t from = step_back(line_, cursor_);
        cursor_column_ -= columns_in(line_, from, cursor_);
        line_.erase(from, cursor_ - from);
        cursor_ = from;
      }
      return ReplAction::Edit;
    case ReplKey::EndOfInput:
      if (line_.empty()) return ReplAction::End;
      [[fallthrough]];
    case ReplKey::Delete:
      if (cursor_ < line_.size()) line_.erase(cursor_, step_forward(line_, cursor_) - cursor_);
      return ReplAction::Edit;
    case ReplKey::Left:
      if (cursor_ > 0) {
        const size_t to = step_back(line_, cursor_);
        if (!is_continuation(line_[to])) --cursor_column_;
        cursor_ = to;
      }
      return ReplAction::Edit;
    case ReplKey::Right:
      if (cursor_ < line_.size()) {
        if (!is_continuation(line_[cursor_])) ++cursor_column_;
        cursor_ = step_forward(line_, cursor_);
      }
      return ReplAction::Edit;
    case ReplKey::Home:
      cursor_ = 0;
      cursor_column_ = 0;
      return ReplAction::Edit;
    case ReplKey::End:
      // Once per key, and the cursor's column has to be found again: the
      // part after the cursor is counted (at most the longest line).
      cursor_column_ += columns_in(line_, cursor_, line_.size());
      cursor_ = line_.size();
      return ReplAction::Edit;
    case ReplKey::Up:
      if (browse_ == history_.size()) typed_ = line_;
      if (browse_ > 0) take_history(browse_ - 1);
      return ReplAction::Edit;
    case ReplKey::Down:
      if (browse_ < history_.size()) take_history(browse_ + 1);
      return ReplAction::Edit;
    case ReplKey::Search:
      searching_ = true;
      pattern_.clear();
      match_ = history_.size();
      before_search_ = line_;
      cursor_before_search_ = cursor_;
      return ReplAction::Edit;
    case ReplKey::Cancel:
      return ReplAction::Edit;
    case ReplKey::Interrupt:
      clear();
      return ReplAction::Drop;
  }
  return ReplAction::Edit;
}

namespace {
const std::string kSearchPrompt = "(reverse-i-search)`";
const std::string kFailingSearchPrompt = "(failing reverse-i-search)`";

bool search_fails(const std::string& pattern, const std::vector<std::string>& history, size_t match) {
  return !pattern.empty() && (match >= history.size() || history[match].find(pattern) == std::string::npos);
}
}  // namespace

ReplScreenLine ReplLineEditor::screen(size_t width) const {
  if (!searching_) return visible_part(">", line_, cursor_, cursor_column_, width);
  // A search shows a history line: at most kReplLineMax to look through.
  const bool failing = search_fails(pattern_, history_, match_);
  const std::string& found = match_ < history_.size() ? history_[match_] : line_;
  const size_t at = failing || pattern_.empty() ? std::string::npos : found.find(pattern_);
  const size_t cursor = at == std::string::npos ? found.size() : at;
  const std::string head = (failing ? kFailingSearchPrompt : kSearchPrompt) + pattern_ + "': ";
  return visible_part(head, found, cursor, columns(found, cursor), width);
}

}  // namespace phylab::cli
