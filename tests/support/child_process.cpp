#include "child_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <thread>

namespace phylab::testing {

namespace {

using Clock = std::chrono::steady_clock;

int ms_left(Deadline deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 60'000));
}

// One read of a stream that poll found ready; false at its end.
bool read_once(ChildStream& stream) {
  char buffer[4096];
  ssize_t n = 0;
  do {
    n = ::read(stream.fd, buffer, sizeof buffer);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  stream.sink->append(buffer, static_cast<size_t>(n));
  return !stream.on_data || stream.on_data();
}

// Reads `open` streams that are ready within `timeout_ms`, with the child's
// pidfd (when there is one) in the same poll so its end wakes it.  False when
// no stream was ready.
bool poll_streams(std::vector<ChildStream*>& open, int pidfd, int timeout_ms) {
  std::vector<pollfd> fds;
  for (ChildStream* s : open) fds.push_back({s->fd, POLLIN, 0});
  if (pidfd >= 0) fds.push_back({pidfd, POLLIN, 0});
  if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return false;
  std::vector<ChildStream*> still;
  bool read_any = false;
  for (size_t i = 0; i < open.size(); ++i) {
    if (fds[i].revents == 0) {
      still.push_back(open[i]);
      continue;
    }
    read_any = true;
    if (read_once(*open[i])) still.push_back(open[i]);
  }
  open = std::move(still);
  return read_any;
}

// What the streams still hold once the child has ended, without waiting for
// an end of file that another holder of the stream may keep away.
void drain(std::vector<ChildStream*>& open, Deadline deadline) {
  while (!open.empty() && Clock::now() < deadline && poll_streams(open, -1, 0)) {
  }
}

}  // namespace

int ChildEnd::exit_code() const { return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

ChildEnd await_child(pid_t child, std::vector<ChildStream> streams, Deadline deadline, bool kill_at_deadline) {
  ChildEnd end;
  std::vector<ChildStream*> open;
  for (ChildStream& s : streams) {
    if (s.fd >= 0) open.push_back(&s);
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, child, 0));
  for (;;) {
    if (::waitpid(child, &end.status, WNOHANG) == child) {
      end.ended = true;
      break;
    }
    if (Clock::now() >= deadline) {
      if (!kill_at_deadline) break;
      ::kill(child, SIGKILL);
      ::waitpid(child, &end.status, 0);
      break;
    }
    // Without a pidfd (an old kernel) the child's end is looked for every 10 ms.
    const int timeout = pidfd >= 0 ? ms_left(deadline) : std::min(ms_left(deadline), 10);
    poll_streams(open, pidfd, timeout);
  }
  if (pidfd >= 0) ::close(pidfd);
  drain(open, Clock::now() + std::chrono::seconds(5));
  return end;
}

bool read_more(int fd, std::string& sink, Deadline deadline) {
  ChildStream stream{fd, &sink, nullptr};
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, ms_left(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    return read_once(stream);
  }
}

bool wait_until_waiting(pid_t child, Deadline deadline, const std::function<bool()>& also) {
  const std::string path = "/proc/" + std::to_string(child) + "/syscall";
  const auto waits = [](long call) {
    static const long kWaitingCalls[] = {
#ifdef SYS_poll
        SYS_poll,
#endif
#ifdef SYS_select
        SYS_select,
#endif
#ifdef SYS_epoll_wait
        SYS_epoll_wait,
#endif
        SYS_ppoll,      SYS_pselect6, SYS_epoll_pwait, SYS_read, SYS_recvfrom, SYS_recvmsg,
        SYS_nanosleep,  SYS_clock_nanosleep};
    return std::find(std::begin(kWaitingCalls), std::end(kWaitingCalls), call) != std::end(kWaitingCalls);
  };
  for (;;) {
    std::ifstream in(path);
    long call = -1;
    // "running" (not a number) while it runs in user space.
    if (in >> call && waits(call) && (!also || also())) return true;
    if (!in.is_open() || Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace phylab::testing
