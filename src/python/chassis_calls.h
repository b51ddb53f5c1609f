// The chassis library, one loaded copy of its calls per bench.
//
// The chassis library keeps one link per process.  A bench forwards its
// session's calls through the table forwarding_calls() gives to its own
// loaded copy, and remembers the first call that failed in the current
// operation, with its code, for ChassisError (a set-up goes on after a
// failure, so the first is the cause).
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "chassis/smartbits_library.h"

namespace phylab::python {

struct ChassisCalls {
  SmartBitsCalls real;
  void* handle = nullptr;
  std::string first_call;
  int32_t first_code = 0;
  int failures = 0;  // in the current operation
  void begin_operation() {
    failures = 0;
    first_call.clear();
    first_code = 0;
  }
};

// While alive, the chassis calls of this thread go to `calls`.
class CallScope {
 public:
  explicit CallScope(ChassisCalls& calls);
  ~CallScope();
  CallScope(const CallScope&) = delete;
  CallScope& operator=(const CallScope&) = delete;

 private:
  ChassisCalls* previous_;
};

// The calls a session is given: each goes to the copy of the CallScope
// alive on the calling thread.
const SmartBitsCalls& forwarding_calls();

// Loads the library at `path` into `calls`; the binding's own message when
// it cannot (the same words phylab-cli says), as a ChassisError.
void load_calls(const std::string& path, ChassisCalls& calls);

// A private copy of the simulated chassis library, loaded and then removed:
// each simulated bench gets the library's globals (its one link) to itself.
void load_private_sim_calls(ChassisCalls& calls);

// A real chassis library keeps one link per process: one connected bench
// with a chassis at a time.
extern std::atomic<int> g_real_chassis_benches;

}  // namespace phylab::python
