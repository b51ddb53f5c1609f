#include "cli/cli_repl.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iostream>

#include "script/script_text.h"

namespace phylab::cli {

namespace {

// The terminal's own settings, put back on every way out: the end of the
// repl, a command (which runs with them), and a terminating signal.
termios g_saved_terminal{};
volatile sig_atomic_t g_terminal_raw = 0;

constexpr int kEndSignals[] = {SIGTERM, SIGHUP, SIGQUIT};

extern "C" void restore_terminal_and_end(int signal_number) {
  if (g_terminal_raw) ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
  ::signal(signal_number, SIG_DFL);
  ::raise(signal_number);
}

class RawTerminal {
 public:
  RawTerminal() {
    for (int s : kEndSignals) ::signal(s, restore_terminal_and_end);
  }
  ~RawTerminal() {
    cooked();
    for (int s : kEndSignals) ::signal(s, SIG_DFL);
  }
  RawTerminal(const RawTerminal&) = delete;
  RawTerminal& operator=(const RawTerminal&) = delete;

  // Keys one by one, not echoed; Ctrl-C and Ctrl-D arrive as bytes.
  void raw() {
    termios t = g_saved_terminal;
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    g_terminal_raw = 1;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
  }
  void cooked() {
    if (!g_terminal_raw) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &g_saved_terminal);
    g_terminal_raw = 0;
  }
};

enum class Key { Char, Enter, Backspace, Up, Down, Left, Right, Interrupt, EndOfInput, Ignored };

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

Key read_key(char& c) {
  const int b = read_byte(-1);
  if (b < 0) return Key::EndOfInput;
  c = static_cast<char>(b);
  switch (b) {
    case '\r':
    case '\n':
      return Key::Enter;
    case 0x7F:
    case 0x08:
      return Key::Backspace;
    case 0x03:
      return Key::Interrupt;
    case 0x04:
      return Key::EndOfInput;
    case 0x1B: {
      // An escape sequence: ESC [ or ESC O, parameters, one final byte.
      const int intro = read_byte(50);
      if (intro != '[' && intro != 'O') return Key::Ignored;
      int final_byte = read_byte(50);
      while (final_byte >= 0x20 && final_byte < 0x40) final_byte = read_byte(50);
      switch (final_byte) {
        case 'A':
          return Key::Up;
        case 'B':
          return Key::Down;
        case 'C':
          return Key::Right;
        case 'D':
          return Key::Left;
        default:
          return Key::Ignored;
      }
    }
    default:
      return (b >= 0x20 || b == '\t') ? Key::Char : Key::Ignored;
  }
}

void show(const std::string& text) { std::cout << text << std::flush; }

void redraw_line(const ShellTranscript& transcript) { show("\r\x1b[K>" + typed_line(transcript.text())); }

void run_on_terminal(ShellTranscript& transcript, InteractiveShell& shell,
                     const std::function<void()>& before_command) {
  RawTerminal terminal;
  show(">");
  terminal.raw();
  for (;;) {
    char c = 0;
    const Key key = read_key(c);
    const std::string line = typed_line(transcript.text());
    switch (key) {
      case Key::Char:
        transcript.set_text(transcript.text() + c);
        show(std::string(1, c));
        break;
      case Key::Backspace:
        if (!line.empty()) {
          const std::string& text = transcript.text();
          transcript.set_text(text.substr(0, text.size() - 1));
          show("\b \b");
        }
        break;
      case Key::Enter:
        show("\n");
        if (is_quit_line(line)) return;
        terminal.cooked();
        before_command();
        shell.key_down(ShellKey::Enter);
        terminal.raw();
        show(">");
        break;
      case Key::Up:
      case Key::Down:
        shell.key_down(key == Key::Up ? ShellKey::Up : ShellKey::Down);
        redraw_line(transcript);
        break;
      case Key::Left:
      case Key::Right:
        shell.key_down(key == Key::Left ? ShellKey::Left : ShellKey::Right);
        break;
      case Key::Interrupt: {
        const std::string& text = transcript.text();
        transcript.set_text(text.substr(0, text.size() - line.size()));
        show("^C\n>");
        break;
      }
      case Key::EndOfInput:
        if (line.empty() || c != 0x04) {
          show("\n");
          return;
        }
        break;
      case Key::Ignored:
        break;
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

void run_repl(ShellTranscript& transcript, InteractiveShell& shell, const std::function<void()>& before_command) {
  if (::isatty(STDIN_FILENO) && ::isatty(STDOUT_FILENO) && ::tcgetattr(STDIN_FILENO, &g_saved_terminal) == 0) {
    run_on_terminal(transcript, shell, before_command);
    return;
  }
  std::string line;
  while (std::getline(std::cin, line)) {
    std::erase(line, '\r');
    if (is_quit_line(line)) return;
    before_command();
    transcript.set_text(transcript.text() + line);
    shell.key_down(ShellKey::Enter);
  }
}

}  // namespace phylab::cli
