// The chassis library's calls for the simulated bench.  Each call is one
// request line to the chassis and one response line back (chassis_wire.h),
// over the TCP connection NSSocketLink makes.  Every wait on the socket is
// bounded: a chassis that goes away or stops answering ends the link and the
// call returns SOCKET_FAILED or SOCKET_TIMEOUT; later calls answer
// PORT_NOT_LINKED until the next NSSocketLink.
//
// The wait is 5 s unless PHYLAB_SMB_TIMEOUT_MS gives another (1 to 600000 ms),
// read when the link is made.  The library keeps one link per process and is
// safe to call from several threads (the calls are serialised).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "sim/chassis/chassis_wire.h"
#include "chassis/smartbits_api.h"

// The exports use plain C names with default visibility, so they stay reachable under the names
// the program binds to even if the library hides symbols by default.
#define SMB_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

namespace api = phylab::smartbits_api;
namespace wire = phylab::sim::chassis_wire;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultTimeoutMs = 5000;
constexpr int kMaxTimeoutMs = 600000;
constexpr const char* kTimeoutEnv = "PHYLAB_SMB_TIMEOUT_MS";

// This is the process's one chassis connection; g_mutex guards every access to it.
struct Link {
  int fd = -1;
  // It is set from the environment on each NSSocketLink and bounds each whole exchange.
  int timeout_ms = kDefaultTimeoutMs;
  std::string input;  // bytes received after the last full line (none, with this protocol)
};

std::mutex g_mutex;
Link g_link;

// A missing, unparsable or out-of-range value falls back to 5000 ms without any report.
int timeout_from_environment() {
  const char* text = std::getenv(kTimeoutEnv);
  int64_t value = 0;
  if (text != nullptr && wire::parse_integer(text, value) && value >= 1 && value <= kMaxTimeoutMs)
    return static_cast<int>(value);
  return kDefaultTimeoutMs;
}

// Clearing the buffer as well keeps stray bytes from one connection out of the next.
void drop_link() {
  if (g_link.fd >= 0) ::close(g_link.fd);
  g_link.fd = -1;
  g_link.input.clear();
}

// Milliseconds left until the deadline, at least 0.
int remaining_ms(Clock::time_point deadline) {
  // duration_cast truncates, so less than 1 ms left gives 0; poll then returns at once, which
  // reads as a timeout.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for the socket to be ready for `events`: 0, SOCKET_TIMEOUT or SOCKET_FAILED.
int32_t wait_for(int fd, short events, Clock::time_point deadline) {
  // On EINTR the loop polls again with only the time left, so a signal neither ends the wait nor
  // stretches it past the deadline.
  for (;;) {
    pollfd p{fd, events, 0};
    int n = ::poll(&p, 1, remaining_ms(deadline));
    if (n > 0) return 0;  // errors and hang-ups show in the read or write that follows
    if (n == 0) return api::SOCKET_TIMEOUT;
    if (errno != EINTR) return api::SOCKET_FAILED;
  }
}

int32_t send_all(std::string_view data, Clock::time_point deadline) {
  while (!data.empty()) {
    // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE, and MSG_DONTWAIT
    // stops a full socket buffer from blocking past the deadline. A short send loops for the rest.
    ssize_t n = ::send(g_link.fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int32_t code = wait_for(g_link.fd, POLLOUT, deadline); code < 0) return code;
      continue;
    }
    // Any other error, or a send that moves 0 bytes, counts as a failure.
    return api::SOCKET_FAILED;
  }
  return 0;
}

int32_t read_line(std::string& line, Clock::time_point deadline) {
  for (;;) {
    // A complete line already buffered is returned without touching the socket. A trailing CR is
    // dropped, so CRLF lines work too.
    if (auto nl = g_link.input.find('\n'); nl != std::string::npos) {
      line = g_link.input.substr(0, nl);
      g_link.input.erase(0, nl + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return 0;
    }
    // This is checked only while no newline is buffered, so an overlong line is refused once the
    // buffer has passed kMaxLineLength, at most one recv beyond it.
    if (g_link.input.size() > wire::kMaxLineLength) return api::COMMAND_RESPONSE_ERROR;
    if (int32_t code = wait_for(g_link.fd, POLLIN, deadline); code < 0) return code;
    char buffer[4096];
    ssize_t n = ::recv(g_link.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      g_link.input.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0) {
      return api::SOCKET_FAILED;  // the chassis closed the connection
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      return api::SOCKET_FAILED;
    }
  }
}

// Sends one request and reads its response.  Returns the chassis' result code;
// on success `values` holds exactly `value_count` integers.  Any failure of
// the connection or a response that makes no sense ends the link.
int32_t exchange(const std::string& request, std::size_t value_count, std::vector<int64_t>& values) {
  // No socket call is made without a link.
  if (g_link.fd < 0) return api::PORT_NOT_LINKED;
  // One deadline covers both sending the request and reading the whole response.
  const auto deadline = Clock::now() + std::chrono::milliseconds(g_link.timeout_ms);
  std::string line;
  int32_t code = send_all(request, deadline);
  if (code == 0) code = read_line(line, deadline);
  if (code < 0) {
    drop_link();
    return code;
  }
  auto words = wire::split_words(line);
  int64_t result = 0;
  // The first word is the result code and must fit in int32_t, and every later word must be an
  // integer. The value count is enforced only for a non-negative result, so an error response may
  // carry any values. A malformed line drops the link, because the position in the stream is no
  // longer known.
  if (words.empty() || !wire::parse_integer(words[0], result) || result < std::numeric_limits<int32_t>::min() ||
      result > std::numeric_limits<int32_t>::max() || !wire::parse_integers(words, 1, values) ||
      (result >= 0 && values.size() != value_count)) {
    drop_link();
    return api::COMMAND_RESPONSE_ERROR;
  }
  return static_cast<int32_t>(result);
}

int32_t call(std::string_view name, const std::vector<int64_t>& args) {
  std::vector<int64_t> values;
  // The lock spans the whole request and response, so replies to concurrent calls cannot
  // interleave.
  std::lock_guard lock(g_mutex);
  // Calls that go through here expect no values on success.
  return exchange(wire::format_line(name, args), 0, values);
}

bool fits_u16(int64_t v) { return v >= 0 && v <= 0xFFFF; }
bool fits_i32(int64_t v) {
  return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// The IPv4 address of the chassis; host names other than localhost are not
// looked up, so a typo never waits on a name server.
bool parse_address(const char* text, in_addr& address) {
  // Leading blanks and trailing blanks or line ends are trimmed; only dotted IPv4 text and
  // localhost are accepted.
  if (text == nullptr) return false;
  std::string_view s(text);
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  std::string host(s);
  if (host == "localhost") host = "127.0.0.1";
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1;
}

int32_t connect_to(const in_addr& address, int32_t tcp_port, int timeout_ms, int& fd_out) {
  // The socket is non-blocking from the start, so connect can be bounded by the same timeout as
  // the exchanges.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return api::SOCKET_FAILED;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(tcp_port));
  addr.sin_addr = address;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  int32_t code = 0;
  // EINPROGRESS means the connect is still under way; once the socket is writable, SO_ERROR tells
  // whether it succeeded.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (errno != EINPROGRESS) {
      code = api::SOCKET_FAILED;
    } else if ((code = wait_for(fd, POLLOUT, deadline)) == 0) {
      int error = 0;
      socklen_t len = sizeof error;
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) code = api::SOCKET_FAILED;
    }
  }
  if (code < 0) {
    ::close(fd);
    return code;
  }
  int on = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fd_out = fd;
  return 0;
}

}  // namespace

SMB_EXPORT int32_t NSSocketLink(const char* ip_address, int32_t tcp_port, int32_t reserved) {
  std::lock_guard lock(g_mutex);
  // A second link is refused while one is open, and none of the checks that follow leaves a socket
  // behind when it fails.
  if (g_link.fd >= 0) return api::PORT_ALREADY_LINKED;
  in_addr address{};
  // An unreadable address gives SOCKET_FAILED rather than PARAMETER_RANGE.
  if (!parse_address(ip_address, address)) return api::SOCKET_FAILED;
  if (tcp_port < 1 || tcp_port > 65535) return api::PARAMETER_RANGE;
  // The timeout is read again on every new link, so a change to the variable takes effect at the
  // next NSSocketLink.
  g_link.timeout_ms = timeout_from_environment();
  int fd = -1;
  if (int32_t code = connect_to(address, tcp_port, g_link.timeout_ms, fd); code < 0) return code;
  g_link.fd = fd;
  g_link.input.clear();
  std::vector<int64_t> values;
  // The handshake carries `reserved` to the chassis. exchange has already dropped the link on a
  // socket or protocol failure, and a negative chassis code drops it here as well.
  int32_t code = exchange(wire::format_line("NSSocketLink", std::vector<int64_t>{reserved}), 0, values);
  if (code < 0) drop_link();
  return code;
}

SMB_EXPORT int32_t NSUnLink(void) {
  std::lock_guard lock(g_mutex);
  std::vector<int64_t> values;
  // When not linked, exchange returns PORT_NOT_LINKED and drop_link has nothing to close.
  int32_t code = exchange(wire::format_line("NSUnLink", std::vector<int64_t>{}), 0, values);
  drop_link();  // unlinked whatever the chassis answered
  return code;
}

SMB_EXPORT int32_t HTSlotOwnership(int32_t hub, int32_t slot) { return call("HTSlotOwnership", {hub, slot}); }

SMB_EXPORT int32_t HTSlotReserve(int32_t hub, int32_t slot) { return call("HTSlotReserve", {hub, slot}); }

SMB_EXPORT int32_t ETGetController(void) { return call("ETGetController", {}); }

SMB_EXPORT int32_t NSSetPortMappingMode(int32_t mode) { return call("NSSetPortMappingMode", {mode}); }

SMB_EXPORT int32_t HTFindMIIAddress(uint16_t* mii_address, uint16_t* second_value, int32_t hub, int32_t slot,
                                    int32_t port) {
  // Null outputs are rejected before any traffic, and on any failure the outputs are left
  // unchanged.
  if (mii_address == nullptr || second_value == nullptr) return api::PARAMETER_RANGE;
  std::vector<int64_t> values;
  std::lock_guard lock(g_mutex);
  int32_t code = exchange(wire::format_line("HTFindMIIAddress", std::vector<int64_t>{hub, slot, port}), 2, values);
  if (code < 0) return code;
  // A success guarantees exactly two values; each must fit in 16 bits, or the link is dropped.
  if (!fits_u16(values[0]) || !fits_u16(values[1])) {
    drop_link();
    return api::COMMAND_RESPONSE_ERROR;
  }
  *mii_address = static_cast<uint16_t>(values[0]);
  *second_value = static_cast<uint16_t>(values[1]);
  return code;
}

SMB_EXPORT int32_t HTReadMII(uint16_t mii_address, uint16_t reg, uint16_t* value, int32_t hub, int32_t slot,
                             int32_t port) {
  if (value == nullptr) return api::PARAMETER_RANGE;
  std::vector<int64_t> values;
  std::lock_guard lock(g_mutex);
  int32_t code =
      exchange(wire::format_line("HTReadMII", std::vector<int64_t>{mii_address, reg, hub, slot, port}), 1, values);
  if (code < 0) return code;
  if (!fits_u16(values[0])) {
    drop_link();
    return api::COMMAND_RESPONSE_ERROR;
  }
  *value = static_cast<uint16_t>(values[0]);
  return code;
}

SMB_EXPORT int32_t HTWriteMII(uint16_t mii_address, uint16_t reg, uint16_t value, int32_t hub, int32_t slot,
                              int32_t port) {
  return call("HTWriteMII", {mii_address, reg, value, hub, slot, port});
}

SMB_EXPORT int32_t HTTransmitMode(int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  return call("HTTransmitMode", {mode, hub, slot, port});
}

SMB_EXPORT int32_t HTBurstCount(int32_t count, int32_t hub, int32_t slot, int32_t port) {
  return call("HTBurstCount", {count, hub, slot, port});
}

SMB_EXPORT int32_t HTFillPattern(int32_t entries, const int32_t* pattern, int32_t hub, int32_t slot, int32_t port) {
  // A count of 0 may come with a null pattern; the entries follow hub, slot and port on the
  // request line.
  if (entries < 0 || entries > wire::kMaxFillEntries || (entries > 0 && pattern == nullptr))
    return api::PARAMETER_RANGE;
  std::vector<int64_t> args{entries, hub, slot, port};
  args.insert(args.end(), pattern, pattern + entries);
  return call("HTFillPattern", args);
}

SMB_EXPORT int32_t HTDataLength(int32_t length, int32_t hub, int32_t slot, int32_t port) {
  return call("HTDataLength", {length, hub, slot, port});
}

// The sleep is local and takes neither the lock nor the link, so other threads' calls go on and it
// works even when unlinked.
SMB_EXPORT int32_t NSDelay(int32_t seconds) {
  if (seconds < 0) return api::PARAMETER_RANGE;
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  return 0;
}

SMB_EXPORT int32_t HTRun(int32_t mode, int32_t hub, int32_t slot, int32_t port) {
  return call("HTRun", {mode, hub, slot, port});
}

SMB_EXPORT int32_t HTGetCounters(int32_t* counters, int32_t hub, int32_t slot, int32_t port) {
  if (counters == nullptr) return api::PARAMETER_RANGE;
  std::vector<int64_t> values;
  std::lock_guard lock(g_mutex);
  int32_t code = exchange(wire::format_line("HTGetCounters", std::vector<int64_t>{hub, slot, port}),
                          api::kCounterCount, values);
  if (code < 0) return code;
  // Every counter is range-checked before any is written, so `counters` stays untouched on
  // failure; it must hold kCounterCount entries.
  for (int64_t v : values) {
    if (!fits_i32(v)) {
      drop_link();
      return api::COMMAND_RESPONSE_ERROR;
    }
  }
  for (int i = 0; i < api::kCounterCount; ++i) counters[i] = static_cast<int32_t>(values[i]);
  return code;
}

SMB_EXPORT int32_t HTSetCommand(int32_t command, int32_t a1, int32_t a2, int32_t a3, void* /*data*/, int32_t hub,
                                int32_t slot, int32_t port) {
  // The commands the chassis knows carry no data block; it stays here.
  return call("HTSetCommand", {command, a1, a2, a3, hub, slot, port});
}

// The exports must keep the exact shapes the program binds to.
static_assert(std::is_same_v<decltype(&NSSocketLink), NSSocketLink_fn>);
static_assert(std::is_same_v<decltype(&NSUnLink), NSUnLink_fn>);
static_assert(std::is_same_v<decltype(&HTSlotOwnership), HTSlotOwnership_fn>);
static_assert(std::is_same_v<decltype(&HTSlotReserve), HTSlotReserve_fn>);
static_assert(std::is_same_v<decltype(&ETGetController), ETGetController_fn>);
static_assert(std::is_same_v<decltype(&NSSetPortMappingMode), NSSetPortMappingMode_fn>);
static_assert(std::is_same_v<decltype(&HTFindMIIAddress), HTFindMIIAddress_fn>);
static_assert(std::is_same_v<decltype(&HTReadMII), HTReadMII_fn>);
static_assert(std::is_same_v<decltype(&HTWriteMII), HTWriteMII_fn>);
static_assert(std::is_same_v<decltype(&HTTransmitMode), HTTransmitMode_fn>);
static_assert(std::is_same_v<decltype(&HTBurstCount), HTBurstCount_fn>);
static_assert(std::is_same_v<decltype(&HTFillPattern), HTFillPattern_fn>);
static_assert(std::is_same_v<decltype(&HTDataLength), HTDataLength_fn>);
static_assert(std::is_same_v<decltype(&NSDelay), NSDelay_fn>);
static_assert(std::is_same_v<decltype(&HTRun), HTRun_fn>);
static_assert(std::is_same_v<decltype(&HTGetCounters), HTGetCounters_fn>);
static_assert(std::is_same_v<decltype(&HTSetCommand), HTSetCommand_fn>);
