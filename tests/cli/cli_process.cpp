/*
 * Runs the command-line program as a child process for tests. It builds argv and the environment,
 * connects the child's standard streams to pipes or files, and feeds in the input. await_child
 * then collects stdout and stderr until the child ends or two minutes pass. The ProcessRun
 * callbacks see the pid at start and the output as it grows.
 */
#include "cli_process.h"

#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace phylab::testing {

namespace {

constexpr auto kChildTimeLimit = std::chrono::minutes(2);

}  // namespace

ProcessResult run_phylab_cli(const ProcessRun& run) {
  ProcessResult result;

  // Everything the child needs is built before fork: after it, only calls
  // that are safe in a child of a threaded process.
  std::vector<std::string> argv_text{run.program.empty() ? std::string(PHYLAB_CLI_PROGRAM) : run.program};
  argv_text.insert(argv_text.end(), run.args.begin(), run.args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // When data_home is given, any inherited XDG_DATA_HOME is dropped and replaced, so the child
    // keeps its data under data_home.
    if (!run.data_home.empty() && entry.starts_with("XDG_DATA_HOME=")) continue;
    env_text.push_back(entry);
  }
  if (!run.data_home.empty()) env_text.push_back("XDG_DATA_HOME=" + run.data_home.string());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // O_CLOEXEC closes the original pipe ends at execve, leaving only the copies on 0, 1 and 2 open
  // in the child. Because of that, the parent reads end of file once the child exits.
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  auto open_file = [](const std::filesystem::path& path) {
    return path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  const int output_file = open_file(run.output_file);
  const int error_file = open_file(run.error_file);
  // In the child, a file named in the run takes precedence over the pipe, and stderr joins the
  // output pipe only with error_into_output. execve needs a path in argv[0], and exit code 127
  // means it failed.
  const pid_t child = ::fork();
  if (child == 0) {
    ::dup2(in[0], STDIN_FILENO);
    ::dup2(output_file >= 0 ? output_file : out[1], STDOUT_FILENO);
    ::dup2(error_file >= 0 ? error_file : run.error_into_output ? out[1] : err[1], STDERR_FILENO);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  for (int fd : {output_file, error_file}) {
    if (fd >= 0) ::close(fd);
  }
  if (child < 0) {
    ::close(in[1]);
    ::close(out[0]);
    ::close(err[0]);
    return result;
  }

  if (run.on_start) run.on_start(child);
  // The input is small; a closed pipe (the child never reads) is no error.
  ::signal(SIGPIPE, SIG_IGN);
  if (!run.input.empty()) {
    const ssize_t written = ::write(in[1], run.input.data(), run.input.size());
    (void)written;
  }
  ::close(in[1]);

  int out_read = out[0];
  const auto output_arrived = [&] {
    if (run.on_output) run.on_output(child, result.out);
    // When reader_gone_when says so, the read end is closed and marked -1. This skips the later
    // close and leaves the child writing into a pipe with no reader.
    if (!run.reader_gone_when || !run.reader_gone_when(result.out)) return true;
    ::close(out_read);
    out_read = -1;
    return false;
  };
  const ChildEnd end = await_child(child, {{out[0], &result.out, output_arrived}, {err[0], &result.err, nullptr}},
                                   std::chrono::steady_clock::now() + kChildTimeLimit);
  if (out_read >= 0) ::close(out_read);
  ::close(err[0]);
  result.exit_code = end.exit_code();
  if (WIFSIGNALED(end.status)) result.end_signal = WTERMSIG(end.status);
  return result;
}

}  // namespace phylab::testing
