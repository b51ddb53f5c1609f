// Runs phylab-cli as a child process with pipes on its standard streams.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "temp_folder.h"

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
  // Called once the child is running, before any output.
  std::function<void(pid_t child)> on_start;
};

// Runs the built phylab-cli to its end.  A child still running after two
// minutes is killed, so a hanging program fails the test instead of the run.
ProcessResult run_phylab_cli(const ProcessRun& run);



}  // namespace phylab::testing
