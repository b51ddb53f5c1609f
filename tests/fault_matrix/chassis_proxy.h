// A chassis that answers garbage: a line proxy in front of the simulated
// chassis that passes requests and answers through until told to answer
// every later request with a line that is not an answer.  It can also be a
// slow chassis, holding every answer back for a while.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace phylab::testing {

class GarbageChassis {
 public:
  // Forwards to the chassis at 127.0.0.1:`chassis_port`; garbage from the
  // start when `garbage_now` is set.
  GarbageChassis(uint16_t chassis_port, bool garbage_now);
  ~GarbageChassis();
  GarbageChassis(const GarbageChassis&) = delete;
  GarbageChassis& operator=(const GarbageChassis&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  void start_garbage() { garbage_ = true; }
  // Every later answer is passed on `ms` milliseconds late.
  void delay_answers(int ms) { delay_ms_ = ms; }

  // True once a request for `call` (its first word, "HTWriteMII") came in.
  bool asked_for(const std::string& call) const;

  static constexpr const char* kGarbage = "ERR?? \x01\x02 not an answer";

 private:
  void serve();

  uint16_t chassis_port_;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<bool> garbage_;
  std::atomic<int> delay_ms_{0};
  mutable std::mutex calls_mutex_;
  std::set<std::string> calls_;
  std::thread thread_;
};

}  // namespace phylab::testing
