// Waiting on a child process: its end and its output streams against one
// deadline, and the moment it sits waiting in a system call (a delay under
// way, a socket read), so a signal or a key reaches it where the test means.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace phylab::testing {

using Deadline = std::chrono::steady_clock::time_point;

// A stream of the child read while waiting: a pipe or a pseudo-terminal's
// master.  Its end (end of file, or EIO once the terminal's last user closed
// it) takes it out of the wait; the descriptor stays open.
struct ChildStream {
  int fd = -1;
  std::string* sink = nullptr;
  // After each piece appended to `sink`; false takes the stream out of the
  // wait (a reader that goes away closes it there).
  std::function<bool()> on_data;
};

struct ChildEnd {
  bool ended = false;  // false: still running at the deadline
  int status = 0;      // waitpid's status once ended
  // The exit code of a normal end, else -1.
  int exit_code() const;
};

// Reads `streams` until the child has ended (then what they still hold), or
// until `deadline`: then the child is killed with SIGKILL and reaped, unless
// `kill_at_deadline` is false (it is left running, `ended` false).  Never
// counts turns: a closed stream leaves the poll set, and the child's end is an
// event of its own (a pidfd), so an ended child is seen at once.
ChildEnd await_child(pid_t child, std::vector<ChildStream> streams, Deadline deadline, bool kill_at_deadline = true);

// Blocks until `stream` has more to read (appended to `sink`), or `deadline`.
// False at the deadline or at the stream's end.
bool read_more(int fd, std::string& sink, Deadline deadline);

// True once the child's main thread is blocked in a system call that waits
// (poll, select, a read, a sleep) and `also` holds (when given), before
// `deadline`.  A process gives no event for it: /proc/PID/syscall is asked
// every millisecond.
bool wait_until_waiting(pid_t child, Deadline deadline, const std::function<bool()>& also = {});

inline Deadline seconds_from_now(int seconds) { return std::chrono::steady_clock::now() + std::chrono::seconds(seconds); }

}  // namespace phylab::testing
