/*
 * Runs a loopback TCP listener on a port the kernel picks, with one thread that relays line by
 * line between the program and the chassis port. The thread takes client connections one at a
 * time, so a second client waits until the first closes. For each connection it opens its own
 * chassis connection and records the first word of every request. It then answers either kGarbage
 * or the chassis's answer, delayed by delay_ms_ if set. garbage_ and delay_ms_ are atomics read
 * per request, so changes from the test thread apply to the next request. Writing to wake_ makes
 * every blocking poll return, so the destructor can join the thread.
 */
#include "chassis_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace phylab::testing {

namespace {

// Returns -1 when either socket or connect fails.
int connect_loopback(uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

bool send_all(int fd, const std::string& text) {
  // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE ending the tests; a partial
  // send counts as failure.
  return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
}

// One line from `fd` into `line` (without the newline), buffering the rest.
bool read_line(int fd, std::string& pending, std::string& line, int wake) {
  for (;;) {
    // pending keeps bytes past the newline for the next call: "A\nB" yields "A" and leaves "B".
    const size_t nl = pending.find('\n');
    if (nl != std::string::npos) {
      line = pending.substr(0, nl);
      pending.erase(0, nl + 1);
      return true;
    }
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // False once the wake pipe is readable, meaning the proxy is closing.
    if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) return false;
    char buffer[4096];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
  }
}

}  // namespace

GarbageChassis::GarbageChassis(uint16_t chassis_port, bool garbage_now)
    : chassis_port_(chassis_port), garbage_(garbage_now) {
  // Binding port 0 lets the kernel choose; getsockname then reads the chosen port.
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(listener_, 4);
  socklen_t len = sizeof addr;
  ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
  port_ = ntohs(addr.sin_port);
  (void)!::pipe2(wake_, O_CLOEXEC);
  thread_ = std::thread([this] { serve(); });
}

GarbageChassis::~GarbageChassis() {
  (void)!::write(wake_[1], "x", 1);
  thread_.join();
  // Closed only after join, so the thread never polls a closed descriptor.
  for (int fd : {listener_, wake_[0], wake_[1]}) ::close(fd);
}

bool GarbageChassis::asked_for(const std::string& call) const {
  const std::lock_guard lock(calls_mutex_);
  return calls_.count(call) != 0;
}

// Each connection of the program gets a connection of its own to the chassis.
void GarbageChassis::serve() {
  for (;;) {
    pollfd p[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || p[1].revents != 0) return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) return;
    // If the chassis cannot be reached, garbage mode still answers; otherwise the first request
    // ends the connection.
    const int chassis = connect_loopback(chassis_port_);
    std::string from_client, from_chassis, request, answer;
    while (read_line(client, from_client, request, wake_[0])) {
      {
        const std::lock_guard lock(calls_mutex_);
        // "HTWriteMII 1 2" records "HTWriteMII"; a line with no space is recorded whole.
        calls_.insert(request.substr(0, request.find(' ')));
      }
      if (garbage_) {
        if (!send_all(client, std::string(kGarbage) + "\n")) break;
        continue;
      }
      if (chassis < 0 || !send_all(chassis, request + "\n") || !read_line(chassis, from_chassis, answer, wake_[0]))
        break;
      if (const int delay = delay_ms_; delay > 0) {
        pollfd p{wake_[0], POLLIN, 0};
        if (::poll(&p, 1, delay) != 0) break;  // the proxy is closing
      }
      if (!send_all(client, answer + "\n")) break;
    }
    ::close(client);
    if (chassis >= 0) ::close(chassis);
  }
}

}  // namespace phylab::testing
