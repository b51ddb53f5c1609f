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
  int end_signal = 0;  // the signal that ended the child; 0 when it exited
  std::string out;
  std::string err;
};

struct ProcessRun {
  std::vector<std::string> args;  // after the program name
  std::string input;              // written to its standard input, then closed
  std::filesystem::path data_home;  // XDG_DATA_HOME of the child (empty: unchanged)
  // Called whenever more standard output arrived (with all of it so far).
  std::function<void(pid_t child, const std::string& out)> on_output = nullptr;
  // Called once the child is running, before any output.
  std::function<void(pid_t child)> on_start = nullptr;
  // 2>&1: standard error goes into the pipe of standard output (and so to
  // `out` and on_output).
  bool error_into_output = false;
  // The reader of standard output goes away (as `head` does) once this is
  // true of what it read so far: its end of the pipe is closed, and what the
  // child writes after that is lost.
  std::function<bool(const std::string& out)> reader_gone_when = nullptr;
  // Standard output or error into this file instead of a pipe (/dev/full:
  // every write is refused).
  std::filesystem::path output_file = {};
  std::filesystem::path error_file = {};
  // Another program to run the same way (phylab-sim); empty: phylab-cli.
  std::string program = {};
};

// Runs the built phylab-cli (or run.program) to its end.  A child still running after two
// minutes is killed, so a hanging program fails the test instead of the run.
ProcessResult run_phylab_cli(const ProcessRun& run);



}  // namespace phylab::testing
