// ser2net in front of the simulated board's pseudo-terminal, as a lab serves
// a board's serial port: one raw TCP port and one telnet port with the
// COM-port control option (RFC 2217), both on 127.0.0.1, both leading to the
// same line (ser2net lets one client at a time use it).  The configuration
// is written to a folder of its own; no system configuration is read.
#pragma once

#include <sys/types.h>

#include <string>

namespace phylab::sim {

class Ser2netServer {
 public:
  Ser2netServer() = default;
  ~Ser2netServer() { stop(); }
  Ser2netServer(const Ser2netServer&) = delete;
  Ser2netServer& operator=(const Ser2netServer&) = delete;

  // How long ser2net may take to listen on its ports, and to end.
  static constexpr int kStartLimitMs = 5000;
  static constexpr int kStopLimitMs = 2000;

  // The ser2net program (on PATH, or in /usr/sbin where Debian puts it), or
  // empty when it is not installed.
  static std::string program();

  // Starts ser2net for `device` with the plain port and the RFC 2217 port
  // given (0: a free port each).  `line` is how ser2net sets the line when a
  // client connects (its serialdev options; the board's is 460800n81), until
  // an RFC 2217 client sets it otherwise.  False with `error` when ser2net is
  // missing, exits, or does not listen within kStartLimitMs.
  bool start(const std::string& device, int raw_port, int rfc2217_port, std::string* error,
             const std::string& line = "460800n81");
  // Ends ser2net (SIGTERM, then SIGKILL after kStopLimitMs) and removes its
  // folder.  Nothing to do when it is not running.
  void stop();
  bool running() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  int raw_port() const { return raw_port_; }
  int rfc2217_port() const { return rfc2217_port_; }
  std::string socket_url() const { return "socket://127.0.0.1:" + std::to_string(raw_port_); }
  std::string rfc2217_url() const { return "rfc2217://127.0.0.1:" + std::to_string(rfc2217_port_); }
  // What ser2net wrote to its standard output and error so far.
  std::string log() const;

 private:
  pid_t pid_ = -1;
  int raw_port_ = 0;
  int rfc2217_port_ = 0;
  std::string folder_;
};

}  // namespace phylab::sim
