/*
 * Starts phylab-sim as a child process with its standard output piped back to this process. It
 * then reads the child's startup lines until the "chassis: " line is complete, and takes the
 * serial device path and chassis address from them. kill, freeze and thaw send SIGKILL, SIGSTOP
 * and SIGCONT to that child. The destructor resumes, kills and reaps it. Any failure sets error_
 * and leaves both addresses empty.
 */
#include "bench_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

namespace phylab::testing {

BenchProcess::BenchProcess(const std::vector<std::string>& bench_args) {
  // Made before fork: after it, only calls safe in a child of a threaded process.
  std::vector<std::string> argv_text{PHYLAB_SIM_PROGRAM, "--chassis-port", "0"};
  argv_text.insert(argv_text.end(), bench_args.begin(), bench_args.end());
  std::vector<char*> argv;
  for (std::string& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps the pipe out of the exec'd program, but dup2 clears that flag on the copy, so
  // standard output stays open across execv.
  if (::pipe2(out, O_CLOEXEC) != 0) {
    error_ = "no pipe";
    return;
  }
  pid_ = ::fork();
  // In the child, status 127 reports that execv failed; the parent then sees no output and reports
  // that as the error.
  if (pid_ == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  if (pid_ < 0) {
    ::close(out[0]);
    error_ = "cannot fork";
    return;
  }

  // "board serial: PATH" and "chassis: ADDRESS:PORT (DUT on slot N)".
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // A single poll timeout just loops again; a poll error or the 20-second deadline ends the wait.
  while (text.find("chassis: ") == std::string::npos || text.find('\n', text.find("chassis: ")) == std::string::npos) {
    pollfd p{out[0], POLLIN, 0};
    if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 200) < 0) break;
    char buffer[256];
    if (p.revents == 0) continue;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<size_t>(n));
  }
  ::close(out[0]);
  const size_t serial = text.find("board serial: ");
  const size_t chassis = text.find("chassis: ");
  if (serial == std::string::npos || chassis == std::string::npos) {
    error_ = "phylab-sim did not say where it listens: '" + text + "'";
    return;
  }
  // 14 and 9 are the lengths of the two prefixes; the address stops at the space before "(DUT on
  // slot N)".
  serial_path_ = text.substr(serial + 14, text.find('\n', serial) - serial - 14);
  chassis_ = text.substr(chassis + 9, text.find(' ', chassis + 9) - chassis - 9);
}

BenchProcess::~BenchProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGCONT);
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

void BenchProcess::kill() {
  if (pid_ > 0) ::kill(pid_, SIGKILL);
}
void BenchProcess::freeze() {
  if (pid_ > 0) ::kill(pid_, SIGSTOP);
}
void BenchProcess::thaw() {
  if (pid_ > 0) ::kill(pid_, SIGCONT);
}

}  // namespace phylab::testing
