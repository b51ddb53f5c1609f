// The repl's line editing and history: the editor key by key, the history
// file in the data folder, and the built phylab-cli on a pseudo-terminal as a
// user types into it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "case_name.h"
#include "child_process.h"
#include "cli/cli_repl.h"
#include "temp_folder.h"

namespace phylab::cli {
namespace {

namespace fs = std::filesystem;
using phylab::testing::await_child;
using phylab::testing::ChildEnd;
using phylab::testing::Deadline;
using phylab::testing::read_file;
using phylab::testing::read_more;
using phylab::testing::seconds_from_now;
using phylab::testing::wait_until_waiting;
using phylab::testing::TempFolder;

// One key: a ReplKey, or a run of typed characters.
struct Key {
  ReplKey key;
  std::string text;  // for ReplKey::Char: each character typed
};
Key typed(std::string text) { return {ReplKey::Char, std::move(text)}; }
Key press(ReplKey key) { return {key, {}}; }

ReplAction feed(ReplLineEditor& editor, const std::vector<Key>& keys) {
  ReplAction last = ReplAction::Edit;
  for (const Key& k : keys) {
    if (k.key == ReplKey::Char) {
      for (char c : k.text) last = editor.key(ReplKey::Char, c);
    } else {
      last = editor.key(k.key);
    }
  }
  return last;
}

struct EditCase {
  const char* name;
  std::vector<std::string> history;  // oldest first
  std::vector<Key> keys;
  std::string line;
  size_t cursor;
  ReplAction action;  // of the last key
  std::string shown;  // render(), with the cursor as '|' at render_column()
};

// render() with '|' where the cursor stands: render_column() counts
// characters, not bytes.
std::string shown_with_cursor(const ReplLineEditor& editor) {
  std::string text = editor.render();
  size_t at = 0;
  for (size_t column = 0; column < editor.render_column() && at < text.size(); ++column)
    do ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80);
  return text.insert(at, "|");
}

class ReplEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(ReplEditing, KeysEditTheLine) {
  const EditCase& c = GetParam();
  ReplLineEditor editor(c.history);
  EXPECT_EQ(feed(editor, c.keys), c.action);
  EXPECT_EQ(editor.line(), c.line);
  EXPECT_EQ(editor.cursor(), c.cursor);
  EXPECT_EQ(shown_with_cursor(editor), c.shown);
}

const std::vector<std::string> kHistory{"rd 1", "wt 4 21", "rt 2", "rd 10"};

INSTANTIATE_TEST_SUITE_P(
    Keys, ReplEditing,
    ::testing::Values(
        EditCase{"TypedAtTheEnd", {}, {typed("rd 2")}, "rd 2", 4, ReplAction::Edit, ">rd 2|"},
        EditCase{"HomeThenTypeInsertsAtTheStart", {}, {typed("d 2"), press(ReplKey::Home), typed("r")}, "rd 2", 1,
                 ReplAction::Edit, ">r|d 2"},
        EditCase{"LeftThenBackspaceAndDelete", {},
                 {typed("rdx 23"), press(ReplKey::Left), press(ReplKey::Left), press(ReplKey::Left),
                  press(ReplKey::Backspace), press(ReplKey::End), press(ReplKey::Left), press(ReplKey::Delete)},
                 "rd 2", 4, ReplAction::Edit, ">rd 2|"},
        EditCase{"DeleteAndBackspaceAtTheEdgesDoNothing", {},
                 {typed("ab"), press(ReplKey::Delete), press(ReplKey::Home), press(ReplKey::Backspace),
                  press(ReplKey::Left)},
                 "ab", 0, ReplAction::Edit, ">|ab"},
        EditCase{"CtrlDOnALineDeletesUnderTheCursor", {},
                 {typed("rdd 1"), press(ReplKey::Home), press(ReplKey::Right), press(ReplKey::EndOfInput)}, "rd 1", 1,
                 ReplAction::Edit, ">r|d 1"},
        EditCase{"CtrlDOnAnEmptyLineEnds", {}, {press(ReplKey::EndOfInput)}, "", 0, ReplAction::End, ">|"},
        EditCase{"CtrlCDropsTheLine", {}, {typed("rd 1"), press(ReplKey::Interrupt)}, "", 0, ReplAction::Drop, ">|"},
        EditCase{"EnterRunsTheLine", {}, {typed("rd 1"), press(ReplKey::Home), press(ReplKey::Enter)}, "rd 1", 0,
                 ReplAction::Run, ">|rd 1"},
        EditCase{"CursorStepsOverAWholeCharacter", {},
                 {typed("a\xC3\xA9z"), press(ReplKey::Left), press(ReplKey::Left), press(ReplKey::Backspace)}, "\xC3\xA9z",
                 0, ReplAction::Edit, ">|\xC3\xA9z"},
        EditCase{"UpRecallsOlderLines", kHistory, {press(ReplKey::Up), press(ReplKey::Up)}, "rt 2", 4,
                 ReplAction::Edit, ">rt 2|"},
        EditCase{"UpStopsAtTheOldest", kHistory,
                 {press(ReplKey::Up), press(ReplKey::Up), press(ReplKey::Up), press(ReplKey::Up), press(ReplKey::Up)},
                 "rd 1", 4, ReplAction::Edit, ">rd 1|"},
        EditCase{"DownComesBackToTheLineBeingTyped", kHistory,
                 {typed("wd 0"), press(ReplKey::Up), press(ReplKey::Up), press(ReplKey::Down), press(ReplKey::Down),
                  press(ReplKey::Down)},
                 "wd 0", 4, ReplAction::Edit, ">wd 0|"},
        EditCase{"SearchShowsTheNewestMatch", kHistory, {press(ReplKey::Search), typed("rd")}, "", 0,
                 ReplAction::Edit, "(reverse-i-search)`rd': |rd 10"},
        EditCase{"SearchAgainFindsAnOlderMatch", kHistory,
                 {press(ReplKey::Search), typed("rd"), press(ReplKey::Search)}, "", 0, ReplAction::Edit,
                 "(reverse-i-search)`rd': |rd 1"},
        EditCase{"SearchPastTheOldestMatchKeepsIt", kHistory,
                 {press(ReplKey::Search), typed("rd"), press(ReplKey::Search), press(ReplKey::Search)}, "", 0,
                 ReplAction::Edit, "(reverse-i-search)`rd': |rd 1"},
        EditCase{"SearchWithoutAMatchFails", kHistory, {press(ReplKey::Search), typed("4 2x")}, "", 0,
                 ReplAction::Edit, "(failing reverse-i-search)`4 2x': wt 4 21|"},
        EditCase{"BackspaceInTheSearchWidensIt", kHistory,
                 {press(ReplKey::Search), typed("t 2"), press(ReplKey::Backspace)}, "", 0, ReplAction::Edit,
                 "(reverse-i-search)`t ': r|t 2"},
        EditCase{"EnterRunsTheMatch", kHistory, {typed("x"), press(ReplKey::Search), typed("wt"), press(ReplKey::Enter)},
                 "wt 4 21", 0, ReplAction::Run, ">|wt 4 21"},
        EditCase{"AnEditingKeyTakesTheMatchAndActs", kHistory,
                 {press(ReplKey::Search), typed("4 2"), press(ReplKey::End), typed("0")}, "wt 4 210", 8,
                 ReplAction::Edit, ">wt 4 210|"},
        EditCase{"CtrlGGoesBackToTheLineBeforeTheSearch", kHistory,
                 {typed("rf 3"), press(ReplKey::Left), press(ReplKey::Search), typed("wt"), press(ReplKey::Cancel)},
                 "rf 3", 3, ReplAction::Edit, ">rf |3"},
        EditCase{"CtrlCInTheSearchDropsTheLine", kHistory,
                 {typed("rf 3"), press(ReplKey::Search), typed("wt"), press(ReplKey::Interrupt)}, "", 0,
                 ReplAction::Drop, ">|"}),
    phylab::testing::CaseName());

// A line wider than the terminal scrolls sideways so the cursor stays in
// view, never in the last column, and never cuts a character in two; what a
// terminal would obey shows as '?'.
TEST(ReplScreen, LongLinesScrollToKeepTheCursorInView) {
  struct Case {
    const char* name;
    std::string line;
    size_t cursor;  // characters before it
    size_t width;
    std::string text;
    size_t shown_column;
  } cases[] = {
      {"fits", "rd 1", 4, 80, ">rd 1", 5},
      {"cursor at the end of a full line", "abcdefgh", 8, 10, "abcdefgh", 8},
      {"last column stays free", "abcdefgh", 8, 9, "bcdefgh", 7},
      {"cursor at the start of a long line", "abcdefghijk", 0, 6, ">abcd", 1},
      {"cursor in the middle", "abcdefghijk", 6, 6, "cdefg", 4},
      {"wide characters counted once", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 4, 4, "\xC3\xA9\xC3\xA9", 2},
      {"narrow terminal", "abc", 3, 1, "", 0},
      {"a C1 control and a stray byte as ?, a tab as a blank", "a\xC2\x9B" "2J\t\xFFz", 6, 80, ">a?2J ?z", 7},
      {"the longest line, cursor at its end", std::string(kReplLineMax, 'x'), kReplLineMax, 8, "xxxxxx", 6},
      {"the longest line, cursor at its start", std::string(kReplLineMax, 'x'), 0, 8, ">xxxxxx", 1},
  };
  for (const Case& c : cases) {
    ReplLineEditor editor;
    for (char ch : c.line) editor.key(ReplKey::Char, ch);
    editor.key(ReplKey::Home);
    for (size_t i = 0; i < c.cursor; ++i) editor.key(ReplKey::Right);
    const ReplScreenLine line = editor.screen(c.width);
    EXPECT_EQ(line.text, c.text) << c.name;
    EXPECT_EQ(line.column, c.shown_column) << c.name;
    EXPECT_LT(line.column, std::max<size_t>(c.width, 2)) << c.name;
  }
}

// A line longer than the history keeps is refused at the key that makes it
// so: the line is dropped, the rest of it up to its Enter is ignored (that
// Enter runs nothing), and the next line is typed as usual.
TEST(ReplScreen, ALineLongerThanTheLimitIsRefusedAtOnce) {
  ReplLineEditor editor;
  EXPECT_EQ(feed(editor, {typed(std::string(kReplLineMax, 'x'))}), ReplAction::Edit);
  EXPECT_EQ(editor.line().size(), kReplLineMax);
  EXPECT_EQ(editor.key(ReplKey::Char, 'y'), ReplAction::Refuse);
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(feed(editor, {typed("more of it"), press(ReplKey::Up), press(ReplKey::Enter)}), ReplAction::Edit);
  EXPECT_EQ(editor.line(), "");
  EXPECT_EQ(feed(editor, {typed("rd 1"), press(ReplKey::Enter)}), ReplAction::Run);
  EXPECT_EQ(editor.line(), "rd 1");
}

TEST(ReplHistory, RemembersLinesOnceAndBrowsesFromTheNewest) {
  ReplLineEditor editor({"rd 1"});
  EXPECT_TRUE(editor.remember("rt 2"));
  EXPECT_FALSE(editor.remember("rt 2")) << "the same as the newest";
  EXPECT_FALSE(editor.remember("   ")) << "blank";
  EXPECT_FALSE(editor.remember("rd\x1b[2J")) << "a control character";
  EXPECT_TRUE(editor.remember("rd 1"));
  EXPECT_EQ(editor.history(), (std::vector<std::string>{"rd 1", "rt 2", "rd 1"}));
  for (size_t i = 0; i < kReplHistoryKept + 5; ++i) editor.remember("rf " + std::to_string(i));
  EXPECT_EQ(editor.history().size(), kReplHistoryKept);
  EXPECT_EQ(editor.history().front(), "rf 5");
  editor.key(ReplKey::Up);
  EXPECT_EQ(editor.line(), "rf " + std::to_string(kReplHistoryKept + 4));
}

TEST(ReplHistoryFile, AppendsPrivatelyLoadsBackAndCutsBackToTheKeptLines) {
  TempFolder temp;
  const fs::path folder = temp.path() / "data" / "phylab";
  std::string why;
  EXPECT_TRUE(load_repl_history(folder, why).empty());
  EXPECT_EQ(why, "") << "no file is an empty history";

  EXPECT_EQ(append_repl_history(folder, "rd 1"), "");
  EXPECT_EQ(append_repl_history(folder, "wt 4 21"), "");
  const fs::path file = folder / kReplHistoryFileName;
  EXPECT_EQ(read_file(file), "rd 1\nwt 4 21\n");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(load_repl_history(folder, why), (std::vector<std::string>{"rd 1", "wt 4 21"}));

  // Lines a terminal must not be sent, and blank ones, are left out on loading.
  temp.write("data/phylab/" + std::string(kReplHistoryFileName), "rd 1\r\n\n  \nrd\x1b]0;x\x07\nrt 2");
  EXPECT_EQ(load_repl_history(folder, why), (std::vector<std::string>{"rd 1", "rt 2"}));

  // Twice the kept lines: the file is written again with the newest.
  std::string many;
  for (size_t i = 0; i + 1 < 2 * kReplHistoryKept; ++i) many += "rf " + std::to_string(i) + "\n";
  temp.write("data/phylab/" + std::string(kReplHistoryFileName), many);
  EXPECT_EQ(append_repl_history(folder, "last"), "");
  const std::vector<std::string> kept = load_repl_history(folder, why);
  ASSERT_EQ(kept.size(), kReplHistoryKept);
  EXPECT_EQ(kept.front(), "rf " + std::to_string(kReplHistoryKept));
  EXPECT_EQ(kept.back(), "last");
  std::string kept_text;
  for (const std::string& line : kept) kept_text += line + "\n";
  EXPECT_EQ(read_file(file), kept_text) << "only the kept lines stay in the file";
}

TEST(ReplHistoryFile, NeverReadsOrWritesThroughASymbolicLink) {
  TempFolder temp;
  const fs::path folder = temp.path() / "phylab";
  fs::create_directory(folder);
  fs::permissions(folder, fs::perms::owner_all);
  const std::string target = temp.write("elsewhere.txt", "secret\n");
  fs::create_symlink(target, folder / kReplHistoryFileName);

  std::string why;
  EXPECT_TRUE(load_repl_history(folder, why).empty());
  EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
  const std::string appended = append_repl_history(folder, "rd 1");
  EXPECT_NE(appended.find("symbolic link"), std::string::npos) << appended;
  EXPECT_EQ(read_file(target), "secret\n");
}

// --- The program on a pseudo-terminal ----------------------------------------

// phylab-cli --sim repl on a pseudo-terminal, its data folder under `data_home`.
class TerminalRepl {
 public:
  // `bench`: options of the simulated bench, after --sim.
  explicit TerminalRepl(const fs::path& data_home, const std::vector<std::string>& bench = {}) {
    struct winsize size {};
    size.ws_col = 200;
    size.ws_row = 40;
    std::vector<std::string> args = {PHYLAB_CLI_PROGRAM, "--sim"};
    args.insert(args.end(), bench.begin(), bench.end());
    args.push_back("repl");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_ = ::forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
      ::execv(PHYLAB_CLI_PROGRAM, argv.data());
      ::_exit(127);
    }
  }
  int master() const { return master_; }
  pid_t pid() const { return pid_; }
  ~TerminalRepl() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) ::close(master_);
  }
  bool started() const { return pid_ > 0; }

  void type(const std::string& keys) {
    const ssize_t n = ::write(master_, keys.data(), keys.size());
    EXPECT_EQ(n, static_cast<ssize_t>(keys.size()));
  }
  // Reads until the output since the last wait holds `text` (true), or for
  // 20 s (false).
  bool wait_for(const std::string& text) {
    const Deadline deadline = seconds_from_now(20);
    for (;;) {
      const size_t at = screen_.find(text, seen_);
      if (at != std::string::npos) {
        seen_ = at + text.size();
        return true;
      }
      if (!read_more(master_, screen_, deadline)) return false;
    }
  }
  // The exit status once it ended within 20 s, else -1 (killed then).
  int wait_end() {
    const ChildEnd end = await_child(pid_, {{master_, &screen_, nullptr}}, seconds_from_now(20));
    ended_ = true;
    return end.exit_code();
  }
  // True once it ended before `deadline` (reading the screen meanwhile), its
  // exit status in `exit_code`; else false and still running.
  bool ended_by(Deadline deadline, int& exit_code) {
    const ChildEnd end = await_child(pid_, {{master_, &screen_, nullptr}}, deadline, false);
    ended_ = end.ended;
    exit_code = end.exit_code();
    return end.ended;
  }
  // Once the command of the line just typed is under way: the terminal has
  // Ctrl-C as its interrupt again (as the repl sets it for a command) and the
  // program sits waiting in it (a delay, a chassis call).
  bool wait_command_waits() {
    const auto interrupt_on = [this] {
      termios t{};
      return ::tcgetattr(master_, &t) == 0 && (t.c_lflag & ISIG) != 0;
    };
    return wait_until_waiting(pid_, seconds_from_now(20), interrupt_on) && interrupt_on();
  }
  const std::string& screen() const { return screen_; }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  bool ended_ = false;
  std::string screen_;
  size_t seen_ = 0;
};

// What a terminal shows: the line redrawn after ">" from the start.
std::string redrawn(const std::string& text) { return "\r>" + text + "\x1b[K"; }

TEST(ReplOnATerminal, EditsWithTheKeysAndKeepsItsHistoryBetweenSessions) {
  TempFolder temp;
  const fs::path data_home = temp.path() / "data";
  {
    TerminalRepl repl(data_home);
    ASSERT_TRUE(repl.started());
    ASSERT_TRUE(repl.wait_for(">")) << repl.screen();
    // Home/Ctrl-A and End/Ctrl-E as the terminals send them, Delete, Left.
    repl.type("d 2");
    repl.type("\x1b[H");  // Home
    repl.type("r");
    ASSERT_TRUE(repl.wait_for(redrawn("rd 2"))) << repl.screen();
    repl.type("\x1b[F" "x\x1b[D\x1b[3~");  // End, x, Left, Delete
    repl.type("\r");
    ASSERT_TRUE(repl.wait_for("\r\n2000\r\n")) << repl.screen();
    repl.type("t 3\x01r\x05\r");  // Ctrl-A, Ctrl-E
    ASSERT_TRUE(repl.wait_for("\r\n5D11\r\n")) << repl.screen();
    repl.type("wt 4 21\x1bOH\x1b[1~\x1b[4~\r");  // Home and End in their other forms
    repl.type("rt 4\r");
    ASSERT_TRUE(repl.wait_for("\r\n21\r\n")) << repl.screen();
    repl.type("quit\r");
    EXPECT_EQ(repl.wait_end(), 0) << repl.screen();
  }
  EXPECT_EQ(read_file(data_home / "phylab" / kReplHistoryFileName), "rd 2\nrt 3\nwt 4 21\nrt 4\n");

  TerminalRepl again(data_home);
  ASSERT_TRUE(again.started());
  ASSERT_TRUE(again.wait_for(">")) << again.screen();
  // Up recalls the last session's lines; Ctrl-R finds an older one.
  again.type("\x1b[A\x1b[A");
  ASSERT_TRUE(again.wait_for(redrawn("wt 4 21"))) << again.screen();
  again.type("\x03");  // Ctrl-C drops it
  ASSERT_TRUE(again.wait_for("^C\r\n")) << again.screen();
  again.type("\x12" "rd");
  ASSERT_TRUE(again.wait_for("(reverse-i-search)`rd': rd 2")) << again.screen();
  again.type("\r");
  ASSERT_TRUE(again.wait_for("\r\n2000\r\n")) << again.screen();
  again.type("\x04");  // Ctrl-D on an empty line
  EXPECT_EQ(again.wait_end(), 0) << again.screen();
  EXPECT_EQ(again.screen().find("5D11"), std::string::npos) << "Ctrl-C ran nothing";
  EXPECT_EQ(read_file(data_home / "phylab" / kReplHistoryFileName), "rd 2\nrt 3\nwt 4 21\nrt 4\nrd 2\n");
}

// While a command runs, Ctrl-C stops it and leaves the repl open; keys typed
// meanwhile (a Ctrl-D included) wait for the editor and then take effect.
TEST(ReplOnATerminal, CtrlCStopsTheRunningCommandAndKeysTypedMeanwhileWait) {
  TempFolder temp;
  const std::string script = temp.write("long.txt", "delay 20000\r\n");
  TerminalRepl repl(temp.path() / "data");
  ASSERT_TRUE(repl.started());
  ASSERT_TRUE(repl.wait_for(">")) << repl.screen();
  const auto started = std::chrono::steady_clock::now();
  repl.type("runscript " + script + "\r");
  ASSERT_TRUE(repl.wait_for("\r\n")) << repl.screen();
  ASSERT_TRUE(repl.wait_command_waits()) << repl.screen();
  repl.type("\x03");
  repl.type("rd 2\r\x04");
  ASSERT_TRUE(repl.wait_for("\r\n2000\r\n")) << repl.screen();
  EXPECT_EQ(repl.wait_end(), 0) << repl.screen();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the delay was not cut short";
}

// A second Ctrl-C while a command runs ends the program at once, and the
// terminal is as the repl found it: echo and line editing on again.
TEST(ReplOnATerminal, SecondCtrlCDuringACommandEndsWithTheTerminalPutBack) {
  TempFolder temp;
  // Each chassis call takes a second, and one under way is not cut short:
  // both presses come while the command runs.
  TerminalRepl repl(temp.path() / "data", {"--chassis-latency", "1000"});
  ASSERT_TRUE(repl.started());
  ASSERT_TRUE(repl.wait_for(">")) << repl.screen();
  termios raw{};
  ASSERT_EQ(::tcgetattr(repl.master(), &raw), 0);
  EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u) << "the editor's own mode";
  repl.type("rd 1\r");
  ASSERT_TRUE(repl.wait_for("\r\n")) << repl.screen();
  ASSERT_TRUE(repl.wait_command_waits()) << repl.screen();
  repl.type("\x03");
  // Two presses typed at once may reach the program as one signal: Ctrl-C
  // again every 100 ms until it ends, as a user would, while the first
  // press's chassis call (a second long) is still under way.
  const auto pressed = std::chrono::steady_clock::now();
  const Deadline give_up = pressed + std::chrono::seconds(5);
  int exit_code = 0;
  bool ended = false;
  while (!ended && std::chrono::steady_clock::now() < give_up) {
    repl.type("\x03");
    ended = repl.ended_by(std::min(give_up, std::chrono::steady_clock::now() + std::chrono::milliseconds(100)), exit_code);
  }
  ASSERT_TRUE(ended) << "the second press ends it\n" << repl.screen();
  EXPECT_EQ(exit_code, -1) << repl.screen();
  termios after{};
  ASSERT_EQ(::tcgetattr(repl.master(), &after), 0);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
}

// SIGTERM or SIGHUP while a command runs (a kill, the terminal closed) stop
// the command as Ctrl-C does and then end the repl, with the terminal as the
// repl found it and the status of a stop.
TEST(ReplOnATerminal, TermOrHangupDuringACommandEndsTheReplWithTheTerminalPutBack) {
  for (const int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    TempFolder temp;
    const std::string script = temp.write("long.txt", "delay 20000\r\n");
    TerminalRepl repl(temp.path() / "data");
    ASSERT_TRUE(repl.started());
    ASSERT_TRUE(repl.wait_for(">")) << repl.screen();
    const auto started = std::chrono::steady_clock::now();
    repl.type("runscript " + script + "\r");
    ASSERT_TRUE(repl.wait_for("\r\n")) << repl.screen();
    ASSERT_TRUE(repl.wait_command_waits()) << repl.screen();
    ::kill(repl.pid(), signal_number);
    EXPECT_EQ(repl.wait_end(), 130) << repl.screen();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << "the delay was not cut short";
    termios after{};
    ASSERT_EQ(::tcgetattr(repl.master(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), static_cast<tcflag_t>(ICANON | ECHO | ISIG));
  }
}

}  // namespace
}  // namespace phylab::cli
