// Runs phylab-cli as a child process with pipes on its standard streams.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace phylab::testing {

struct ProcessResult {
  int exit_code = -1;  // -1 when the child did not end normally
  std::string out;
  std::string err;
};

struct ProcessRun {
  std::vector<std::string> args;  // after the program name
  std::string input;              // written to its standard input, then closed
  std::filesystem::path data_home;  // XDG_DATA_HOME of the child (empty: unchanged)
  // Called whenever more standard output arrived (with all of it so far).
  std::function<void(pid_t child, const std::string& out)> on_output;
};

// Runs the built phylab-cli to its end.  A child still running after two
// minutes is killed, so a hanging program fails the test instead of the run.
ProcessResult run_phylab_cli(const ProcessRun& run);

// A fresh folder under the system's temp folder, removed again on destruction.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  // Writes `bytes` to a file in the folder; its full path.
  std::string write(const std::string& name, const std::string& bytes) const;

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);

}  // namespace phylab::testing
