// A real PostgreSQL server for a test: Debian's postgresql binaries, a
// cluster made with initdb in a fresh folder, started with pg_ctl on a free
// port of 127.0.0.1 and stopped (and its folder removed) on destruction.
// As root the server runs as the user nobody, since PostgreSQL refuses root.
#pragma once

#include <string>

namespace phylab::testing {

class PgServer {
 public:
  PgServer();
  ~PgServer();
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  // Empty when the server runs; else why not.  `missing` tells that the
  // postgresql binaries are not installed (the test skips), apart from a
  // server that failed to start (the test fails).
  const std::string& error() const { return error_; }
  bool missing() const { return missing_; }

  // postgresql://phylab@127.0.0.1:PORT/postgres
  std::string url() const;
  int port() const { return port_; }

  // Stops the server (the port then refuses connections) and starts it
  // again on the same port.  False with error() set when it did not.
  bool stop();
  bool start();

 private:
  bool run(const std::string& command);

  std::string bin_;
  std::string folder_;
  int port_ = 0;
  bool running_ = false;
  bool missing_ = false;
  std::string error_;
};

}  // namespace phylab::testing
