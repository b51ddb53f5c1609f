// Both ends of the simulated chassis' line protocol on any bytes.
//
// First byte even: the chassis side.  Every line of the rest is a request
// answered by a fresh chassis model; each answer must be one line with a
// number first.
//
// First byte odd: the library side.  libsmartbits-sim.so, loaded as the
// program loads it, links to a server on loopback that answers each request
// line with the next line of the input (and closes the connection when they
// run out).  The second line of the input picks the calls the program makes.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "sim/bench/bench.h"
#include "sim/chassis/chassis_protocol.h"
#include "sim/chassis/chassis_wire.h"
#include "fuzz_bench_rig.h"
#include "chassis/smartbits_library.h"

using namespace phylab;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

void chassis_side(const std::vector<std::string>& lines) {
  sim::Bench bench;  // not started: only its chassis model is used
  sim::ChassisModel& model = bench.chassis();
  const auto session = model.open_session();
  for (const std::string& line : lines) {
    const std::string answer = sim::answer_request(model, session, line);
    check(!answer.empty() && answer.back() == '\n' && answer.find('\n') == answer.size() - 1);
    const auto words = sim::chassis_wire::split_words(std::string_view(answer).substr(0, answer.size() - 1));
    int64_t code = 0;
    check(!words.empty() && sim::chassis_wire::parse_integer(words[0], code));
  }
  model.close_session(session);
}

// A one-connection server on a loopback port of its own.
class AnswerServer {
 public:
  AnswerServer() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    check(::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0);
    check(::listen(listener_, 4) == 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  uint16_t port() const { return port_; }

  // Answers each request line with the next of `answers`, on every
  // connection the library makes, until `stop` becomes readable.  A
  // connection made after the answers ran out is closed at once.
  void serve(const std::vector<std::string>& answers, int stop) const {
    size_t next = 0;
    for (;;) {
      pollfd p[2] = {{listener_, POLLIN, 0}, {stop, POLLIN, 0}};
      if (::poll(p, 2, 5000) <= 0 || p[1].revents != 0) return;
      const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) return;
      std::string pending;
      while (next < answers.size()) {
        const size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
          pending.erase(0, nl + 1);
          const std::string reply = answers[next++] + "\n";
          if (::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL) < 0) break;
          continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
      }
      ::close(fd);
    }
  }

 private:
  int listener_ = -1;
  uint16_t port_ = 0;
};

void library_side(const std::string& program, const std::vector<std::string>& answers) {
  static AnswerServer server;
  static SmartBitsLibrary library = SmartBitsLibrary::load(SMARTBITS_SIM_LIB);
  check(library.loaded());

  int stop[2];
  check(::pipe2(stop, O_CLOEXEC) == 0);
  std::thread serving([&answers, &stop] { server.serve(answers, stop[0]); });
  library.NSSocketLink("127.0.0.1", server.port(), 0);
  for (size_t i = 0; i < program.size() && i < 32; ++i) {
    const int32_t arg = static_cast<int8_t>(program[i]) >> 4;
    uint16_t a = 0, b = 0;
    std::array<int32_t, smartbits_api::kCounterCount> counters{};
    const std::array<int32_t, 3> pattern{arg, 0x55AA, -1};
    switch (static_cast<uint8_t>(program[i]) % 12) {
      case 0: library.HTSlotOwnership(0, arg); break;
      case 1: library.HTSlotReserve(0, arg); break;
      case 2: library.ETGetController(); break;
      case 3: library.NSSetPortMappingMode(arg); break;
      case 4: library.HTFindMIIAddress(&a, &b, 0, arg, 0); break;
      case 5: library.HTReadMII(1, static_cast<uint16_t>(arg), &a, 0, 3, 0); break;
      case 6: library.HTWriteMII(1, 4, static_cast<uint16_t>(arg), 0, 3, 0); break;
      case 7: library.HTFillPattern(static_cast<int32_t>(program[i] & 3), pattern.data(), 0, 3, 0); break;
      case 8: library.HTGetCounters(counters.data(), 0, arg, 0); break;
      case 9: library.HTRun(arg, 0, 3, 0); break;
      case 10: library.HTSetCommand(arg, 0, 0, 0, nullptr, 0, 3, 0); break;
      case 11: library.NSSocketLink("127.0.0.1", server.port(), arg); break;
    }
  }
  library.NSUnLink();
  check(::write(stop[1], "x", 1) == 1);
  serving.join();
  ::close(stop[0]);
  ::close(stop[1]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // A library waiting on an answer that never comes fails the run quickly.
  ::setenv("PHYLAB_SMB_TIMEOUT_MS", "2000", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::vector<std::string> lines = fuzz::split_parts(data + 1, size - 1, "\n", 4096);
  if (data[0] % 2 == 0) {
    chassis_side(lines);
  } else {
    const std::string program = lines.front();
    lines.erase(lines.begin());
    library_side(program, lines);
  }
  return 0;
}
