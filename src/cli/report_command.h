// phylab-cli's "report" command: the options after the word "report", and
// the run that binds the bring-up report to a connected session, the
// terminal and the output files.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "cli/results_command.h"
#include "report/report_limits.h"
#include "report/report_runner.h"
#include "report/report_model.h"
#include "session/report_setup.h"

namespace phylab {
class Session;
}

namespace phylab::cli {

struct ReportCommandOptions {
  std::string json_file;  // --json-file; "-" is standard output
  std::string html_file;  // --html; "-" is standard output
  bool json_stdout = false;  // --json: the JSON document on standard output instead of the summary
  report::SectionSelection sections = report::SectionSelection::all();
  std::string limits_file;
  report::Limits limits;  // the defaults over which the limits file was read
  int prbs_seconds = 2;
  int frames = 1000;
  report::TrafficPath traffic_path = report::TrafficPath::automatic;
  std::string command_line;  // for the report's head, which names the bench from the session
  std::optional<RecordTarget> record;  // --serial: the record is stored
};

// Reads the arguments after "report".  Empty on success, else the usage
// error naming the option; the limits file is read here, so a bad one is a
// usage error before anything connects.
std::string parse_report_args(const std::vector<std::string>& args, ReportCommandOptions& options);

// The command table's parser: the options, then the action that runs the
// report on the connected session.
struct CliOptions;
std::string parse_report_command(const std::vector<std::string>& args, CliOptions& options);

// The runner's options from the command's, with the head the window and
// the Python module make too (session/report_setup.h).
report::ReportOptions report_options(const ReportCommandOptions& options, Session& session);

// Runs the report on a connected session: progress on standard error (a
// bar on a terminal), the summary on standard output, the files written.
// A stop (Ctrl-C, SIGTERM, SIGHUP) comes through the session clock's stop
// token, which the command line cleared when the command began; a second
// request skips the waits left.  The exit status:
// 0 all passed, kExitReportFailed, kExitReportIncomplete, kExitInterrupted,
// kExitStoppedNotRestored when stopped and a register could not be put back,
// or kExitFailed when a file or standard output could not be written (the
// files are written first, standard output last).
int run_report_command(Session& session, const ReportCommandOptions& options);

}  // namespace phylab::cli
