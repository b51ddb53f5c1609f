/*
 * Runs ser2net as a child process that serves one serial device on two loopback TCP ports, one raw
 * and one RFC 2217 telnet. start picks free ports when none are given and writes a YAML
 * configuration into a fresh temporary folder. It then forks and execs ser2net with its output
 * logged in that folder, and polls the kernel's socket tables until both ports listen. stop
 * terminates and reaps the child and deletes the folder, and start calls it on every failure.
 */
#include "sim/bench/ser2net_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace phylab::sim {

namespace {

using Clock = std::chrono::steady_clock;

// A TCP port on 127.0.0.1 that nobody listens on at the moment.
int free_port() {
  // Binding to port 0 makes the kernel choose an unused port, which getsockname reads back; 0
  // means a step failed.
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  ::close(fd);
  return port;
}

// True when some socket listens on `port` (the kernel's own table, so
// asking does not connect, which would make ser2net open the line).
bool listening(int port) {
  // Ports appear in the tables as four uppercase hex digits after a colon, so port 2000 is
  // searched for as ":07D0".
  char wanted[8];
  std::snprintf(wanted, sizeof wanted, ":%04X", port);
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string slot, local, remote, state;
      fields >> slot >> local >> remote >> state;
      // The fourth field is the socket state, 0A meaning listening; only the last five characters
      // of the local address, the port part, are compared.
      if (state == "0A" && local.size() > 5 && local.compare(local.size() - 5, 5, wanted) == 0) return true;
    }
  }
  return false;
}

}  // namespace

std::string Ser2netServer::program() {
  std::vector<std::string> folders;
  if (const char* path = std::getenv("PATH")) {
    std::istringstream parts(path);
    // An empty PATH element stands for the current folder; the first executable ser2net found in
    // this order wins.
    for (std::string folder; std::getline(parts, folder, ':');) folders.push_back(folder.empty() ? "." : folder);
  }
  folders.push_back("/usr/sbin");
  folders.push_back("/usr/local/sbin");
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/ser2net";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::string Ser2netServer::log() const {
  if (folder_.empty()) return {};
  std::ifstream in(folder_ + "/ser2net.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool Ser2netServer::start(const std::string& device, int raw_port, int rfc2217_port, std::string* error,
                          const std::string& line_options) {
  // Every failure comes here, and stop kills any child already forked and removes the folder.
  auto refuse = [&](const std::string& why) {
    if (error) *error = why;
    stop();
    return false;
  };
  if (pid_ > 0) return refuse("ser2net is running already");
  const std::string ser2net = program();
  if (ser2net.empty()) return refuse("ser2net is not installed (Debian package ser2net)");
  // free_port closes its probe socket, so two calls can return the same number; equal ports are
  // refused below.
  raw_port_ = raw_port != 0 ? raw_port : free_port();
  rfc2217_port_ = rfc2217_port != 0 ? rfc2217_port : free_port();
  if (raw_port_ == 0 || rfc2217_port_ == 0 || raw_port_ == rfc2217_port_)
    return refuse("no two free TCP ports for ser2net");

  char folder[] = "/tmp/phylab-ser2net-XXXXXX";
  if (mkdtemp(folder) == nullptr) return refuse(std::string("cannot make ser2net's folder: ") + std::strerror(errno));
  folder_ = folder;
  const std::string config = folder_ + "/ser2net.yaml";
  {
    // chardelay off: ser2net would otherwise hold each reply from the line
    // for at least a millisecond, waiting for more, before sending it on.
    std::ofstream out(config);
    // With device /dev/pts/3 and the default options this reads "  connector:
    // serialdev,/dev/pts/3,460800n81,local".
    const std::string line = "  connector: serialdev," + device + "," + line_options + ",local\n"
                             "  options:\n"
                             "    chardelay: false\n";
    out << "connection: &board-raw\n"
        << "  accepter: tcp,127.0.0.1," << raw_port_ << "\n"
        << line
        << "connection: &board-rfc2217\n"
        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << rfc2217_port_ << "\n"
        << line;
    if (!out.flush()) return refuse("cannot write " + config);
  }
  const std::string log_file = folder_ + "/ser2net.log";
  const std::string pid_file = folder_ + "/ser2net.pid";

  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) return refuse(std::string("cannot start ser2net: ") + std::strerror(errno));
  if (child == 0) {
    // ser2net ends with the program that started it, whatever ends that.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // If the parent died before prctl took effect, no death signal will ever come, so the child
    // quits instead.
    if (getppid() != parent) _exit(127);
    sigset_t none;
    sigemptyset(&none);
    // Blocked signals survive fork and exec; clearing them lets the SIGTERM from stop reach
    // ser2net.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int null_in = ::open("/dev/null", O_RDONLY);
    if (log >= 0) {
      dup2(log, STDOUT_FILENO);
      dup2(log, STDERR_FILENO);
    }
    if (null_in >= 0) dup2(null_in, STDIN_FILENO);
    // -n: stay in the foreground; -u: no UUCP lock files; -c: this
    // configuration alone; -P: the pid file in the folder, not /run.
    execl(ser2net.c_str(), "ser2net", "-n", "-u", "-c", config.c_str(), "-P", pid_file.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when exec fails.
    _exit(127);
  }
  pid_ = child;

  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStartLimitMs);
  while (!(listening(raw_port_) && listening(rfc2217_port_))) {
    int status = 0;
    // A child that exited is reaped and pid_ cleared, so stop does not signal it again; log() runs
    // as an argument, before refuse deletes the folder.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return refuse("ser2net ended at start: " + log());
    }
    if (Clock::now() >= deadline)
      return refuse("ser2net did not listen on ports " + std::to_string(raw_port_) + " and " +
                    std::to_string(rfc2217_port_) + " within " + std::to_string(kStartLimitMs / 1000) +
                    " s: " + log());
    // Listening announces itself by no event: the table is read again.
    poll(nullptr, 0, 5);
  }
  return true;
}

void Ser2netServer::stop() {
  if (pid_ > 0) {
    // Polls every 5 ms for the exit; after kStopLimitMs it sends SIGKILL and waits without a
    // limit.
    kill(pid_, SIGTERM);
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopLimitMs);
    int status = 0;
    while (waitpid(pid_, &status, WNOHANG) == 0) {
      if (Clock::now() >= deadline) {
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
        break;
      }
      poll(nullptr, 0, 5);
    }
    pid_ = -1;
  }
  if (!folder_.empty()) {
    std::error_code ec;
    // The error_code overload keeps remove_all from throwing, so stop can run from the destructor.
    std::filesystem::remove_all(folder_, ec);
    folder_.clear();
  }
}

}  // namespace phylab::sim
