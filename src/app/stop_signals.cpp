/*
 * Turns SIGTERM and SIGHUP into a call in the event loop through a self-pipe. The constructor
 * opens a non-blocking pipe, publishes the token and the pipe's write end in two lock-free
 * atomics, and installs the handler. The handler requests a stop and writes one byte, and the
 * notifier on the read end calls drain(), which empties the pipe and runs the callback. The
 * destructor restores the default actions before clearing the atomics and closing the pipe.
 */
#include "app/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>

namespace phylab::app {

namespace {

constexpr int kStopSignals[] = {SIGTERM, SIGHUP};

std::atomic<StopToken*> g_token{nullptr};
std::atomic<int> g_write_fd{-1};
static_assert(std::atomic<StopToken*>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

// Saves and restores errno so the interrupted code never sees the write's error. A full
// non-blocking pipe just drops the byte, since an unread byte already wakes the notifier.
extern "C" void on_stop_signal(int) {
  const int saved = errno;
  if (StopToken* token = g_token.load(std::memory_order_relaxed)) token->request();
  const char byte = 1;
  if (const int fd = g_write_fd.load(std::memory_order_relaxed); fd >= 0) {
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignals::StopSignals(StopToken& token, std::function<void()> on_signal, QObject* parent)
    : QObject(parent), on_signal_(std::move(on_signal)) {
  // If the pipe cannot be made, nothing is installed and installed() stays false.
  if (::pipe2(fds_.data(), O_NONBLOCK | O_CLOEXEC) != 0) return;
  g_token.store(&token, std::memory_order_relaxed);
  g_write_fd.store(fds_[1], std::memory_order_relaxed);
  notifier_ = new QSocketNotifier(fds_[0], QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, [this] { drain(); });
  struct sigaction action {};
  action.sa_handler = on_stop_signal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (int signal_number : kStopSignals) ::sigaction(signal_number, &action, nullptr);
}

StopSignals::~StopSignals() {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  if (notifier_) {
    for (int signal_number : kStopSignals) ::sigaction(signal_number, &dfl, nullptr);
  }
  g_write_fd.store(-1, std::memory_order_relaxed);
  g_token.store(nullptr, std::memory_order_relaxed);
  delete notifier_;
  for (int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

void StopSignals::drain() {
  char buffer[16];
  bool any = false;
  while (::read(fds_[0], buffer, sizeof buffer) > 0) any = true;
  if (any && on_signal_) on_signal_();
}

}  // namespace phylab::app
