#include "cli/cli_repl.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>

#include "script/script_text.h"
#include "util/atomic_file.h"
#include "util/data_folder.h"

namespace phylab::cli {

namespace {

// The terminal's own settings, put back on every way out: the end of the
// repl, a terminating signal, and a second Ctrl-C while a command runs (the
// command's interrupt handler hands that one to put_terminal_back_and_end).
termios g_saved_terminal{};
volatile sig_atomic_t g_terminal_raw = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

class RawTerminal {
 public:
  RawTerminal() { catch_end_signals(); }
  ~RawTerminal() {
    cooked();
    for (int s : kEndSignals) ::signal(s, SIG_DFL);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // A command's own handlers stand in for these while it runs; the editor
  // takes them back afterwards.
  void catch_end_signals() {
    for (int s : kEndSignals) ::signal(s, put_terminal_back_and_end);
  }

  // Keys one by one, not echoed; Ctrl-C and Ctrl-D arrive as bytes.
  void raw() { set_raw(false); }
  // While a command runs: Ctrl-C is the interrupt signal that stops it, and
  // whatever else is typed waits, byte for byte, for the editor afterwards
  // (a cooked terminal would take a Ctrl-D typed ahead as its own end of file
  // and drop it when the editor takes over again).
  void running() { set_raw(true); }
  void cooked() {
    if (!g_terminal_raw) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
  }

 private:
  void set_raw(bool interrupt_signal) {
    termios t = g_saved_terminal;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    if (!interrupt_signal) t.c_lflag &= ~static_cast<tcflag_t>(ISIG);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    g_terminal_raw = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
};

// The bytes of one key.  Closed at the end of input; Ignored for a key the
// editor has no use for (a function key, Alt with a letter).
enum class Read { Key, Ignored, Closed };

// -1 at the end of input; -2 when nothing came within timeout_ms.
int read_byte(int timeout_ms) {
  if (timeout_ms >= 0) {
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, timeout_ms) <= 0) return -2;
  }
  for (;;) {
    unsigned char c = 0;
    const ssize_t n = ::read(STDIN_FILENO, &c, 1);
    if (n == 1) return c;
    if (n < 0 && errno == EINTR) continue;
    return -1;
  }
}

// An escape sequence after its ESC: ESC [ or ESC O, parameter bytes, one
// final byte.  Terminals send Home and End as ESC [ H / ESC O H / ESC [ 1 ~ /
// ESC [ 7 ~ and ESC [ F / ESC O F / ESC [ 4 ~ / ESC [ 8 ~, Delete as ESC [ 3 ~.
Read read_escape(ReplKey& key) {
  const int intro = read_byte(50);
  if (intro == -1) return Read::Closed;
  if (intro != '[' && intro != 'O') return Read::Ignored;
  std::string parameters;
  int final_byte = read_byte(50);
  while (final_byte >= 0x20 && final_byte < 0x40) {
    if (parameters.size() < 16) parameters += static_cast<char>(final_byte);
    final_byte = read_byte(50);
  }
  if (final_byte == -1) return Read::Closed;
  const std::string first = parameters.substr(0, parameters.find(';'));
  switch (final_byte) {
    case 'A': key = ReplKey::Up; return Read::Key;
    case 'B': key = ReplKey::Down; return Read::Key;
    case 'C': key = ReplKey::Right; return Read::Key;
    case 'D': key = ReplKey::Left; return Read::Key;
    case 'H': key = ReplKey::Home; return Read::Key;
    case 'F': key = ReplKey::End; return Read::Key;
    case '~':
      if (first == "1" || first == "7") key = ReplKey::Home;
      else if (first == "4" || first == "8") key = ReplKey::End;
      else if (first == "3") key = ReplKey::Delete;
      else return Read::Ignored;
      return Read::Key;
    default:
      return Read::Ignored;
  }
}

Read read_key(ReplKey& key, char& c) {
  const int b = read_byte(-1);
  if (b < 0) return Read::Closed;
  c = static_cast<char>(b);
  switch (b) {
    case '\r':
    case '\n': key = ReplKey::Enter; return Read::Key;
    case 0x7F:
    case 0x08: key = ReplKey::Backspace; return Read::Key;
    case 0x01: key = ReplKey::Home; return Read::Key;      // Ctrl-A
    case 0x02: key = ReplKey::Left; return Read::Key;      // Ctrl-B
    case 0x03: key = ReplKey::Interrupt; return Read::Key; // Ctrl-C
    case 0x04: key = ReplKey::EndOfInput; return Read::Key;
    case 0x05: key = ReplKey::End; return Read::Key;       // Ctrl-E
    case 0x06: key = ReplKey::Right; return Read::Key;     // Ctrl-F
    case 0x07: key = ReplKey::Cancel; return Read::Key;    // Ctrl-G
    case 0x12: key = ReplKey::Search; return Read::Key;    // Ctrl-R
    case 0x1B: return read_escape(key);
    default:
      if (b < 0x20) return Read::Ignored;
      key = ReplKey::Char;
      return Read::Key;
  }
}

void show(const std::string& text) { std::cout << text << std::flush; }

// True when a key is already waiting to be read.
bool input_waits() {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

// The part of the line the terminal shows, with the terminal's cursor where
// the editor's is.
void draw(const ReplLineEditor& editor) {
  winsize size{};
  const size_t width = ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
  const ReplScreenLine line = editor.screen(width);
  std::string text = "\r" + line.text + "\x1b[K\r";
  if (line.column > 0) text += "\x1b[" + std::to_string(line.column) + "C";
  show(text);
}

void run_on_terminal(ShellTranscript& transcript, InteractiveShell& shell, const std::function<void()>& before_command,
                     const std::function<bool()>& ends_repl, const std::filesystem::path& history_folder,
                     const std::function<void(const std::string&)>& warn) {
  std::string why;
  ReplLineEditor editor(load_repl_history(history_folder, why));
  bool history_failed = !why.empty();
  if (history_failed) warn("the repl's history is not read: " + why);

  RawTerminal terminal;
  terminal.raw();
  draw(editor);
  bool drawn = true;
  for (;;) {
    // Keys that arrived together (a paste) are drawn once, after the last.
    if (!drawn && !input_waits()) {
      draw(editor);
      drawn = true;
    }
    ReplKey key = ReplKey::Char;
    char c = 0;
    const Read read = read_key(key, c);
    if (read == Read::Closed) {
      show("\n");
      return;
    }
    if (read == Read::Ignored) continue;
    switch (editor.key(key, c)) {
      case ReplAction::Edit:
        drawn = false;
        break;
      case ReplAction::Refuse:
        show("\n");
        warn("a line of more than " + std::to_string(kReplLineMax) +
             " characters is not taken; the rest of it is ignored up to its Enter");
        draw(editor);
        break;
      case ReplAction::Drop:
        show("^C\n");
        draw(editor);
        break;
      case ReplAction::End:
        show("\n");
        return;
      case ReplAction::Run: {
        if (!drawn) draw(editor);  // the whole line as it runs, also after a paste
        drawn = true;
        const std::string line = editor.line();
        editor.clear();
        show("\n");
        if (is_quit_line(line)) return;
        if (editor.remember(line) && !history_failed) {
          why = append_repl_history(history_folder, line);
          if (!why.empty()) {
            history_failed = true;
            warn("the repl's history is not kept: " + why);
          }
        }
        terminal.running();
        before_command();
        transcript.set_text(transcript.text() + line);
        shell.key_down(ShellKey::Enter);
        if (ends_repl()) return;  // the terminal goes back as the repl found it
        terminal.raw();
        terminal.catch_end_signals();
        draw(editor);
        break;
      }
    }
  }
}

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

// A history line a terminal can show: no control characters.
bool is_printable_line(const std::string& line) {
  return std::none_of(line.begin(), line.end(), [](char ch) {
    const auto b = static_cast<unsigned char>(ch);
    return (b < 0x20 && b != '\t') || b == 0x7F;
  });
}

constexpr size_t kHistoryLineMax = kReplLineMax;
// The most of the file that is read: its end.
constexpr size_t kHistoryReadMax = size_t{1} << 20;

// The history file's lines, oldest first, all of them (up to its last MiB).
bool read_history_lines(const std::filesystem::path& folder, std::vector<std::string>& lines, size_t& file_size,
                        std::string& why) {
  lines.clear();
  file_size = 0;
  const std::string path = (folder / kReplHistoryFileName).string();
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    why = errno == ELOOP ? path + " is a symbolic link; remove it" : "cannot open " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    why = path + " is not a regular file; remove it";
    return false;
  }
  file_size = static_cast<size_t>(st.st_size);
  const size_t skip = file_size > kHistoryReadMax ? file_size - kHistoryReadMax : 0;
  std::string text;
  text.resize(file_size - skip);
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(skip + got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  size_t at = 0;
  if (skip > 0) {  // the first line read may be the end of a longer one
    const size_t lf = text.find('\n');
    at = lf == std::string::npos ? text.size() : lf + 1;
  }
  while (at < text.size()) {
    size_t lf = text.find('\n', at);
    if (lf == std::string::npos) lf = text.size();
    std::string line = text.substr(at, lf - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!is_blank(line) && line.size() <= kHistoryLineMax && is_printable_line(line)) lines.push_back(std::move(line));
    at = lf + 1;
  }
  return true;
}

}  // namespace

std::string typed_line(const std::string& transcript) {
  const size_t cr = transcript.rfind('\r');
  std::string line = cr == std::string::npos ? transcript : transcript.substr(cr + 1);
  if (!line.empty() && line[0] == '\n') line.erase(0, 1);
  if (!line.empty() && line[0] == '>') line.erase(0, 1);
  return line;
}

bool is_quit_line(const std::string& line) {
  const std::string word = to_lower_ascii(trim_blanks(line));
  return word == "exit" || word == "quit";
}

void run_repl(ShellTranscript& transcript, InteractiveShell& shell, const std::function<void()>& before_command,
              const std::function<bool()>& ends_repl, const std::filesystem::path& history_folder,
              const std::function<void(const std::string&)>& warn) {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
    run_on_terminal(transcript, shell, before_command, ends_repl, history_folder, warn);
    return;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::erase(line, '\r');
    if (is_quit_line(line)) return;
    before_command();
    transcript.set_text(transcript.text() + line);
    shell.key_down(ShellKey::Enter);
    if (ends_repl()) return;
  }
}

std::vector<std::string> load_repl_history(const std::filesystem::path& folder, std::string& why) {
  why.clear();
  std::vector<std::string> lines;
  size_t file_size = 0;
  if (!read_history_lines(folder, lines, file_size, why)) return {};
  if (lines.size() > kReplHistoryKept)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReplHistoryKept));
  return lines;
}

std::string append_repl_history(const std::filesystem::path& folder, const std::string& line) {
  if (line.size() > kHistoryLineMax || !is_printable_line(line)) return {};
  std::string why;
  const int fd = open_private_file(folder, kReplHistoryFileName, true, why);
  if (fd < 0) return why;
  const bool written = write_all(fd, line + "\n", why);
  ::close(fd);
  if (!written) return "cannot write " + (folder / kReplHistoryFileName).string() + ": " + why;

  // Cut back once it holds twice what is kept (or more than is read).
  std::vector<std::string> lines;
  size_t file_size = 0;
  if (!read_history_lines(folder, lines, file_size, why)) return why;
  if (lines.size() < 2 * kReplHistoryKept && file_size <= kHistoryReadMax) return {};
  if (lines.size() > kReplHistoryKept)
    lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(kReplHistoryKept));
  std::string text;
  for (const std::string& kept : lines) text += kept + "\n";
  return write_private_file_atomically(folder, kReplHistoryFileName, text);
}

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
  if (is_blank(line) || line.size() > kHistoryLineMax || !is_printable_line(line)) return false;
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

void put_terminal_back() {
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

void put_terminal_back_and_end(int signal_number) {
  put_terminal_back();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace phylab::cli
