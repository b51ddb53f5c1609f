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

void put_terminal_back() {
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
}

void put_terminal_back_and_end(int signal_number) {
  put_terminal_back();
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

}  // namespace phylab::cli
