// Result lines written in batches: held for a pipe or a file until the batch
// ends, at once for a terminal, and never dropped when a write is refused;
// the engine ends a batch before the program waits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <thread>

#include "script/line_batch.h"
#include "script/shell_output.h"
#include "script_fixture.h"

namespace phylab::testing {
namespace {

struct Pipe {
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read_fd = fds[0];
      write_fd = fds[1];
    }
  }
  ~Pipe() {
    ::close(read_fd);
    ::close(write_fd);
  }
  // Everything queued now.
  std::string take() const {
    std::string all;
    char buffer[4096];
    for (ssize_t n; (n = ::read(read_fd, buffer, sizeof buffer)) > 0;) all.append(buffer, static_cast<size_t>(n));
    return all;
  }
  int read_fd = -1;
  int write_fd = -1;
};

struct BatchEnd {
  const char* name;
  std::function<void(LineBatch&)> end;
};

class LineBatchEnds : public ::testing::TestWithParam<BatchEnd> {};

TEST_P(LineBatchEnds, HoldLinesForAPipeUntilThen) {
  Pipe pipe;
  ASSERT_GE(pipe.read_fd, 0);
  LineBatch batch(pipe.write_fd);
  EXPECT_FALSE(batch.at_once());
  ASSERT_TRUE(batch.add("<rf 0> = 1\r\n"));
  ASSERT_TRUE(batch.add("<rf 0> = 2\r\n"));
  EXPECT_EQ(pipe.take(), "");
  GetParam().end(batch);
  const std::string out = pipe.take();
  EXPECT_EQ(out.substr(0, 24), "<rf 0> = 1\r\n<rf 0> = 2\r\n");
  EXPECT_TRUE(batch.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LineBatchEnds,
    ::testing::Values(BatchEnd{"Flush", [](LineBatch& b) { EXPECT_TRUE(b.flush()); }},
                      BatchEnd{"Size",
                               [](LineBatch& b) { EXPECT_TRUE(b.add(std::string(LineBatch::kBatchBytes, 'x'))); }},
                      BatchEnd{"Age",
                               [](LineBatch& b) {
                                 std::this_thread::sleep_for(LineBatch::kBatchAge + std::chrono::milliseconds(5));
                                 EXPECT_TRUE(b.add("<rf 0> = 3\r\n"));
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LineBatch, ATerminalGetsEachLineAtOnce) {
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(::grantpt(master), 0);
  ASSERT_EQ(::unlockpt(master), 0);
  const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(terminal, 0);
  LineBatch batch(terminal);
  EXPECT_TRUE(batch.at_once());
  EXPECT_TRUE(batch.add("x\n"));
  EXPECT_TRUE(batch.empty());
  char buffer[8] = {};
  EXPECT_GT(::read(master, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], 'x');
  ::close(terminal);
  ::close(master);
}

// A pipe that is full refuses the write as a full disk does; what it did not
// take is written, in order, once there is room again.
TEST(LineBatch, ARefusedWriteKeepsTheRestForTheNextFlush) {
  Pipe pipe;
  ASSERT_GE(pipe.read_fd, 0);
  const std::string filler(4096, 'f');
  size_t filled = 0;
  for (ssize_t n; (n = ::write(pipe.write_fd, filler.data(), filler.size())) > 0;) filled += static_cast<size_t>(n);

  LineBatch batch(pipe.write_fd);
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += "<rt 1> = " + std::to_string(i) + "\r\n";
  EXPECT_TRUE(batch.add(lines));
  EXPECT_FALSE(batch.flush());
  EXPECT_NE(batch.why(), "");
  EXPECT_FALSE(batch.empty());

  std::string out = pipe.take();
  while (!batch.flush()) out += pipe.take();
  out += pipe.take();
  EXPECT_EQ(out.size(), filled + lines.size());
  EXPECT_EQ(out.substr(filled), lines);
  EXPECT_EQ(batch.dropped_bytes(), 0u);
}

TEST(BatchedShellOutput, WritesOneLinePerTextWhenTheBatchEnds) {
  Pipe pipe;
  ASSERT_GE(pipe.read_fd, 0);
  BatchedShellOutput out(pipe.write_fd);
  out.append_to_shell("<rd 1> = 1140", true);
  out.append_to_shell("1140\r\n", false);
  out.append_to_shell("", false);
  EXPECT_EQ(pipe.take(), "");
  out.flush();
  EXPECT_EQ(pipe.take(), "<rd 1> = 1140\n1140\n\n");
  EXPECT_FALSE(out.failed());
}

// An echo's text and a quoted line come from the user's file: their control
// characters reach the terminal escaped; the CR LF between the lines of one
// text stays a line break.
TEST(BatchedShellOutput, TerminalOutputEscapesControlCharacters) {
  std::ostringstream out;
  StreamShellOutput shell(out);
  Pipe pipe;
  ASSERT_GE(pipe.read_fd, 0);
  BatchedShellOutput batched(pipe.write_fd);
  for (ShellOutput* output : std::initializer_list<ShellOutput*>{&shell, &batched}) {
    output->append_to_shell("\x1b]0;pwned\x07title \xC2\x9B" "2J caf\xC3\xA9\tok", true);
    output->append_to_shell("Burst from 10: \r\n1,0\rx\n\r\n", false);
    output->flush();
  }
  const std::string expected = "\\x1B]0;pwned\\x07title \\xC2\\x9B2J caf\xC3\xA9\tok\nBurst from 10: \n1,0\\rx\\n\n";
  EXPECT_EQ(out.str(), expected);
  EXPECT_EQ(pipe.take(), expected);
}

// The output file's lines are held while the run goes on; before the
// program sits still (a delay, a poll's interval, a reconnect's pause) and on
// Stop they are written, so the file holds every result reported so far.
TEST_F(ScriptEngineTest, TheOutputFileHoldsEveryResultWhenTheRunWaitsOrStops) {
  const std::string out = (temp.path() / "out.txt").string();
  std::vector<std::string> seen;
  clock.on_events = [&] { seen.push_back(read_file(out)); };
  engine.run_script(temp.write("wait.txt", "echo one\r\ndelay 20\r\necho two\r\n"), out);
  // The line's own look at the events, then the delay's.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_EQ(seen[0], "");
  EXPECT_EQ(seen[1], "one\r\n");
  EXPECT_EQ(read_file(out), "one\r\ntwo\r\n");

  std::string at_stop;
  clock.on_events = [&] {
    engine.request_stop();
    at_stop = read_file(out);
  };
  engine.run_script(temp.write("stop.txt", "echo one\r\necho two\r\n"), out);
  clock.on_events = nullptr;
  EXPECT_EQ(at_stop, "one\r\n");
  EXPECT_EQ(read_file(out), "one\r\n");
}

}  // namespace
}  // namespace phylab::testing
