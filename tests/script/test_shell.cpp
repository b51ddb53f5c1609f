// The interactive shell on its transcript: keys, answers, history recall.
#include <gtest/gtest.h>

#include "script/interactive_shell.h"
#include "script_fixture.h"

using namespace phylab;
using namespace phylab::testing;

// Runs a second engine whose output is a ShellTranscript, so answers land in the transcript's text
// and history. InteractiveShell turns key presses on that transcript into engine commands.
class ScriptShellTest : public ScriptEngineTest {
 protected:
  ScriptShellTest() {
    // Every test starts at a bare prompt, as a fresh shell does.
    transcript.set_text(">");
    // The lambda reads output_name on each call, so a test can set the file name after the fixture
    // is built.
    shell_logic.output_file_name = [this] { return output_name; };
  }
  // Types a line after the prompt and presses Enter.
  bool command(const std::string& typed) {
    // Typing is simulated by adding the text at the end of the transcript. key_down reports
    // whether the shell handled the key.
    transcript.set_text(transcript.text() + typed);
    return shell_logic.key_down(ShellKey::Enter);
  }
  // This is the text being edited, from just after the last prompt character to the end.
  std::string after_last_prompt() const { return transcript.text().substr(transcript.text().rfind('>') + 1); }

  ShellTranscript transcript;
  ScriptEngine shell_engine{ScriptLayers{fpga, mdio, board, usb, selections, clock, &chassis}, transcript,
                               temp.path() / "data"};
  InteractiveShell shell_logic{shell_engine, transcript};
  std::string output_name;
};

// Command names are matched without regard to case. A doubled blank is a format error, while a
// leading blank makes the command unknown. Every typed line, refused or not, goes to the front of
// the history unchanged.
TEST_F(ScriptShellTest, CommandsAnswerAfterTheTypedLineAndGoToTheHistoryAsTyped) {
  struct Case {
    const char* typed;
    const char* answer;
  };
  const Case cases[] = {
      {"RD 1", "1234"},
      {"rd  1", "Wrong command format"},
      {" rd 1", "Command not found"},
      {"rd zz", "Wrong command format: 'zz' is not a hex number"},
      {"rd 0x1", "1234"},
      {"rd 8001", "FFFF"},  // a short word with bit 15 set is negative: no such register
      {"rf 40", "ABCD1234"},
      {"rt 2", "22"},
      {"rpid 1 2", "141"},
      {"wf 1", "Wrong command format"},
      {"wpid 1 2", "Wrong command format"},
      {"resetdut now", ""},
      {"wd 4 ffff", ""},
      {"wt 5 1234", ""},
      {"wpid 1 6 55", ""},
      {"foo", "Command not found"},
  };
  mii(0) = 0x1140;
  mii(1) = 0x1234;
  device.fpga[0x40] = 0xABCD1234u;
  dut(0) = 0x1000;
  dut(2) = 0x0141;
  ts(2) = 0x22;
  for (const Case& c : cases) {
    // Resetting to a bare prompt makes the expected text exactly this one exchange.
    transcript.set_text(">");
    ASSERT_TRUE(command(c.typed)) << c.typed;
    const std::string expected =
        std::string(">") + c.typed + "\r\n" + (*c.answer ? std::string(c.answer) + "\r\n>" : std::string(">"));
    EXPECT_EQ(transcript.text(), expected) << c.typed;
    EXPECT_EQ(transcript.shell_history().front(), c.typed);
    EXPECT_EQ(transcript.caret(), transcript.text().size()) << c.typed;
  }
  EXPECT_EQ(dut(0), 0x9000);
  EXPECT_EQ(mii(4), 0xFFFF);
  EXPECT_EQ(ts(5), 0x1234);
  EXPECT_EQ(dut(6), 0x55);
  // execute_shell_command returns the answer text with its line end, the same text the transcript
  // shows.
  EXPECT_EQ(shell_logic.execute_shell_command("rd 1"), "1234\r\n");
}

// Typed addresses and values mean what the user meant: "0x4" is 4, and a
// word that is not wholly a hex number touches nothing.
TEST_F(ScriptShellTest, TypedHexIsReadWholeOrRefusedBeforeAnyAccess) {
  struct Case {
    const char* typed;
    std::vector<std::string> mii_calls;  // empty: refused, nothing reached the PHY
  };
  const Case cases[] = {
      {"wd 0x4 0x1E1", {"write 1 4"}},
      {"wd 0X4 1e1", {"write 1 4"}},
      {"rd 0x10", {"read 1 16"}},
      {"wd 0x4 zz", {}},
      {"wd zz 1E1", {}},
      {"wd 4G 1", {}},
      {"wd 0x 1", {}},
      {"rd 0x", {}},
      {"rd 12G4", {}},
  };
  // Calls and registers are reset in each case, so each case sees an untouched PHY. Register 0
  // checks that no case wrote beyond its intended register.
  for (const Case& c : cases) {
    fake_mii_port().calls.clear();
    mii(0) = 0x1140;
    mii(4) = 0x01E1;
    const std::string answer = shell_logic.execute_shell_command(c.typed);
    EXPECT_EQ(fake_mii_port().calls, c.mii_calls) << c.typed;
    if (c.mii_calls.empty()) {
      // A refusal names the offending word, and no MII call happens before it.
      EXPECT_EQ(answer.rfind("Wrong command format: '", 0), 0u) << c.typed << ": " << answer;
      EXPECT_NE(answer.find("is not a hex number"), std::string::npos) << answer;
    }
    EXPECT_EQ(mii(0), 0x1140) << c.typed << ": BMCR written";
  }
  fake_mii_port().calls.clear();
  shell_logic.execute_shell_command("wd 0x4 0x1E1");
  EXPECT_EQ(mii(4), 0x01E1);

  // Board paths: the FPGA and TS writes, and the PHY address of rpid/wpid (decimal).
  device.frames.clear();
  EXPECT_EQ(shell_logic.execute_shell_command("wf 0x40 zz"), "Wrong command format: 'zz' is not a hex number\r\n");
  EXPECT_EQ(shell_logic.execute_shell_command("wt 5 0x"), "Wrong command format: '0x' is not a hex number\r\n");
  // The PHY address of rpid and wpid is read as decimal, so the 0x prefix is refused there though
  // it is fine for hex fields.
  EXPECT_EQ(shell_logic.execute_shell_command("wpid 0x1 6 55"),
            "Wrong command format: '0x1' is not a decimal PHY address\r\n");
  EXPECT_TRUE(device.frames.empty());
  // TS writes accept the prefix on both the address and the value.
  EXPECT_EQ(shell_logic.execute_shell_command("wt 0x5 0x1234"), "");
  EXPECT_EQ(ts(5), 0x1234);
}

TEST_F(ScriptShellTest, EnterOnABarePromptOrAStrayLineBreakRunsNothing) {
  EXPECT_TRUE(shell_logic.key_down(ShellKey::Enter));
  EXPECT_EQ(transcript.text(), ">");
  // A trailing CR LF is removed, and Enter then runs nothing, so the history still holds only the
  // start-up entry.
  transcript.set_text(">rd 1\r\n");
  EXPECT_TRUE(shell_logic.key_down(ShellKey::Enter));
  EXPECT_EQ(transcript.text(), ">rd 1");
  EXPECT_EQ(transcript.shell_history(), std::vector<std::string>{""});
  EXPECT_TRUE(fake_mii_port().calls.empty());

  // Any other key takes one stray line break away and is left to the control.
  transcript.set_text(">rd\n");
  // Other keys return false, so the control handles them after the stray LF is removed.
  EXPECT_FALSE(shell_logic.key_down(ShellKey::Other));
  EXPECT_EQ(transcript.text(), ">rd");
  // Caret 1 is just after the prompt. Left there does not move into the prompt; the caret jumps to
  // the text's end, 3 for ">rd".
  transcript.set_caret(1);
  EXPECT_TRUE(shell_logic.key_down(ShellKey::Left));
  EXPECT_EQ(transcript.caret(), 3u);
}

TEST_F(ScriptShellTest, UpUpDownWalksTheHistory) {
  for (const char* c : {"rd 1", "rd 2", "rd 3"}) command(c);
  std::vector<std::string> shown;
  for (ShellKey k : {ShellKey::Up, ShellKey::Up, ShellKey::Down, ShellKey::Down, ShellKey::Down}) {
    EXPECT_TRUE(shell_logic.key_down(k));
    shown.push_back(after_last_prompt());
  }
  // The first Down after two Ups shows "rd 1", one older than the last entry shown. The later
  // Downs walk back to "rd 3".
  EXPECT_EQ(shown, (std::vector<std::string>{"rd 3", "rd 2", "rd 1", "rd 2", "rd 3"}));
  EXPECT_EQ(transcript.caret(), transcript.text().size());

  // Past the oldest entry the start-up entry (empty) is shown and the cursor stays.
  for (int i = 0; i < 6; ++i) shell_logic.key_down(ShellKey::Up);
  EXPECT_EQ(after_last_prompt(), "");
  // Index 3 is the empty start-up entry in the four-entry history, and Up stops there.
  EXPECT_EQ(transcript.history_cursor, 3);
}

TEST_F(ScriptShellTest, RunscriptKeepsTheCaseOfTheNameAndLowersTheStopFlag) {
  mii(1) = 0x1234;
  const std::string script = temp.write("MyScript.TXT", "rd 1\r\n");
  output_name = temp.name("Out.txt");
  // If the shell did not lower this flag, the run would stop before rd 1 could answer.
  shell_engine.stop_requested = true;
  ASSERT_TRUE(command("RunScript \"" + script + "\""));
  // The command is recognized whatever its case, but the file name keeps its case.
  EXPECT_EQ(transcript.text(), ">RunScript \"" + script + "\"\r\n<rd 1> = 1234\r\n>");
  EXPECT_EQ(read_file(output_name), "<rd 1> = 1234\r\n");

  transcript.set_text(">");
  ASSERT_TRUE(command("runscript " + temp.name("MISSING.txt")));
  EXPECT_EQ(transcript.text(), ">runscript " + temp.name("MISSING.txt") + "\r\nScript Error: <Script doesn't exist>\r\n>");
  EXPECT_EQ(transcript.shell_history()[0], "runscript " + temp.name("MISSING.txt"));
  // Script results went to the history while the script ran.
  EXPECT_EQ(transcript.shell_history()[1], "RunScript \"" + script + "\"");
  // History is newest first, so the script's result line, added during the run, sits below the
  // command that started it.
  EXPECT_EQ(transcript.shell_history()[2], "<rd 1> = 1234");
}
