// The transcript, its size rule, the history and the shell timer.
#include <gtest/gtest.h>

#include <sstream>

#include "script/shell_transcript.h"

using namespace phylab;

TEST(ScriptTranscript, AppendAddsLineEndAndPromptAndOffersNonBlankTextToHistory) {
  ShellTranscript t;
  int changes = 0;
  // on_changed fires once for set_text and once for each append, giving 4.
  t.on_changed = [&] { ++changes; };
  t.set_text(">");
  t.append_to_shell("hello", true);
  EXPECT_EQ(t.text(), ">hello\r\n>");
  EXPECT_EQ(t.caret(), t.text().size());
  t.append_to_shell("   ", true);  // blanks only: shown, not kept
  t.append_to_shell("error", false);
  EXPECT_EQ(t.text(), ">hello\r\n>   \r\n>error\r\n>");
  // Only non-blank text offered with true is kept. The empty start-up entry stays last.
  EXPECT_EQ(t.shell_history(), (std::vector<std::string>{"hello", ""}));
  EXPECT_EQ(changes, 4);
}

// The empty start-up entry plus 30 commands gives 31. The next command pushes out the oldest entry
// and puts history_cursor back at 0.
TEST(ScriptTranscript, HistoryKeepsThirtyOneEntriesNewestFirst) {
  ShellTranscript t;
  for (int i = 1; i <= 30; ++i) t.AddToHistory("cmd" + std::to_string(i));
  ASSERT_EQ(t.shell_history().size(), 31u);
  EXPECT_EQ(t.shell_history().back(), "");  // the start-up entry is still the oldest
  t.history_cursor = 5;
  t.AddToHistory("cmd31");
  EXPECT_EQ(t.shell_history().size(), 31u);
  EXPECT_EQ(t.shell_history().front(), "cmd31");
  EXPECT_EQ(t.shell_history().back(), "cmd1");
  EXPECT_EQ(t.history_cursor, 0);
}

// Text over kTranscriptLimit is cut to its last kTranscriptKeep characters. The appended
// "tail\r\n>" is 7 characters and ends it, and the caret moves to the end.
TEST(ScriptTranscript, BeyondThirtyThousandCharactersKeepsTheLastFifteenThousand) {
  ShellTranscript t;
  t.set_text(std::string(kTranscriptLimit, 'a'));
  EXPECT_EQ(t.text().size(), kTranscriptLimit);  // at the limit: untouched
  t.set_caret(3);
  EXPECT_EQ(t.caret(), 3u);
  t.append_to_shell("tail", false);
  ASSERT_EQ(t.text().size(), kTranscriptKeep);
  EXPECT_EQ(t.text().substr(kTranscriptKeep - 7), "tail\r\n>");
  EXPECT_EQ(t.caret(), kTranscriptKeep);
}

// The timer starts enabled, and a single tick moves the caret to the end (4 for ">abc") and then
// disables the timer.
TEST(ScriptTranscript, ShellTimerPutsTheCaretAtTheEndOnce) {
  ShellTranscript t;
  t.set_text(">abc");
  t.set_caret(1);
  ASSERT_TRUE(t.shell_timer_enabled());
  t.shell_timer_tick();
  EXPECT_EQ(t.caret(), 4u);
  EXPECT_FALSE(t.shell_timer_enabled());
  t.set_caret(1);
  t.shell_timer_tick();  // disabled: no effect
  EXPECT_EQ(t.caret(), 1u);
  t.enable_shell_timer();
  EXPECT_TRUE(t.shell_timer_enabled());
}

// The trailing CR LF of a text is replaced by one LF, and empty text gives an empty line. The bool
// changes nothing in the stream.
TEST(ScriptTranscript, StreamOutputWritesOneLinePerText) {
  std::ostringstream out;
  StreamShellOutput shell(out);
  shell.append_to_shell("<rd 1> = 1140", true);
  shell.append_to_shell("1140\r\n", false);
  shell.append_to_shell("", false);
  EXPECT_EQ(out.str(), "<rd 1> = 1140\n1140\n\n");
}
