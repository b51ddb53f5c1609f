// phylab-cli's "report" command: the options after the word "report", and
// the run that binds the bring-up report to a connected session, the
// terminal and the output files.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "report/report_limits.h"
#include "report/report_model.h"

namespace phylab {
class Session;
}

namespace phylab::cli {

// A report with a failed section (or a PHY that could not be put back).
inline constexpr int kExitReportFailed = 3;
// A report stopped with Ctrl-C, after the registers were put back.
inline constexpr int kExitReportStopped = 130;

struct ReportCommandOptions {
  std::string json_file;
  std::string html_file;
  report::SectionSelection sections = report::SectionSelection::all();
  std::string limits_file;
  report::Limits limits;  // the defaults over which the limits file was read
  int prbs_seconds = 2;
  int frames = 1000;
};

// Reads the arguments after "report".  Empty on success, else the usage
// error naming the option; the limits file is read here, so a bad one is a
// usage error before anything connects.
std::string parse_report_args(const std::vector<std::string>& args, ReportCommandOptions& options);

// The command table's parser: the options, then the action that runs the
// report on the connected session.
struct CliOptions;
std::string parse_report_command(const std::vector<std::string>& args, CliOptions& options);

// Runs the report on a connected session: progress on standard error (a
// bar on a terminal), the summary on standard output, the files written.
// `stop_requested` is polled during waits (Ctrl-C).  The exit status: 0 all
// passed, kExitReportFailed, kExitReportStopped, or kExitUsage when a file
// could not be written.
int run_report_command(Session& session, const ReportCommandOptions& options, const std::string& connection,
                       const std::function<bool()>& stop_requested);

}  // namespace phylab::cli
