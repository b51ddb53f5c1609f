// The chassis on the network: serves the line protocol of chassis_wire.h on a
// loopback TCP port, one session per connection, on a thread of its own.
//
// The server survives anything a client sends: a line that is not a request
// gets an error code, an endless line closes that connection, and a client
// that goes away just ends its session.  Faults can be switched on for tests.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/chassis/chassis_model.h"

namespace phylab::sim {

class ChassisServer {
 public:
  static constexpr const char* kAddress = "127.0.0.1";

  // The model must outlive the server.
  explicit ChassisServer(ChassisModel& model);
  ~ChassisServer();
  ChassisServer(const ChassisServer&) = delete;
  ChassisServer& operator=(const ChassisServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: any free port, see port()) and serves
  // until stop().  False, with the reason in `error`, when it cannot listen.
  bool start(uint16_t port, std::string* error = nullptr);
  // Closes every connection and the listening socket; safe to call twice.
  void stop();
  bool running() const { return thread_.joinable(); }
  // The port actually bound; 0 when not running.
  uint16_t port() const { return port_; }
  std::size_t connection_count() const { return connections_.load(); }

  // Faults on demand.
  // Every later request naming `call` is answered with `code` and not run.
  void refuse_call(const std::string& call, int32_t code);
  // The next request naming `call` closes its connection instead of an answer.
  void drop_on_call(const std::string& call);
  // Closes every open connection now; returns once they are closed.
  void drop_connections();
  void clear_faults();

  // The network between the program and the chassis: every answer leaves
  // `ms` after its request arrived, as over a link with that round-trip
  // time (0: at once).  Set before start().
  void set_latency_ms(int ms) { latency_ms_ = ms; }

 private:
  struct Client;
  void serve();
  void wake();
  void accept_clients();
  void read_client(Client& client);
  void handle_line(Client& client, std::string line);
  void flush_client(Client& client);
  void answer(Client& client, std::string text);
  // Moves the answers that are due into the output; the wait in ms until
  // the next one is due (-1: none held).
  int release_due(Client& client);
  void close_client(Client& client);

  ChassisModel& model_;
  std::thread thread_;
  std::vector<std::unique_ptr<Client>> clients_;  // the serving thread's own
  int listen_fd_ = -1;
  int wake_read_ = -1;
  int wake_write_ = -1;
  uint16_t port_ = 0;
  int latency_ms_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<std::size_t> connections_{0};

  std::mutex faults_mutex_;
  std::map<std::string, int32_t> refused_;
  std::set<std::string> drop_on_;

  std::mutex drop_mutex_;
  std::condition_variable drop_done_;
  uint64_t drop_requested_ = 0;
  uint64_t drop_served_ = 0;
};

}  // namespace phylab::sim
