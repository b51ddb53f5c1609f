// phylab-sim --board-tcp: the simulated board served by ser2net, reached by
// phylab-cli through either network port as a lab's board would be.
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "child_process.h"

using namespace phylab::testing;

namespace {

// Starts `argv` with its standard output and error on one pipe.
pid_t spawn(std::vector<std::string> argv, int* out_fd) {
  // The pointers come from argv's own strings, which live until execv; the trailing nullptr ends
  // the list as execv requires.
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  int out[2];
  // O_CLOEXEC keeps the pipe out of other children; dup2's copies don't carry the flag, so the
  // child keeps them as its output.
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  // In the child, output and errors both go to the pipe's write end; exit code 127 means execv
  // itself failed.
  if (pid == 0) {
    ::dup2(out[1], STDOUT_FILENO);
    ::dup2(out[1], STDERR_FILENO);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  ::close(out[1]);
  *out_fd = out[0];
  return pid;
}

// Two neighbouring TCP ports on 127.0.0.1 that nobody listens on now.
int free_port_pair() {
  // Up to 20 tries; each binds port 0 for a port the kernel picks, then that port plus one, and
  // closes both, so the pair is free only at that moment. Returns 0 when no try succeeds.
  for (int attempt = 0; attempt < 20; ++attempt) {
    int fds[2] = {-1, -1};
    int first = 0;
    bool ok = true;
    for (int k = 0; k < 2 && ok; ++k) {
      fds[k] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in a{};
      a.sin_family = AF_INET;
      a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      // For k = 1, a kernel choice of 40000 makes this bind 40001.
      a.sin_port = htons(static_cast<uint16_t>(k == 0 ? 0 : first + 1));
      socklen_t len = sizeof a;
      ok = ::bind(fds[k], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
           ::getsockname(fds[k], reinterpret_cast<sockaddr*>(&a), &len) == 0;
      if (ok && k == 0) first = ntohs(a.sin_port);
    }
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
    // A first port of 65535 would wrap first + 1 to 0 in uint16_t, letting the second bind succeed
    // on any port, so such a pair is refused.
    if (ok && first < 65535) return first;
  }
  return 0;
}

// The sim serves raw TCP on the chosen port and RFC 2217 on the next one, and announces both URLs
// in one output line.
TEST(LinkRemoteSim, PhylabSimServesItsBoardToPhylabCliOverEitherPort) {
  const int port = free_port_pair();
  ASSERT_NE(port, 0);
  int sim_out = -1;
  const pid_t sim = spawn({PHYLAB_SIM_PROGRAM, "--chassis-port", "0", "--board-tcp", std::to_string(port)}, &sim_out);
  ASSERT_GT(sim, 0);
  std::string said;
  const Deadline deadline = seconds_from_now(20);
  // Output is read until that announcement line appears or the 20-second deadline passes.
  while (said.find("(RFC 2217)\n") == std::string::npos && read_more(sim_out, said, deadline)) {
  }
  const std::string raw = "socket://127.0.0.1:" + std::to_string(port);
  const std::string rfc = "rfc2217://127.0.0.1:" + std::to_string(port + 1);
  EXPECT_NE(said.find(raw + " (raw TCP), " + rfc + " (RFC 2217)"), std::string::npos) << said;

  for (const std::string& url : {rfc, raw}) {
    int cli_out = -1;
    // rt reads the TS PHY's identifier through the board's own MDIO master:
    // the serial line and nothing else.
    const pid_t cli = spawn({PHYLAB_CLI_PROGRAM, "--port", url, "shell", "rt 3"}, &cli_out);
    ASSERT_GT(cli, 0);
    std::string text;
    // phylab-cli must exit with 0 and print exactly "5D11\n" through each URL.
    const ChildEnd end = await_child(cli, {{cli_out, &text, {}}}, seconds_from_now(30));
    ::close(cli_out);
    EXPECT_EQ(end.exit_code(), 0) << url << ": " << text;
    EXPECT_EQ(text, "5D11\n") << url;
  }

  ::kill(sim, SIGTERM);
  std::string rest;
  const ChildEnd end = await_child(sim, {{sim_out, &rest, {}}}, seconds_from_now(10));
  ::close(sim_out);
  EXPECT_EQ(end.exit_code(), 0) << rest;
}

// The highest accepted port is 65534, one below the top, since the second server port is the next
// number up; 65535 exits with code 2 and says so.
TEST(LinkRemoteSim, ABoardTcpPortOutOfRangeIsRefused) {
  int out = -1;
  const pid_t sim = spawn({PHYLAB_SIM_PROGRAM, "--board-tcp", "65535"}, &out);
  ASSERT_GT(sim, 0);
  std::string text;
  const ChildEnd end = await_child(sim, {{out, &text, {}}}, seconds_from_now(10));
  ::close(out);
  EXPECT_EQ(end.exit_code(), 2);
  EXPECT_NE(text.find("--board-tcp: expected a TCP port from 1 to 65534"), std::string::npos) << text;
}

}  // namespace
