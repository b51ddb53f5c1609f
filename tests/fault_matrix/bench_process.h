// The simulated bench as a process of its own (phylab-sim), so a test can
// kill it or freeze it while phylab-cli is using it, as when the bench PC
// crashes or hangs.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace phylab::testing {

class BenchProcess {
 public:
  // Starts phylab-sim on a free chassis port, with the bench's options
  // `bench_args` ("--chassis-latency", "50"), and waits for it to say where
  // it listens; ok() is false, with a reason, when it did not.
  explicit BenchProcess(const std::vector<std::string>& bench_args = {});
  ~BenchProcess();  // ends the process if it still runs
  BenchProcess(const BenchProcess&) = delete;
  BenchProcess& operator=(const BenchProcess&) = delete;

  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }
  const std::string& serial_path() const { return serial_path_; }
  const std::string& chassis() const { return chassis_; }  // "127.0.0.1:port"

  void kill();    // SIGKILL: gone without a word
  void freeze();  // SIGSTOP: still there, answers nothing
  void thaw();    // SIGCONT

 private:
  pid_t pid_ = -1;
  std::string serial_path_;
  std::string chassis_;
  std::string error_;
};

}  // namespace phylab::testing
