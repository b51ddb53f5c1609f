/*
 * Carries a serial line over TCP, either as raw bytes or over telnet with the RFC 2217 COM-port
 * option, chosen by the port text given to open. open parses the port, connects through
 * connect_to, then checks that the server kept this client: check_not_in_use for raw TCP,
 * negotiate_com_port for telnet. It retries for a short while when the server turns the client
 * away. receive is the single input path: over telnet its bytes pass through decode's state
 * machine, which hands options to on_option and COM-port answers to on_subnegotiation (filling
 * answers_), while line data collects in pending_ for read. Output goes through send_raw, and
 * every failure is recorded by fail in last_error_ and error_text_.
 */
#include "link/network_serial_device.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace phylab {

namespace {

// Telnet (RFC 854) and its COM-port control option (RFC 2217).
constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
// will_sent_ and do_sent_ are indexed by these option numbers.
constexpr uint8_t kBinary = 0, kEcho = 1, kSuppressGoAhead = 3, kComPort = 44;
// Client to server; the server answers with the same command plus 100.
constexpr uint8_t kSetBaudrate = 1, kSetDatasize = 2, kSetParity = 3, kSetStopsize = 4, kSetControl = 5,
                  kPurgeData = 12;
// An answer's command minus this offset minus one is its slot in answers_: a baud answer, 101,
// lands at answers_[0].
constexpr uint8_t kServerOffset = 100;
// SET-CONTROL values.
constexpr uint8_t kNoFlowControl = 1, kDtrOn = 8, kRtsOn = 11;
// PURGE-DATA: both the server's receive and transmit buffers.
constexpr uint8_t kPurgeBoth = 3;

// Negative once the deadline has passed.
int64_t micros_left(std::chrono::steady_clock::time_point deadline) {
  return std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now()).count();
}

// Rounds up so a short rest still waits: 1500 us gives 2 ms and 1 us gives 1 ms; zero or less
// gives 0, a poll that returns at once.
int poll_ms(int64_t us) { return us <= 0 ? 0 : static_cast<int>((us + 999) / 1000); }

// The SET-PARITY values of RFC 2217; parity_of maps them back, and a value outside the enum falls
// through to 1, no parity.
uint8_t parity_code(Parity parity) {
  switch (parity) {
    case Parity::None: return 1;
    case Parity::Odd: return 2;
    case Parity::Even: return 3;
    case Parity::Mark: return 4;
    case Parity::Space: return 5;
  }
  return 1;
}

// A code outside 1 to 5 gives nothing, which apply_line_settings reports as unknown parity.
std::optional<Parity> parity_of(uint8_t code) {
  switch (code) {
    case 1: return Parity::None;
    case 2: return Parity::Odd;
    case 3: return Parity::Even;
    case 4: return Parity::Mark;
    case 5: return Parity::Space;
    default: return std::nullopt;
  }
}

const char* parity_name(Parity parity) {
  switch (parity) {
    case Parity::None: return "none";
    case Parity::Odd: return "odd";
    case Parity::Even: return "even";
    case Parity::Mark: return "mark";
    case Parity::Space: return "space";
  }
  return "?";
}

// The server's printable words (its in-use line), without line ends.
std::string server_words(const std::vector<uint8_t>& bytes) {
  // Line ends become single spaces and other control or non-ASCII bytes are dropped, so "Port in
  // use\r\nbye\r\n" gives "Port in use bye".
  std::string text;
  for (const uint8_t b : bytes) {
    if (b == '\r' || b == '\n') {
      if (!text.empty() && text.back() != ' ') text += ' ';
    } else if (b >= 0x20 && b < 0x7f) {
      text += static_cast<char>(b);
    }
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

NetworkSerialDevice::~NetworkSerialDevice() {
  if (fd_ >= 0) close();
}

// An empty text keeps the earlier error_text_, so a call that only records an errno leaves the
// last message standing.
bool NetworkSerialDevice::fail(int error, std::string text) {
  last_error_ = error;
  if (!text.empty()) error_text_ = std::move(text);
  return false;
}

// The same record for the calls that return a byte count.
long NetworkSerialDevice::fail_io(int error, std::string text) {
  fail(error, std::move(text));
  return -1;
}

std::string NetworkSerialDevice::closed_text(const std::string& what) const {
  return "the connection to " + port_.address() + " " + what;
}

// Any open connection is closed first, and the old message is cleared so a later failure cannot
// show it.
bool NetworkSerialDevice::open(const std::string& path) {
  if (fd_ >= 0) close();
  error_text_.clear();
  std::string text = path;
  if (!text.empty() && text.back() == ':') text.pop_back();
  const BoardPortResult parsed = parse_board_port(text);
  if (!parsed.port) return fail(EINVAL, parsed.error);
  if (!parsed.port->is_network()) return fail(EINVAL, "'" + text + "' is not a network port");
  port_ = *parsed.port;
  // Fixes the protocol for every later read, write and line setting.
  telnet_ = port_.kind == BoardPortKind::Rfc2217;
  server_settings_.reset();
  reset_telnet();

  // A server lets the line go a little after its client left (ser2net
  // takes some 10 ms): a board turned away is asked again for a moment, so
  // a program started right after another one finds it free.
  const Clock::time_point give_up = Clock::now() + std::chrono::milliseconds(kInUseRetryMs);
  // Each pass opens a fresh connection; only an EBUSY from turned_away before give_up leads to
  // another pass, and every other failure returns at once.
  for (;;) {
    const Clock::time_point started = Clock::now();
    if (!connect_to(port_)) return false;
    // A server that turns a second client away does so at once: its answer
    // comes within a few round trips of the connection's own.
    const auto round_trip = Clock::now() - started;
    // A round trip of 2 ms gives 8 ms, raised to 30 ms; one of 200 ms gives 800 ms, cut to 500 ms.
    const Clock::duration grace =
        std::clamp<Clock::duration>(4 * round_trip, std::chrono::milliseconds(30), std::chrono::milliseconds(500));
    // Over telnet the server's answer to the COM-port query shows it took
    // this client: one that turns it away closes without answering.
    const bool kept = telnet_ ? negotiate_com_port() : check_not_in_use(grace);
    if (kept) break;
    const int error = last_error_;
    ::close(fd_);
    fd_ = -1;
    last_error_ = error;
    if (error != EBUSY || Clock::now() >= give_up) return false;
    // The option flags of the rejected connection are cleared, or on_option would treat the new
    // server's requests as already answered.
    reset_telnet();
    // A 10 ms sleep, since poll waits on no descriptors here.
    poll(nullptr, 0, 10);
  }
  // Bytes received while checking, such as the server's text, are not handed to the first read.
  pending_.clear();
  return true;
}

void NetworkSerialDevice::reset_telnet() {
  pending_.clear();
  rx_ = Rx::Data;
  sb_.clear();
  // These record what this client has sent, so on_option does not answer a server's
  // acknowledgement again.
  std::fill(std::begin(will_sent_), std::end(will_sent_), false);
  std::fill(std::begin(do_sent_), std::end(do_sent_), false);
  com_port_agreed_ = com_port_refused_ = false;
  for (auto& answer : answers_) answer.reset();
}

bool NetworkSerialDevice::connect_to(const BoardPort& port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // May give several addresses, for instance an IPv6 and an IPv4 one, tried in turn below.
  const int gai = getaddrinfo(port.host.c_str(), std::to_string(port.port).c_str(), &hints, &found);
  if (gai != 0) {
    // With EAI_SYSTEM the cause is in errno; any other resolver failure is reported as
    // EHOSTUNREACH.
    return fail(gai == EAI_SYSTEM ? errno : EHOSTUNREACH,
                port.address() + ": the host '" + port.host + "' is not known (" + gai_strerror(gai) + ")");
  }
  // One deadline covers all addresses together, so the whole connect takes at most
  // kConnectLimitMs.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kConnectLimitMs);
  // Kept when the address list yields no attempt, and replaced by each attempt's failure.
  int error = ECONNREFUSED;
  // The loop ends at the first address that connects, since that sets fd_.
  for (addrinfo* a = found; a != nullptr && fd_ < 0; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      error = errno;
      continue;
    }
    // A non-blocking connect returns EINPROGRESS; its outcome comes from the writable poll and
    // SO_ERROR below.
    if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      error = errno;
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int r;
    // A poll cut short by a signal is repeated with the time left recomputed.
    while ((r = poll(&p, 1, poll_ms(micros_left(deadline)))) < 0 && errno == EINTR) {
    }
    int so_error = 0;
    socklen_t len = sizeof so_error;
    if (r == 0) {
      so_error = ETIMEDOUT;
    } else if (r < 0) {
      so_error = errno;
    } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) {
      so_error = errno;
    }
    if (so_error != 0) {
      error = so_error;
      ::close(fd);
      continue;
    }
    const int one = 1;
    // Frames are a few bytes each, and each waits for its reply.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    fd_ = fd;
  }
  freeaddrinfo(found);
  if (fd_ >= 0) return true;
  // Refusal, timeout and other errors each get their own message, with the address.
  if (error == ECONNREFUSED)
    return fail(error, port.address() + " refused the connection: no server listens there, or it lets no one in "
                                        "while the board is in use by another client");
  if (error == ETIMEDOUT)
    return fail(error, port.address() + " did not answer within " + std::to_string(kConnectLimitMs / 1000) +
                           " s (a host that is down, or a firewall)");
  return fail(error, "cannot connect to " + port.address() + ": " + std::strerror(error));
}

bool NetworkSerialDevice::check_not_in_use(Clock::duration grace) {
  // A board that is free sends nothing before it is asked; a server that
  // turns this client away says so and closes the connection.
  const Clock::time_point deadline = Clock::now() + grace;
  // receive returns true when nothing arrived by the deadline, so only a close or an error ends
  // the wait early; any text received stays in pending_ for turned_away to quote.
  while (Clock::now() < deadline) {
    if (!receive(deadline)) return turned_away();
  }
  return true;
}

bool NetworkSerialDevice::negotiate_com_port() {
  // The options this client wants, all at once; the server's own requests
  // are answered as they come.
  const uint8_t offer[] = {kIac, kWill, kComPort, kIac, kWill, kBinary, kIac, kDo, kBinary,
                           kIac, kWill, kSuppressGoAhead, kIac, kDo, kSuppressGoAhead};
  // Marked before sending, so the server's DO or WILL for these options counts as agreement and is
  // not answered.
  will_sent_[kComPort] = will_sent_[kBinary] = will_sent_[kSuppressGoAhead] = true;
  do_sent_[kBinary] = do_sent_[kSuppressGoAhead] = true;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kNegotiationLimitMs);
  // A send that fails counts as being turned away, so open tries again.
  if (!send_raw(offer, sizeof offer, deadline)) return turned_away();
  // The server agrees to the option; a baud-rate request of 0 then asks
  // what the line has, and its answer shows the server speaks the option.
  bool asked = false;
  while (true) {
    // Set by on_option when the server answers WONT or DONT COM-PORT.
    if (com_port_refused_)
      return fail(EPROTONOSUPPORT, port_.address() + " does not take the COM-port option of RFC 2217 (a plain "
                                                     "telnet server?): serve the board with telnet(rfc2217), "
                                                     "or use socket://" +
                                       port_.address().substr(port_.address().find("://") + 3));
    if (com_port_agreed_ && !asked) {
      // The control lines as a local port has them after its open (a server
      // in front of a line without them, a pseudo-terminal, need not
      // answer), and whatever the server still holds from an earlier client
      // dropped.  The server takes its commands in order: the answer to the
      // query after them shows the purge done, so no frame of ours can be
      // purged with the stale bytes.
      answers_[kSetBaudrate - 1].reset();
      if (!send_com_port(kSetControl, {kDtrOn}) || !send_com_port(kSetControl, {kRtsOn}) ||
          !send_com_port(kPurgeData, {kPurgeBoth}) || !send_com_port(kSetBaudrate, {0, 0, 0, 0}))
        return turned_away();
      asked = true;
    }
    // Success needs the baud answer, which comes after the purge because the server handles
    // commands in order.
    if (asked && answers_[kSetBaudrate - 1]) return true;
    if (Clock::now() >= deadline)
      return fail(ETIMEDOUT, port_.address() + " did not answer the RFC 2217 negotiation within " +
                                 std::to_string(kNegotiationLimitMs / 1000) + " s (is it a telnet server with "
                                 "RFC 2217? a raw TCP port is socket://)");
    // com_port_agreed_, com_port_refused_ and answers_ change only inside receive, through decode.
    if (!receive(deadline)) return turned_away();
  }
}

// Always EBUSY, which open's loop takes as a reason to retry; e.g. the message ends with ("Port in
// use") when the server sent that line.
bool NetworkSerialDevice::turned_away() {
  const std::string said = server_words(pending_);
  return fail(EBUSY, "the board at " + port_.address() + " is in use by another client: the server closed the "
                     "connection" + (said.empty() ? std::string() : " (\"" + said + "\")"));
}

// With a deadline it first waits for input and returns true on a timeout or signal with nothing
// read; without one it reads only what is already there.
bool NetworkSerialDevice::receive(std::optional<Clock::time_point> deadline) {
  if (deadline) {
    pollfd p{fd_, POLLIN, 0};
    const int r = poll(&p, 1, poll_ms(micros_left(*deadline)));
    if (r < 0) return errno == EINTR ? true : fail(errno);
    if (r == 0) return true;
  }
  uint8_t raw[512];
  // At most 512 bytes per call, without blocking.
  const ssize_t n = ::recv(fd_, raw, sizeof raw, MSG_DONTWAIT);
  if (n > 0) {
    if (telnet_) {
      // Telnet commands are handled and removed; only line data reaches pending_.
      decode(raw, static_cast<size_t>(n), pending_);
    } else {
      pending_.insert(pending_.end(), raw, raw + n);
    }
    return true;
  }
  // Nothing available right now is not an error.
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  // A read of 0 bytes means the server closed its end.
  if (n == 0) return fail(ECONNRESET, closed_text("was closed by the server"));
  return fail(errno, closed_text(std::string("was dropped (") + std::strerror(errno) + ")"));
}

// The state lives in rx_, verb_ and sb_ across calls, so a command split over two recv calls is
// completed by the next one. E.g. 255 255 yields one data byte 255, and 255 251 1 calls
// on_option(WILL, ECHO).
void NetworkSerialDevice::decode(const uint8_t* raw, size_t size, std::vector<uint8_t>& data) {
  for (size_t i = 0; i < size; ++i) {
    const uint8_t b = raw[i];
    switch (rx_) {
      case Rx::Data:
        if (b == kIac) {
          rx_ = Rx::Iac;
        } else {
          data.push_back(b);
        }
        break;
      case Rx::Iac:
        if (b == kIac) {
          data.push_back(kIac);
          rx_ = Rx::Data;
        } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
          verb_ = b;
          rx_ = Rx::Option;
        } else if (b == kSb) {
          sb_.clear();
          rx_ = Rx::Sb;
        } else {
          rx_ = Rx::Data;  // NOP, data mark, go ahead and the like: nothing to do
        }
        break;
      case Rx::Option:
        // The byte after WILL, WONT, DO or DONT names the option.
        on_option(verb_, b);
        rx_ = Rx::Data;
        break;
      case Rx::Sb:
        if (b == kIac) {
          rx_ = Rx::SbIac;
        } else {
          sb_.push_back(b);
        }
        break;
      case Rx::SbIac:
        // A doubled IAC inside a subnegotiation is one data byte 255.
        if (b == kIac) {
          sb_.push_back(kIac);
          rx_ = Rx::Sb;
        } else {
          // SE, or any other command, which ends a subnegotiation as well.
          on_subnegotiation();
          rx_ = Rx::Data;
        }
        break;
    }
  }
}

void NetworkSerialDevice::on_option(uint8_t verb, uint8_t option) {
  // Only binary, suppress-go-ahead and COM-port are accepted; every other option is refused.
  const bool wanted = option == kBinary || option == kSuppressGoAhead || option == kComPort;
  uint8_t reply[3] = {kIac, 0, option};
  if (verb == kDo) {
    // DO COM-PORT is the server's agreement that negotiate_com_port waits for.
    if (option == kComPort) com_port_agreed_ = true;
    // A DO for an option this client already offered is the acknowledgement and gets no reply.
    if (wanted && will_sent_[option]) return;
    reply[1] = wanted ? kWill : kWont;
    if (wanted) will_sent_[option] = true;
  } else if (verb == kWill) {
    // Likewise a WILL for an option this client already asked for.
    if (wanted && option != kComPort && do_sent_[option]) return;
    // The server echoing what it receives would send the frames back.
    const bool take = wanted && option != kComPort;
    reply[1] = take ? kDo : kDont;
    if (take) do_sent_[option] = true;
  } else {
    // Only the COM-port refusal is tracked; other refusals change nothing.
    if (option == kComPort) com_port_refused_ = true;
    return;  // a refusal needs no answer
  }
  // The reply goes out at once, from inside decode.
  send_raw(reply, sizeof reply, Clock::now() + std::chrono::milliseconds(kNegotiationLimitMs));
}

void NetworkSerialDevice::on_subnegotiation() {
  // A subnegotiation needs the option and command bytes, and only COM-port ones are taken.
  if (sb_.size() < 2 || sb_[0] != kComPort) return;
  const uint8_t command = sb_[1];
  // Commands 101 to 112 fill slots 0 to 11, each answer replacing the last.
  if (command > kServerOffset && command <= kServerOffset + kPurgeData)
    answers_[command - kServerOffset - 1] = std::vector<uint8_t>(sb_.begin() + 2, sb_.end());
}

// MSG_NOSIGNAL makes a closed peer an EPIPE error rather than a signal. When the socket buffer is
// full it waits for room; without a deadline that wait has no limit.
bool NetworkSerialDevice::send_raw(const uint8_t* data, size_t size, std::optional<Clock::time_point> deadline) {
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = ::send(fd_, data + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
      return fail(errno, closed_text(std::string("was dropped (") + std::strerror(errno) + ")"));
    int wait = -1;
    if (deadline) {
      const int64_t left = micros_left(*deadline);
      if (left <= 0) return fail(ETIMEDOUT, closed_text("took no more data in time"));
      wait = poll_ms(left);
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, wait) < 0 && errno != EINTR) return fail(errno);
  }
  return true;
}

bool NetworkSerialDevice::send_com_port(uint8_t command, const std::vector<uint8_t>& value) {
  // The frame is IAC SB COM-PORT command, the value, then IAC SE; a 255 in the value is doubled,
  // as the receiving side expects.
  std::vector<uint8_t> out{kIac, kSb, kComPort, command};
  for (const uint8_t b : value) {
    out.push_back(b);
    if (b == kIac) out.push_back(kIac);
  }
  out.push_back(kIac);
  out.push_back(kSe);
  return send_raw(out.data(), out.size(), Clock::now() + std::chrono::milliseconds(kNegotiationLimitMs));
}

bool NetworkSerialDevice::set_timeouts(const CommTimeouts& timeouts) {
  if (fd_ < 0) return fail(EBADF);
  timeouts_ = timeouts;
  return true;
}

bool NetworkSerialDevice::apply_line_settings(const LineSettings& settings) {
  if (fd_ < 0) return fail(EBADF);
  // The checks match the local device's ranges; a baud of 0 would be the query, not a setting.
  if (settings.baud == 0 || settings.data_bits < 5 || settings.data_bits > 8 ||
      (settings.stop_bits != 1 && settings.stop_bits != 2))
    return fail(EINVAL);
  // Raw TCP: the server's own configuration sets the line, so the values are only checked.
  if (!telnet_) return true;

  // All slots are cleared so that only answers to these five requests count.
  for (auto& answer : answers_) answer.reset();
  const uint32_t baud = settings.baud;
  // The rate goes big-endian: 115200 is 0x0001C200, sent as 0, 1, 194, 0.
  const bool sent = send_com_port(kSetBaudrate, {static_cast<uint8_t>(baud >> 24), static_cast<uint8_t>(baud >> 16),
                                                 static_cast<uint8_t>(baud >> 8), static_cast<uint8_t>(baud)}) &&
                    send_com_port(kSetDatasize, {settings.data_bits}) &&
                    send_com_port(kSetParity, {parity_code(settings.parity)}) &&
                    send_com_port(kSetStopsize, {settings.stop_bits}) &&
                    send_com_port(kSetControl, {kNoFlowControl});
  if (!sent) return false;
  const uint8_t asked[] = {kSetBaudrate, kSetDatasize, kSetParity, kSetStopsize, kSetControl};
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kNegotiationLimitMs);
  auto all_answered = [&] {
    for (const uint8_t c : asked) {
      if (!answers_[c - 1]) return false;
    }
    return true;
  };
  // If receive fails, its own error stands.
  while (!all_answered()) {
    if (Clock::now() >= deadline)
      return fail(ETIMEDOUT, port_.address() + " did not confirm the line settings within " +
                                 std::to_string(kNegotiationLimitMs / 1000) + " s");
    if (!receive(deadline)) return false;
  }

  // What the server says it set, against what was asked.
  const std::vector<uint8_t>& b = *answers_[kSetBaudrate - 1];
  LineSettings got;
  // An answer that is not four bytes reads as 0 baud, which never matches the request.
  got.baud = b.size() == 4 ? (uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]) : 0;
  // A one-byte answer gives its value; anything else gives -1, which never matches.
  const auto one = [&](uint8_t c) -> int { return answers_[c - 1]->size() == 1 ? answers_[c - 1]->front() : -1; };
  got.data_bits = static_cast<uint8_t>(one(kSetDatasize));
  const std::optional<Parity> parity = parity_of(static_cast<uint8_t>(one(kSetParity)));
  got.parity = parity.value_or(Parity::None);
  got.stop_bits = static_cast<uint8_t>(one(kSetStopsize));
  // Stored even when the values differ, so a caller can see what the server set.
  server_settings_ = got;

  std::string refused;
  // Joins the mismatches with commas, e.g. "9600 baud for 115200, 7 data bits for 8".
  auto add = [&refused](const std::string& what) { refused += (refused.empty() ? "" : ", ") + what; };
  if (got.baud != settings.baud) add(std::to_string(got.baud) + " baud for " + std::to_string(settings.baud));
  if (one(kSetDatasize) != settings.data_bits)
    add(std::to_string(one(kSetDatasize)) + " data bits for " + std::to_string(settings.data_bits));
  if (!parity || *parity != settings.parity)
    add(std::string(parity ? parity_name(*parity) : "unknown") + " parity for " + parity_name(settings.parity));
  if (one(kSetStopsize) != settings.stop_bits)
    add(std::to_string(one(kSetStopsize)) + " stop bits for " + std::to_string(settings.stop_bits));
  // The SET-CONTROL answer must echo 1, no flow control.
  if (one(kSetControl) != kNoFlowControl) add("flow control (code " + std::to_string(one(kSetControl)) + ") for none");
  if (!refused.empty()) return fail(EPROTO, port_.address() + " did not take the line settings: it set " + refused);
  return true;
}

long NetworkSerialDevice::write(const uint8_t* data, size_t size) {
  if (fd_ < 0) return fail_io(EBADF);
  if (size == 0) return 0;
  // Multiplier and constant both zero mean no deadline.
  const bool bounded = timeouts_.write_total_multiplier != 0 || timeouts_.write_total_constant != 0;
  // A multiplier of 2, a constant of 100 and 50 bytes give 200 ms.
  const uint64_t total_ms = uint64_t{timeouts_.write_total_multiplier} * size + timeouts_.write_total_constant;
  std::optional<Clock::time_point> deadline;
  if (bounded) deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  // Raw TCP: all bytes or -1, with no partial count.
  if (!telnet_) return send_raw(data, size, deadline) ? static_cast<long>(size) : -1;
  // The data's own IAC bytes are doubled on the way.
  uint8_t out[2 * 256];
  size_t done = 0;
  while (done < size) {
    size_t n = 0, taken = 0;
    // Stops while there is still room for a doubled byte.
    while (done + taken < size && n + 2 <= sizeof out) {
      const uint8_t b = data[done + taken++];
      out[n++] = b;
      if (b == kIac) out[n++] = kIac;
    }
    if (!send_raw(out, n, deadline)) return -1;
    done += taken;
  }
  return static_cast<long>(size);
}

// Data already decoded into pending_ is served first, then the socket.
long NetworkSerialDevice::read(uint8_t* buffer, size_t capacity, size_t expected) {
  if (fd_ < 0) return fail_io(EBADF);
  if (capacity == 0) return 0;
  const bool bounded = timeouts_.read_total_multiplier != 0 || timeouts_.read_total_constant != 0;
  const uint64_t total_ms = uint64_t{timeouts_.read_total_multiplier} * capacity + timeouts_.read_total_constant;
  // Only used when bounded.
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(total_ms);
  const auto interval = std::chrono::milliseconds(timeouts_.read_interval);
  // Time of the last byte taken, for the gap limit read_interval.
  Clock::time_point last_byte{};

  size_t got = 0;
  auto take_pending = [&] {
    const size_t n = std::min(pending_.size(), capacity - got);
    if (n == 0) return;
    std::memcpy(buffer + got, pending_.data(), n);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    got += n;
    last_byte = Clock::now();
  };
  take_pending();
  // expected 0 reads until capacity or a timeout; otherwise the read ends once expected bytes are
  // in.
  while (got < capacity && (expected == 0 || got < expected)) {
    int64_t wait_us = -1;
    if (bounded) {
      wait_us = micros_left(deadline);
      if (wait_us <= 0) break;
    }
    // The gap limit starts with the first byte: a silence longer than read_interval ends the read
    // with what was got.
    if (got > 0 && timeouts_.read_interval != 0) {
      const int64_t quiet_us = micros_left(last_byte + interval);
      if (quiet_us <= 0) break;
      wait_us = (wait_us < 0) ? quiet_us : std::min(wait_us, quiet_us);
    }
    pollfd p{fd_, POLLIN, 0};
    // -1 waits with no limit when no timeout applies.
    const int r = poll(&p, 1, wait_us < 0 ? -1 : poll_ms(wait_us));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail_io(errno);
    }
    if (r == 0) continue;  // the checks above end the read
    // Over telnet a chunk may hold only commands, leaving pending_ empty so the loop waits again.
    if (!receive(std::nullopt)) return -1;
    take_pending();
  }
  return static_cast<long>(got);
}

void NetworkSerialDevice::discard_input() {
  if (fd_ < 0) {
    fail(EBADF);
    return;
  }
  // What has arrived is read (a telnet command among it is still handled)
  // and dropped.
  pollfd p{fd_, POLLIN, 0};
  // The zero-timeout poll reads only what has already arrived, so telnet commands among it are
  // still answered.
  while (poll(&p, 1, 0) > 0 && receive(std::nullopt)) {
  }
  pending_.clear();
}

bool NetworkSerialDevice::flush() {
  if (fd_ < 0) return fail(EBADF);
  // Bytes are handed to the socket by write, so there is no queue to wait for here.
  return true;
}

bool NetworkSerialDevice::close() {
  if (fd_ < 0) return fail(EBADF);
  // The server is told the client is done and answers by closing its end
  // once it has taken everything sent: the last frame reaches the line
  // whole.  Bounded, so a server that stays silent costs a moment only.
  if (::shutdown(fd_, SHUT_WR) == 0) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kCloseLimitMs);
    uint8_t sink[512];
    for (;;) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, poll_ms(micros_left(deadline))) <= 0) break;
      const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }
  const int fd = fd_;
  // Marked closed before the close call, so the object counts as closed whatever close returns.
  fd_ = -1;
  pending_.clear();
  // EINTR from close is taken as closed.
  if (::close(fd) != 0 && errno != EINTR) return fail(errno);
  return true;
}

}  // namespace phylab
