// The files a script run reads and writes: the script read line by line, the
// output file and the loop file when the system refuses them, the loop body
// of one engine against another's, and the limit on scripts one run starts.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "script/script_line_reader.h"
#include "util/data_folder.h"
#include "script_fixture.h"
#include "small_tmpfs.h"

using namespace phylab;
using namespace phylab::testing;

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

namespace {

size_t count_starting(const Lines& lines, const std::string& start) {
  return static_cast<size_t>(
      std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(start, 0) == 0; }));
}

Lines read_lines(const std::string& path, bool lf_ends_line = false) {
  ScriptFileLines reader(path, lf_ends_line);
  Lines lines;
  std::string line;
  while (reader.next(line)) lines.push_back(reader.line_cut() ? "<cut " + std::to_string(line.size()) + ">" : line);
  return lines;
}

}  // namespace

TEST(ScriptFileLines, EndsLinesAtCrLfOrALoneCrAcrossReadChunks) {
  TempFolder temp;
  const std::string long_line(64 * 1024 - 1, 'a');  // its CR is the last byte of the first chunk, its LF the first of the next
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"CR LF and a last line without end", "rd 1\r\nrt 2", {"rd 1", "rt 2"}},
      {"lone CR, empty line", "a\rb\r\r\nc\r\n", {"a", "b", "", "c"}},
      {"lone LF stays inside", "a\nb\n", {"a\nb\n"}},
      {"second LF after CR LF starts the next line", "a\r\n\nb\r\n", {"a", "\nb"}},
      {"CR LF split between chunks", long_line + "\r\nnext\r\n", {long_line, "next"}},
      {"empty file", "", {}},
      {"over-long line is cut and marked", std::string(kMaxScriptLineLength + 10, 'x') + "\r\nrd 1\r\n",
       {"<cut " + std::to_string(kMaxScriptLineLength) + ">", "rd 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_lines(temp.write("s.txt", c.bytes)), c.lines) << c.name;
}

TEST(ScriptFileLines, WithLfEndsLineALoneLfEndsALineAndCrLfStaysOneEnd) {
  TempFolder temp;
  const std::string long_line(64 * 1024 - 1, 'a');  // the end's CR closes the first chunk
  struct Case {
    const char* name;
    std::string bytes;
    Lines lines;
  };
  const Case cases[] = {
      {"LF ends", "rd 1\nrt 2\n", {"rd 1", "rt 2"}},
      {"LF, CR LF and CR mixed, last line without end", "a\nb\r\nc\rd", {"a", "b", "c", "d"}},
      {"empty lines", "a\n\n\r\n\rb", {"a", "", "", "", "b"}},
      {"LF CR is two ends", "a\n\rb", {"a", "", "b"}},
      {"CR LF split between chunks", long_line + "\r\nnext\n", {long_line, "next"}},
      {"LF ends an over-long line's rest", std::string(kMaxScriptLineLength + 10, 'x') + "\nrd 1\n",
       {"<cut " + std::to_string(kMaxScriptLineLength) + ">", "rd 1"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_lines(temp.write("s.txt", c.bytes), true), c.lines) << c.name;
}

// A lone LF keeps the lines of a file written on Linux together: the script
// error (or the comment that swallowed them) is followed by one note per
// script and run that names the file and how to run it; with lf_ends_line
// the file runs line by line, also the scripts it calls.
TEST_F(ScriptEngineTest, LfLineEndsAreNotedOnceAfterTheirErrorOrRunWithLfEndsLine) {
  mii(1) = 5;
  const std::string called = temp.write("called.txt", "rd 1\n");
  struct Case {
    const char* name;
    std::string file;   // in the temporary folder
    std::string bytes;
    bool lf_ends_line;
    Lines lines;        // {script} is the script's full name, {note} the note on it
    int errors;
  };
  const std::string note = "Note: {script} has LF line ends; a script line ends at CR LF or CR, so its lines ran "
                           "together. Run it with: phylab-cli run --lf ";
  const Case cases[] = {
      {"an error on a line that holds LF", "s.txt", "rd 1\nrd 1\n", false,
       {"Script Error: <rd 1\\nrd 1\\n>", note + "{script}"}, 1},
      {"a comment that swallowed lines", "s.txt", "// check\nrd 1\n", false, {note + "{script}"}, 0},
      {"a comment at a line's end", "s.txt", "rd 1 // check\nrd 1\r\n", false, {"<rd 1> = 5", note + "{script}"}, 0},
      {"a comment's own LF at its end only", "s.txt", "// check\n\r\nrd 1\r\n", false, {"<rd 1> = 5"}, 0},
      {"noted once per script", "s.txt", "bogus\n1\r\nbogus\n2\r\n", false,
       {"Script Error: <bogus\\n1>", note + "{script}", "Script Error: <bogus\\n2>"}, 2},
      {"an error on a line without LF has no note", "s.txt", "bogus 1\r\nrd 1\r\n", false,
       {"Script Error: <bogus 1>", "<rd 1> = 5"}, 1},
      {"a name a shell must see quoted", "my script's.txt", "rd 1\n", false,
       {"Script Error: <rd 1\\n>", note + "'{script-quoted}'"}, 1},
      {"lf_ends_line runs each line", "s.txt", "rd 1\n// check\nrd 1\n", true, {"<rd 1> = 5", "<rd 1> = 5"}, 0},
      {"lf_ends_line holds for a called script", "s.txt", "runscript \"" + called + "\"\n", true,
       {"<rd 1> = 5"}, 0},
  };
  for (const Case& c : cases) {
    shell.lines.clear();
    const std::string script = temp.write(c.file, c.bytes);
    std::string quoted;
    for (char ch : script) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    Lines expected;
    for (std::string line : c.lines) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"{script-quoted}", quoted}, {"{script}", script}})
        for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + value.size()))
          line.replace(at, key.size(), value);
      expected.push_back(line);
    }
    engine.lf_ends_line = c.lf_ends_line;
    const std::string output = temp.name("out.txt");
    engine.run_script(script, output, false);
    const Lines shown(shell.lines.begin() + 1, shell.lines.end());  // after RunScript "..."
    EXPECT_EQ(shown, expected) << c.name;
    EXPECT_EQ(engine.error_count(), c.errors) << c.name;
    // The output file gets what the shell got.
    std::string in_file;
    for (const std::string& line : expected) in_file += line + "\r\n";
    EXPECT_EQ(read_file(output), in_file) << c.name;
  }
}

TEST_F(ScriptEngineTest, AnOverLongLineIsOneScriptErrorAndTheRunGoesOn) {
  mii(1) = 5;
  engine.run_script_file(temp.write("s.txt", std::string(3 * kMaxScriptLineLength, 'z') + "\nrd 1\r\nrd 1\r\n"), "",
                         false);
  ASSERT_EQ(shell.lines.size(), 2u);
  EXPECT_EQ(shell.lines[0], "Script Error: <Line longer than " + std::to_string(kMaxScriptLineLength) +
                                " characters: " + std::string(40, 'z') + "...>");
  EXPECT_EQ(shell.lines[1], "<rd 1> = 5");
}

// Two engines of one user share the data folder, as two programs do: each
// loop runs the body its own engine recorded, even when the other one
// records a loop between its passes.
TEST_F(ScriptEngineTest, OverlappingRunsEachRunTheirOwnLoopBody) {
  RecordingShell other_shell;
  ScriptEngine other{ScriptLayers{fpga, mdio, board, usb, selections, clock, &chassis}, other_shell,
                        temp.path() / "data"};
  const std::string mine = temp.write("a.txt", "loop 3\r\necho A\r\nendloop\r\n");
  const std::string theirs = temp.write("b.txt", "loop 2\r\necho B\r\necho B\r\nendloop\r\n");
  bool started = false;
  clock.on_events = [&] {
    if (started || engine.loop_count != 0 || engine.loop_body().empty()) return;
    started = true;  // after the first pass of mine: the other program records and runs its loop
    other.run_script_file(theirs, temp.name("b-out.txt"), false);
  };
  engine.run_script_file(mine, temp.name("a-out.txt"), false);
  ASSERT_TRUE(started);
  EXPECT_EQ(read_file(temp.name("a-out.txt")), "A\r\nA\r\nA\r\n");
  EXPECT_EQ(read_file(temp.name("b-out.txt")), "B\r\nB\r\nB\r\nB\r\n");
  // The file still holds the body last recorded, as before.
  EXPECT_EQ(read_file(temp.path() / "data" / kLoopFileName), "echo B\r\necho B\r\n");
}

TEST_F(ScriptEngineTest, AnOutputFileThatRefusesWritesIsReportedOnce) {
  // /dev/full opens but takes no byte: every line fails, one error says so.
  const std::string script = temp.write("s.txt", "echo one\r\nrd 1\r\necho two\r\n");
  engine.run_script(script, "/dev/full", true);
  EXPECT_EQ(count_starting(shell.lines, "Script Error: <Output file can't be written: /dev/full: "), 1u)
      << ::testing::PrintToString(shell.lines);
  EXPECT_EQ(engine.error_count(), 1);
  // Every line reached the shell; the refusal shows when the batch is written
  // (here at the end of the run).
  ASSERT_GE(shell.lines.size(), 2u);
  EXPECT_EQ(shell.lines[shell.lines.size() - 2], "two");
}

TEST_F(ScriptEngineTest, OutputOnAFullOrReadOnlyDiskIsReportedOnce) {
  SmallTmpfs disk(16 * 1024);
  PHYLAB_REQUIRE_TMPFS(disk);
  const std::string out = (disk.path() / "out.txt").string();
  // Each pass writes a line until the disk is full, half-way through the loop.
  const std::string script = temp.write("s.txt", "loop 200\r\necho " + std::string(200, 'r') + "\r\nendloop\r\n");
  engine.run_script(script, out);
  EXPECT_EQ(count_starting(shell.lines, "Script Error: <Output file can't be written: " + out + ": No space left"), 1u);
  EXPECT_EQ(engine.error_count(), 1);
  const std::string written = read_file(out);
  EXPECT_GT(written.size(), 0u);
  EXPECT_LT(written.size(), 200u * 202u);

  ASSERT_TRUE(disk.make_read_only());
  shell.lines.clear();
  engine.run_script(temp.write("t.txt", "echo x\r\necho y\r\n"), out, true);  // --append
  EXPECT_EQ(count_starting(shell.lines, "Script Error: <Output file can't be written: " + out + ": Read-only"), 1u)
      << ::testing::PrintToString(shell.lines);
  EXPECT_EQ(engine.error_count(), 1);
}

TEST(ScriptDataFolder, LoopOnAFullDataFolderRunsItsBodyAndSaysTheFileIsNotWritten) {
  SmallTmpfs disk(16 * 1024);
  PHYLAB_REQUIRE_TMPFS(disk);
  struct Rig : FakeBoardStack {
    PhySelections selections;
    RecordingShell shell;
  } rig;
  ScriptEngine engine{ScriptLayers{rig.fpga, rig.mdio, rig.board, rig.usb, rig.selections, rig.clock, nullptr},
                         rig.shell, disk.path() / "data"};
  ASSERT_EQ(ensure_private_folder(disk.path() / "data"), "");
  disk.fill();
  TempFolder temp;
  const std::string out = temp.name("out.txt");
  engine.run_script(temp.write("s.txt", "loop 3\r\necho in loop\r\nendloop\r\nloop 2\r\necho again\r\nendloop\r\n"),
                    out);
  EXPECT_EQ(read_file(out), "Script Error: <Loop file can't be written: cannot write " +
                                (disk.path() / "data" / kLoopFileName).string() +
                                ": No space left on device>\r\nin loop\r\nin loop\r\nin loop\r\nagain\r\nagain\r\n");
  EXPECT_EQ(engine.error_count(), 1);
}

TEST_F(ScriptEngineTest, OneRunStartsAtMost10000Scripts) {
  const std::string limit_error = "Script Error: <runscript \"b.txt\": one run may start at most 10000 scripts>";
  // A wide tree: the first script and 9,999 calls run, the next call ends the run.
  std::string wide;
  for (int i = 0; i < kMaxScriptsPerRun + 5; ++i) wide += "runscript \"b.txt\"\r\n";
  temp.write("b.txt", "echo b\r\n");
  const std::string out = temp.name("out.txt");
  engine.run_script(temp.write("a.txt", wide + "echo a done\r\n"), out);
  EXPECT_EQ(count_starting(shell.lines, "b"), static_cast<size_t>(kMaxScriptsPerRun - 1));
  EXPECT_EQ(shell.lines.back(), limit_error);
  EXPECT_EQ(engine.error_count(), 1);

  // The count starts again with the next run.
  shell.lines.clear();
  engine.run_script(temp.write("c.txt", "runscript \"b.txt\"\r\n"), out);
  EXPECT_EQ(shell.lines.back(), "b");
}

TEST_F(ScriptEngineTest, ScriptsThatCallEachOtherTwiceEndAtTheScriptLimit) {
  // Without a limit on scripts in all this runs about 2^63 scripts: the
  // nesting limit refuses only the calls deeper than 64.
  temp.write("a.txt", "echo a\r\nrunscript \"b.txt\"\r\nrunscript \"b.txt\"\r\necho a done\r\n");
  temp.write("b.txt", "runscript \"a.txt\"\r\nrunscript \"a.txt\"\r\n");
  engine.run_script(temp.name("a.txt"), "");
  const std::string limit = ": one run may start at most 10000 scripts>";
  const auto limit_errors = std::count_if(shell.lines.begin(), shell.lines.end(), [&](const std::string& l) {
    return l.find(limit) != std::string::npos;
  });
  EXPECT_EQ(limit_errors, 1);
  EXPECT_NE(shell.lines.back().find(limit), std::string::npos) << shell.lines.back();
  EXPECT_EQ(count_starting(shell.lines, "a done"), 0u);  // the run ended there
  EXPECT_LE(count_starting(shell.lines, "a"), static_cast<size_t>(kMaxScriptsPerRun));
}
