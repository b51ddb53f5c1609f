#include "cli_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

extern char** environ;

namespace phylab::testing {

namespace {

constexpr auto kChildTimeLimit = std::chrono::minutes(2);

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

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
    if (!run.data_home.empty() && entry.starts_with("XDG_DATA_HOME=")) continue;
    env_text.push_back(entry);
  }
  if (!run.data_home.empty()) env_text.push_back("XDG_DATA_HOME=" + run.data_home.string());
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return result;
  auto open_file = [](const std::filesystem::path& path) {
    return path.empty() ? -1 : ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  };
  const int output_file = open_file(run.output_file);
  const int error_file = open_file(run.error_file);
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

  int fds[2] = {out[0], err[0]};
  std::string* sinks[2] = {&result.out, &result.err};
  const auto deadline = std::chrono::steady_clock::now() + kChildTimeLimit;
  bool killed = false;
  while (fds[0] >= 0 || fds[1] >= 0) {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    ::poll(p, 2, 200);
    for (int i = 0; i < 2; ++i) {
      if (fds[i] < 0 || p[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
      if (n <= 0) {
        close_fd(fds[i]);
        continue;
      }
      sinks[i]->append(buffer, static_cast<size_t>(n));
      if (i == 0 && run.on_output) run.on_output(child, result.out);
      if (i == 0 && run.reader_gone_when && run.reader_gone_when(result.out)) close_fd(fds[0]);
    }
    if (!killed && std::chrono::steady_clock::now() > deadline) {
      ::kill(child, SIGKILL);
      killed = true;
    }
  }
  // Both pipes may be closed while the child still runs (a reader that went
  // away): its end is waited for with the same deadline.
  if (!killed) {
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
    if (pidfd >= 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      pollfd p{pidfd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(std::max<int64_t>(left.count(), 0))) == 0) ::kill(child, SIGKILL);
      ::close(pidfd);
    }
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.end_signal = WTERMSIG(status);
  return result;
}

}  // namespace phylab::testing
