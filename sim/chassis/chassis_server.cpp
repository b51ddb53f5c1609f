/*
 * Runs the chassis as a loopback TCP server on one background thread. That thread polls a wake-up
 * pipe, the listening socket and each client. It splits client bytes into lines, checks each line
 * against the fault tables, answers it through answer_request, and sends the answers without
 * blocking. With latency set, answers wait in in_flight until they are due. Other threads reach
 * the loop only through the wake pipe, the atomic stop_ flag, the fault tables under
 * faults_mutex_, and the drop ticket counters under drop_mutex_. stop() joins the thread before
 * closing the descriptors it polls.
 */
#include "sim/chassis/chassis_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

#include "sim/chassis/chassis_protocol.h"
#include "sim/chassis/chassis_wire.h"

namespace phylab::sim {

namespace {
// A client that sends requests without reading the answers is cut off here.
constexpr std::size_t kMaxPendingOutput = 1 << 20;
// Connections beyond this number are accepted and closed at once.
constexpr std::size_t kMaxClients = 64;
}  // namespace

using LatencyClock = std::chrono::steady_clock;

// fd is -1 once closed, and the next erase in serve removes such clients. closing is set during a
// round and acted on at the end of that round.
struct ChassisServer::Client {
  int fd = -1;
  ChassisModel::SessionId session = 0;
  // Bytes received after the last complete line.
  std::string input;
  std::string output;
  // Answers on their way back over a network with latency, in order.
  std::deque<std::pair<LatencyClock::time_point, std::string>> in_flight;
  bool closing = false;
};

ChassisServer::ChassisServer(ChassisModel& model) : model_(model) {}

// Joins the serving thread before the members it uses are destroyed.
ChassisServer::~ChassisServer() { stop(); }

bool ChassisServer::start(uint16_t port, std::string* error) {
  // Undoes whatever was opened so far and resets the descriptors to -1, so a later start begins
  // clean.
  auto fail = [&](const std::string& what) {
    if (error != nullptr) *error = what + ": " + std::strerror(errno);
    if (listen_fd_ >= 0) ::close(listen_fd_);
    if (wake_read_ >= 0) ::close(wake_read_);
    if (wake_write_ >= 0) ::close(wake_write_);
    listen_fd_ = wake_read_ = wake_write_ = -1;
    return false;
  };
  if (running()) {
    if (error != nullptr) *error = "the chassis is already listening on port " + std::to_string(port_);
    return false;
  }
  // Non-blocking, so the accept loop ends with EAGAIN instead of waiting.
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (listen_fd_ < 0) return fail("cannot create the chassis socket");
  int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
    return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  if (::listen(listen_fd_, 16) != 0) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
  socklen_t len = sizeof addr;
  // Reads back the port the system chose when port is 0.
  if (::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
    return fail("cannot read the chassis port");
  int pipe_fds[2];
  // Non-blocking on both ends: the drain loop in serve stops when the pipe is empty, and wake()
  // never blocks on a full pipe.
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) return fail("cannot create the chassis wake-up pipe");
  wake_read_ = pipe_fds[0];
  wake_write_ = pipe_fds[1];
  port_ = ntohs(addr.sin_port);
  stop_ = false;
  thread_ = std::thread([this] { serve(); });
  return true;
}

void ChassisServer::stop() {
  if (!thread_.joinable()) return;
  // stop_ is set before the wake, so the loop sees it as soon as poll returns.
  stop_ = true;
  wake();
  thread_.join();
  ::close(listen_fd_);
  ::close(wake_read_);
  ::close(wake_write_);
  listen_fd_ = wake_read_ = wake_write_ = -1;
  port_ = 0;
  // Anyone waiting for a drop is released: there is nothing left to drop.
  std::lock_guard lock(drop_mutex_);
  // Marks every pending drop ticket served, which releases any waiting drop_connections.
  drop_served_ = drop_requested_;
  drop_done_.notify_all();
}

void ChassisServer::wake() {
  if (wake_write_ < 0) return;
  char byte = 1;
  [[maybe_unused]] ssize_t n = ::write(wake_write_, &byte, 1);  // a full pipe already wakes the loop
}

void ChassisServer::refuse_call(const std::string& call, int32_t code) {
  std::lock_guard lock(faults_mutex_);
  // A second refusal of the same call replaces the earlier code.
  refused_[call] = code;
}

void ChassisServer::drop_on_call(const std::string& call) {
  std::lock_guard lock(faults_mutex_);
  // A set, so naming a call twice still drops only one connection; handle_line erases the entry
  // when it fires.
  drop_on_.insert(call);
}

void ChassisServer::clear_faults() {
  std::lock_guard lock(faults_mutex_);
  refused_.clear();
  drop_on_.clear();
}

void ChassisServer::drop_connections() {
  std::unique_lock lock(drop_mutex_);
  if (!running()) return;
  // Tickets are numbered. The loop serves the highest one requested, so one round releases every
  // caller waiting at that time. The wait is capped at five seconds and returns either way.
  uint64_t ticket = ++drop_requested_;
  wake();
  drop_done_.wait_for(lock, std::chrono::seconds(5), [&] { return drop_served_ >= ticket; });
}

void ChassisServer::serve() {
  std::vector<pollfd> fds;
  while (!stop_) {
    fds.clear();
    fds.push_back({wake_read_, POLLIN, 0});
    fds.push_back({listen_fd_, POLLIN, 0});
    // Without held answers poll waits indefinitely. release_due may also send due answers or mark
    // a client closing before the poll.
    int timeout_ms = -1;
    for (auto& c : clients_) {
      const int due_in = release_due(*c);
      if (due_in >= 0 && (timeout_ms < 0 || due_in < timeout_ms)) timeout_ms = due_in;
      // POLLOUT is asked for only while output is waiting, so poll does not keep waking for
      // writable sockets. Entry i + 2 belongs to clients_[i].
      fds.push_back({c->fd, static_cast<short>(POLLIN | (c->output.empty() ? 0 : POLLOUT)), 0});
    }
    // Any poll error other than an interrupt ends serving.
    if (::poll(fds.data(), fds.size(), timeout_ms) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) {
      char buffer[64];
      // Empties the pipe so the next poll does not return at once.
      while (::read(wake_read_, buffer, sizeof buffer) > 0) {
      }
    }
    if (stop_) break;

    // The ticket is read once, so requests arriving later wait for the next round.
    uint64_t drop_ticket = 0;
    {
      std::lock_guard lock(drop_mutex_);
      if (drop_requested_ > drop_served_) drop_ticket = drop_requested_;
    }
    if (drop_ticket != 0) {
      // A drop round skips reading and accepting, so no new request runs between the request and
      // the close.
      for (auto& c : clients_) c->closing = true;
    } else {
      for (std::size_t i = 0; i < clients_.size(); ++i) {
        Client& c = *clients_[i];
        short events = fds[i + 2].revents;
        if (events & (POLLIN | POLLHUP | POLLERR)) read_client(c);
        if (!c.closing && (events & POLLOUT)) flush_client(c);
      }
      // Accepts last, because new clients are appended and have no entry in this round's fds.
      if (fds[1].revents & POLLIN) accept_clients();
    }

    for (auto& c : clients_)
      if (c->closing) close_client(*c);
    std::erase_if(clients_, [](const std::unique_ptr<Client>& c) { return c->fd < 0; });
    connections_ = clients_.size();

    // Reported only after the connections are closed and removed, which is when drop_connections
    // may return.
    if (drop_ticket != 0) {
      std::lock_guard lock(drop_mutex_);
      drop_served_ = drop_ticket;
      drop_done_.notify_all();
    }
  }
  // Shutting down also ends each remaining client's model session.
  for (auto& c : clients_) close_client(*c);
  clients_.clear();
  connections_ = 0;
}

void ChassisServer::accept_clients() {
  for (;;) {
    int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;  // EAGAIN: no more waiting; anything else: try again next round
    if (clients_.size() >= kMaxClients) {
      ::close(fd);
      continue;
    }
    auto client = std::make_unique<Client>();
    client->fd = fd;
    // Each connection gets its own model session, ended in close_client.
    client->session = model_.open_session();
    clients_.push_back(std::move(client));
  }
}

// Reads until the socket has nothing more; a zero-byte read means the peer closed.
void ChassisServer::read_client(Client& client) {
  char buffer[4096];
  for (;;) {
    ssize_t n = ::recv(client.fd, buffer, sizeof buffer, 0);
    if (n == 0) {
      client.closing = true;
      return;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) client.closing = true;
      break;
    }
    client.input.append(buffer, static_cast<std::size_t>(n));
    std::size_t start = 0;
    // Stops handling further lines once a line has closed the connection, for example through
    // drop_on_call.
    for (std::size_t nl; !client.closing && (nl = client.input.find('\n', start)) != std::string::npos;
         start = nl + 1) {
      std::string line = client.input.substr(start, nl - start);
      // Accepts CRLF line ends as well as LF.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      handle_line(client, std::move(line));
    }
    client.input.erase(0, start);
    // An unfinished line longer than the limit closes the connection, which bounds input.
    if (client.input.size() > chassis_wire::kMaxLineLength) client.closing = true;
    if (client.closing) return;
  }
  // Sends the answers at once instead of waiting for a POLLOUT round.
  flush_client(client);
}

void ChassisServer::handle_line(Client& client, std::string line) {
  std::string name(request_call_name(line));
  {
    std::lock_guard lock(faults_mutex_);
    // Drop rules are checked before refusals and fire once, since erase removes the rule.
    if (drop_on_.erase(name) != 0) {
      client.closing = true;
      return;
    }
    // A refused call is answered without running the model.
    if (auto it = refused_.find(name); it != refused_.end()) {
      answer(client, code_response(it->second));
      return;
    }
  }
  // faults_mutex_ is released before the model runs.
  answer(client, answer_request(model_, client.session, line));
}

void ChassisServer::answer(Client& client, std::string text) {
  if (latency_ms_ > 0) {
    // Held until arrival time plus the latency; the deque keeps arrival order.
    client.in_flight.emplace_back(LatencyClock::now() + std::chrono::milliseconds(latency_ms_), std::move(text));
    return;
  }
  client.output += text;
  // Over 1 MiB of unsent answers closes the client.
  if (client.output.size() > kMaxPendingOutput) client.closing = true;
}

// A client's held answers share one FIFO. For example, 2.3 ms left is 2300 µs, and (2300 + 999) /
// 1000 gives 3 ms.
int ChassisServer::release_due(Client& client) {
  const auto now = LatencyClock::now();
  bool released = false;
  while (!client.in_flight.empty() && client.in_flight.front().first <= now) {
    client.output += client.in_flight.front().second;
    client.in_flight.pop_front();
    released = true;
  }
  // Released answers count toward the same output cap as immediate ones.
  if (client.output.size() > kMaxPendingOutput) client.closing = true;
  if (released && !client.closing) flush_client(client);
  if (client.in_flight.empty()) return -1;
  const auto left = client.in_flight.front().first - now;
  // Rounded up: a wait that ends a little early would only spin.
  return static_cast<int>((std::chrono::duration_cast<std::chrono::microseconds>(left).count() + 999) / 1000);
}

void ChassisServer::flush_client(Client& client) {
  while (!client.output.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error instead of a SIGPIPE.
    ssize_t n = ::send(client.fd, client.output.data(), client.output.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) client.closing = true;
      return;
    }
    // A partial send removes only the bytes sent; the rest waits for POLLOUT.
    client.output.erase(0, static_cast<std::size_t>(n));
  }
}

void ChassisServer::close_client(Client& client) {
  // Already closed: the session has already been ended once.
  if (client.fd < 0) return;
  ::shutdown(client.fd, SHUT_RDWR);
  ::close(client.fd);
  client.fd = -1;
  model_.close_session(client.session);
}

}  // namespace phylab::sim
