/*
 * Builds the chassis bench and a raw line-protocol client over loopback TCP. ChassisBench puts the
 * PHY on a one-address bus and gives the model a callback that reads the hand-set line on each
 * call, so a test can change link state between clock steps. LineClient buffers what it receives
 * and hands it out one line at a time. Each wait is a 2 s poll, after which the calls give up.
 */
#include "chassis_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace phylab::sim::testing {

ChassisBench::ChassisBench(ChassisOptions options)
    : bus(phy, options.phy_mii_address), model(bus, clock, [this] { return line.get(); }, options) {}

LineClient::LineClient(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A failed socket or connect leaves fd_ at -1, which connected() reports as false.
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    fd_ = fd;
  } else if (fd >= 0) {
    ::close(fd);
  }
}

LineClient::~LineClient() {
  if (fd_ >= 0) ::close(fd_);
}

bool LineClient::send_raw(const std::string& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::string LineClient::read_line() {
  for (;;) {
    if (auto nl = input_.find('\n'); nl != std::string::npos) {
      std::string line = input_.substr(0, nl);
      // Bytes after the newline stay buffered, so several answers taken in one recv come out one
      // per call.
      input_.erase(0, nl + 1);
      return line;
    }
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return "";
    char buffer[1024];
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return "";
    input_.append(buffer, static_cast<std::size_t>(n));
  }
}

std::string LineClient::request(const std::string& line) {
  if (!send_raw(line + "\n")) return "";
  return read_line();
}

bool LineClient::closed_by_peer() {
  char buffer[256];
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, 2000) <= 0) return false;
    ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    // Data still arriving is discarded; only end of stream or a receive error counts as closed.
    if (n <= 0) return true;
  }
}

// Binding port 0 lets the system choose a free loopback port, and the socket is closed again
// before the port is returned.
uint16_t unused_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

}  // namespace phylab::sim::testing
