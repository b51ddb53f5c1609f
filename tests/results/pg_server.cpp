/*
 * Finds the installed PostgreSQL server programs, makes a throwaway cluster in a fresh /tmp folder
 * and serves it on a loopback port for as long as the object lives. The constructor runs the steps
 * in order: locate the programs, make the folder, give it to nobody when running as root, pick a
 * port, run initdb, then start. Any failing step sets error_ and returns, which leaves the later
 * fields at their defaults. Every shell command goes through run, so as root initdb and pg_ctl
 * always run as nobody. The destructor stops a running server and deletes the folder.
 */
#include "pg_server.h"

#include <arpa/inet.h>
#include <glob.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace phylab::testing {

namespace {

// Takes the bin folder of the last pg_ctl that glob returns (glob sorts its matches alphabetically
// by default). It returns empty when nothing matches or glob fails, and the constructor reads that
// as not installed.
std::string newest_bin() {
  glob_t found{};
  std::string bin;
  if (::glob("/usr/lib/postgresql/*/bin/pg_ctl", 0, nullptr, &found) == 0 && found.gl_pathc > 0)
    bin = std::filesystem::path(found.gl_pathv[found.gl_pathc - 1]).parent_path().string();
  ::globfree(&found);
  return bin;
}

int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(fd);
  return port;
}

}  // namespace

PgServer::PgServer() {
  bin_ = newest_bin();
  if (bin_.empty()) {
    missing_ = true;
    error_ = "PostgreSQL's server programs (Debian package postgresql) are not installed";
    return;
  }
  // mkdtemp rewrites the six X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/phylab-pg-XXXXXX";
  if (!::mkdtemp(pattern)) {
    error_ = "no temp folder for the server";
    return;
  }
  folder_ = pattern;
  if (::geteuid() == 0) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) {
      error_ = "running as root and there is no user nobody to run the server as";
      return;
    }
    // The server's own user owns its folder.
    if (::chown(folder_.c_str(), nobody->pw_uid, nobody->pw_gid) != 0) {
      error_ = "the server's folder could not be given to nobody";
      return;
    }
  }
  port_ = free_port();
  // The superuser phylab is the user in url(), and trust auth means no password is needed. The log
  // stays in the folder so the error text can point to it.
  if (!run("'" + bin_ + "/initdb' -D '" + folder_ + "/data' -U phylab --auth=trust -E UTF8 --no-locale >'" +
           folder_ + "/initdb.log' 2>&1")) {
    error_ = "initdb failed (see " + folder_ + "/initdb.log)";
    return;
  }
  // start sets error_ itself when it fails and clears it when it succeeds.
  start();
}

// The error_code overload of remove_all keeps a failed delete from throwing out of the destructor.
PgServer::~PgServer() {
  if (running_) stop();
  if (!folder_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
}

std::string PgServer::url() const { return "postgresql://phylab@127.0.0.1:" + std::to_string(port_) + "/postgres"; }

// Wraps the whole command in single quotes for sh -c and turns each inner quote into '\'', so a'b
// becomes 'a'\''b'. Success means the shell exited normally with status 0.
bool PgServer::run(const std::string& command) {
  const std::string as = ::geteuid() == 0 ? "runuser -u nobody -- sh -c " : "sh -c ";
  std::string quoted;
  for (char c : command) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  const int raw = std::system((as + "'" + quoted + "'").c_str());
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

bool PgServer::start() {
  // -w waits until the server accepts connections (pg_ctl's own deadline).
  if (!run("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -w -t 60 -l '" + folder_ + "/server.log' -o \"-h 127.0.0.1 -p " +
           std::to_string(port_) + " -k '" + folder_ + "' -c fsync=off\" start >/dev/null 2>&1")) {
    error_ = "the PostgreSQL server did not start (see " + folder_ + "/server.log)";
    return false;
  }
  running_ = true;
  error_.clear();
  return true;
}

bool PgServer::stop() {
  // Fast mode ends client sessions instead of waiting for them. On failure running_ stays true, so
  // the destructor tries again.
  if (!run("'" + bin_ + "/pg_ctl' -D '" + folder_ + "/data' -w -t 60 -m fast stop >/dev/null 2>&1")) {
    error_ = "the PostgreSQL server did not stop";
    return false;
  }
  running_ = false;
  return true;
}

}  // namespace phylab::testing
