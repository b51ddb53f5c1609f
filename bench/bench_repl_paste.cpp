// The repl's line editor under a paste:
//
//   ninja -C build bench_repl_paste && build/bin/bench_repl_paste
//
// KeyCost/N types one character at the end of a line N characters long and
// takes it back with Backspace, drawing the terminal line (80 columns) after
// each key, as the repl does: the time per key must not grow with N.
// KeyCostAtHome/N does the same with the cursor at the line's start.
//
// Paste/one_line and Paste/lines run the built phylab-cli (`--sim repl`) on a
// pseudo-terminal 80 columns wide and paste 100 KB into it: one line of
// 100,000 characters (refused once it passes the longest line the editor
// takes, the rest ignored up to its Enter), or 2,000 lines of 49 characters
// each followed by Enter (each a command the shell does not know, answered
// at once).  Then "exit".  paste_cpu_ms is the child's CPU time (user and
// system) less that of the same program given only "exit"; lines_per_s is
// the pasted lines over the wall time from the first byte written to the
// program's end.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli_repl.h"

using namespace phylab::cli;
namespace fs = std::filesystem;

namespace {

ReplLineEditor editor_with_line(size_t length) {
  ReplLineEditor editor;
  for (size_t i = 0; i < length; ++i) editor.key(ReplKey::Char, static_cast<char>('a' + i % 26));
  return editor;
}

void KeyCost(benchmark::State& state) {
  ReplLineEditor editor = editor_with_line(static_cast<size_t>(state.range(0)));
  size_t shown = 0;
  for (auto _ : state) {
    editor.key(ReplKey::Char, 'x');
    shown += editor.screen(80).text.size();
    editor.key(ReplKey::Backspace);
    shown += editor.screen(80).text.size();
  }
  benchmark::DoNotOptimize(shown);
  state.SetItemsProcessed(2 * state.iterations());
}

void KeyCostAtHome(benchmark::State& state) {
  ReplLineEditor editor = editor_with_line(static_cast<size_t>(state.range(0)));
  editor.key(ReplKey::Home);
  size_t shown = 0;
  for (auto _ : state) {
    editor.key(ReplKey::Char, 'x');
    shown += editor.screen(80).text.size();
    editor.key(ReplKey::Backspace);
    shown += editor.screen(80).text.size();
  }
  benchmark::DoNotOptimize(shown);
  state.SetItemsProcessed(2 * state.iterations());
}

std::string program(const char* name) { return (fs::read_symlink("/proc/self/exe").parent_path() / name).string(); }

struct ChildRun {
  bool ok = false;
  double cpu_ms = 0;
  double wall_s = 0;  // from the first byte of `input` written to the end
};

// phylab-cli --sim repl on a pseudo-terminal: once it shows its prompt, the
// input is written (what it prints is read and dropped meanwhile), then the
// program's end is awaited; 120 s at most.
ChildRun run_repl(const std::string& input, const fs::path& data_home) {
  ChildRun run;
  const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return run;
  const std::string slave = ::ptsname(master);
  winsize size{};
  size.ws_col = 80;
  size.ws_row = 24;
  ::ioctl(master, TIOCSWINSZ, &size);
  const std::string cli = program("phylab-cli");
  const std::string home = "XDG_DATA_HOME=" + data_home.string();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    const int fd = ::open(slave.c_str(), O_RDWR);
    if (fd < 0) ::_exit(127);
    ::ioctl(fd, TIOCSCTTY, 0);
    ::dup2(fd, 0);
    ::dup2(fd, 1);
    ::dup2(fd, 2);
    ::putenv(const_cast<char*>(home.c_str()));
    std::vector<char*> argv{const_cast<char*>(cli.c_str()), const_cast<char*>("--sim"), const_cast<char*>("repl"),
                            nullptr};
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  std::string shown;
  bool prompted = false;
  size_t written = 0;
  std::chrono::steady_clock::time_point started{};
  rusage usage{};
  int status = 0;
  for (;;) {
    if (::wait4(pid, &status, WNOHANG, &usage) == pid) {
      run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && written == input.size();
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::wait4(pid, &status, 0, &usage);
      break;
    }
    pollfd p{master, static_cast<short>(POLLIN | (prompted && written < input.size() ? POLLOUT : 0)), 0};
    ::poll(&p, 1, 50);
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(master, buffer, sizeof buffer)) > 0) {
      if (!prompted) {
        shown.append(buffer, static_cast<size_t>(n));
        // The editor's first drawing: the terminal is in its mode now.
        prompted = shown.find("\x1b[K") != std::string::npos;
        if (prompted) started = std::chrono::steady_clock::now();
      }
    }
    if (prompted && written < input.size() && (p.revents & POLLOUT)) {
      const ssize_t m = ::write(master, input.data() + written, std::min<size_t>(input.size() - written, 1024));
      if (m > 0) written += static_cast<size_t>(m);
    }
  }
  ::close(master);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  run.cpu_ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  run.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  return run;
}

void Paste(benchmark::State& state) {
  const bool one_line = state.range(0) == 0;
  constexpr size_t kPasteBytes = 100000;
  std::string paste;
  size_t lines = 0;
  if (one_line) {
    paste = std::string(kPasteBytes, 'x') + "\r";
    lines = 1;
  } else {
    while (paste.size() + 50 <= kPasteBytes) {
      paste += std::string(49, 'z') + "\r";
      ++lines;
    }
  }
  char folder_template[] = "/tmp/bench-repl-XXXXXX";
  const fs::path data_home = ::mkdtemp(folder_template);
  for (auto _ : state) {
    const ChildRun base = run_repl("exit\r", data_home);
    const ChildRun run = run_repl(paste + "exit\r", data_home);
    if (!base.ok || !run.ok) {
      state.SkipWithError("phylab-cli repl did not end as expected");
      break;
    }
    state.SetIterationTime(run.wall_s);
    state.counters["paste_cpu_ms"] = run.cpu_ms - base.cpu_ms;
    state.counters["lines_per_s"] = static_cast<double>(lines) / run.wall_s;
  }
  std::error_code ignored;
  fs::remove_all(data_home, ignored);
}

}  // namespace

BENCHMARK(KeyCost)->Arg(64)->Arg(1024)->Arg(4000);
BENCHMARK(KeyCostAtHome)->Arg(64)->Arg(1024)->Arg(4000);
BENCHMARK(Paste)->Arg(0)->Arg(1)->ArgName("lines")->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
