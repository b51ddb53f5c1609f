/*
 * Turns the report command's arguments into ReportCommandOptions, checking ranges, sections, the
 * limits file, record details and output paths before anything connects, and stores the run as a
 * closure in the CLI's action. run_report_command later drives report::ReportRunner, shows its
 * progress on standard error and marks the PHY as changed for the stop handling while the run
 * lasts. The output files are written first, then the stored record, then standard output. The
 * exit status puts a stop that left the PHY not restored first, then output failures, then a stop,
 * then the report's verdict.
 */
#include "cli/report_command.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "report/report_runner.h"
#include "report/report_writers.h"
#include "results/record.h"
#include "session/session.h"
#include "util/atomic_file.h"
#include "util/option_reader.h"
#include "util/output_paths.h"

namespace phylab::cli {

namespace {

// Upper bounds for --prbs-seconds (one hour) and --frames; both options also need at least 1.
constexpr int kMaxPrbsSeconds = 3600;
constexpr int kMaxFrames = 1000000;

// Progress on standard error: a bar redrawn in place on a terminal, else one
// line per step.
class ProgressPrinter {
 public:
  // Whether standard error is a terminal decides, once, between the redrawn bar and plain lines.
  ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressPrinter() {
    // Clears the bar's line ("\r" then erase to end of line) so that later messages on standard
    // error start on a clean line.
    if (terminal_ && drawn_) std::cerr << "\r\033[K" << std::flush;
  }

  void show(const report::ReportProgress& p) {
    if (!terminal_) {
      // Plain output prints one line per step as it begins, numbered from 1; the final progress,
      // where step equals steps, prints nothing.
      if (p.step < p.steps) std::cerr << "report: [" << p.step + 1 << "/" << p.steps << "] " << p.doing << std::endl;
      return;
    }
    constexpr int kWidth = 30;
    // Integer division sets the bar: step 2 of 7 gives 30*2/7 = 8 marks and 22 dots. With zero
    // steps the bar is full.
    const int filled = p.steps > 0 ? kWidth * p.step / p.steps : kWidth;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.resize(kWidth, '.');
    std::cerr << "\r\033[Kreport [" << bar << "] " << p.step << "/" << p.steps << " " << p.doing << std::flush;
    drawn_ = true;
  }

 private:
  bool terminal_;
  bool drawn_ = false;
};

}  // namespace

std::string parse_report_args(const std::vector<std::string>& args, ReportCommandOptions& o) {
  static constexpr OptionSpec kSpecs[] = {
      {"--json", ""},           {"--json-file", "FILE"},         {"--html", "FILE"},
      {"--limits", "FILE"},     {"--only", "SECTIONS"},          {"--skip", "SECTIONS"},
      {"--prbs-seconds", "S"},  {"--frames", "N"},               {"--traffic-path", "auto|echo|loopback"},
      {"--serial", "SN"},       {"--station", "NAME"},           {"--operator", "NAME"},
      {"--results", "URL"},
  };
  const OptionReading reading = read_options(args, kSpecs, OptionRules::for_command("report"));
  if (!reading.ok()) {
    // --json given a value gets a hint toward --json-file.
    if (reading.error_kind == OptionError::takes_no_value && reading.error_option == "--json")
      return reading.error + "; write the JSON to a file with --json-file FILE";
    return reading.error;
  }
  // A stray word is refused, and the message names the two JSON options since a file name after
  // --json is the likely case.
  if (!reading.words.empty())
    return "report takes no arguments besides its options, got '" + reading.words.front() +
           "' (--json prints the JSON; --json-file FILE writes it to a file)";
  o.json_stdout = reading.has("--json");
  o.json_file = reading.value("--json-file").value_or("");
  o.html_file = reading.value("--html").value_or("");
  o.limits_file = reading.value("--limits").value_or("");
  const std::string only = reading.value("--only").value_or("");
  const std::string skip = reading.value("--skip").value_or("");
  const std::string path = reading.value("--traffic-path").value_or("");
  if (const auto text = reading.value("--prbs-seconds")) {
    const auto seconds = whole_number_in(*text, 1, kMaxPrbsSeconds);
    if (!seconds) return out_of_range_error("--prbs-seconds", "whole seconds", 1, kMaxPrbsSeconds, *text);
    o.prbs_seconds = static_cast<int>(*seconds);
  }
  if (const auto text = reading.value("--frames")) {
    const auto frames = whole_number_in(*text, 1, kMaxFrames);
    if (!frames) return out_of_range_error("--frames", "a frame count", 1, kMaxFrames, *text);
    o.frames = static_cast<int>(*frames);
  }
  const report::SelectionParse selection = report::parse_selection(only, skip);
  if (!selection.error.empty()) return selection.error;
  o.sections = selection.selection;
  if (!path.empty()) {
    const auto p = report::traffic_path_by_name(path);
    if (!p) return "--traffic-path: expected auto, echo or loopback, got '" + path + "'";
    o.traffic_path = *p;
  }
  if (!o.limits_file.empty()) {
    // The limits read from the file replace o.limits only when it parses.
    const report::LimitsParse limits = report::read_limits_file(o.limits_file, o.limits);
    if (!limits.ok) return "--limits: " + limits.error;
    o.limits = limits.limits;
  }
  if (const auto serial = reading.value("--serial")) {
    if (std::string why = results::check_serial(*serial); !why.empty()) return "--serial: " + why;
    // Station and operator fall back to defaults, and the results location to empty, when not
    // given.
    RecordTarget target{*serial, reading.value("--station").value_or(default_station_name()),
                        reading.value("--operator").value_or(default_operator_name()),
                        reading.value("--results").value_or("")};
    if (target.station.empty() || target.operator_name.empty()) return "--station and --operator need a name";
    if (reading.has("--results")) {
      if (std::string e = check_results_location(target.location); !e.empty()) return e;
    }
    o.record = target;
  } else {
    // Without --serial, any of these three options is refused.
    for (const char* option : {"--station", "--operator", "--results"})
      if (reading.has(option)) return std::string(option) + " belongs to a stored record: give --serial SN too";
  }
  // The PRBS limits must be reachable in the chosen seconds, but only when the PRBS section is
  // selected.
  if (o.sections.contains(report::SectionId::prbs)) {
    if (std::string why = report::check_limits_reachable(o.limits, o.prbs_seconds); !why.empty()) return why;
  }
  // "-" as a file name means standard output, and at most one output may claim it.
  const int to_stdout = (o.json_stdout ? 1 : 0) + (o.json_file == "-" ? 1 : 0) + (o.html_file == "-" ? 1 : 0);
  if (to_stdout > 1) return "only one of --json, --json-file - and --html - can take standard output";
  // Checked before the report runs, so a wrong path does not cost a whole
  // run, and an output never takes the place of the limits file or the other output.
  return check_output_files({{"--json-file", o.json_file}, {"--html", o.html_file}}, {{"--limits", o.limits_file}});
}

std::string parse_report_command(const std::vector<std::string>& args, CliOptions& options) {
  ReportCommandOptions report;
  if (std::string error = parse_report_args(args, report); !error.empty()) return error;
  // The global --json also asks the report for JSON on standard output, and that can create a
  // conflict after parse_report_args has already checked, so the check is made again.
  if (options.json) report.json_stdout = true;
  if (report.json_stdout && (report.json_file == "-" || report.html_file == "-"))
    return "only one of --json, --json-file - and --html - can take standard output";
  report.command_line = options.command_line;
  options.command = CliCommand::action;
  // The closure holds its own copy of the options, so it stays valid after this function returns.
  options.action = [report](CommandContext& context) {
    return run_report_command(context.session, report);
  };
  return {};
}

report::ReportOptions report_options(const ReportCommandOptions& o, Session& session) {
  // Only the report's own choices are copied here; phylab::report_options fills in the rest from
  // the session, the command line and the limits file name.
  report::ReportOptions choices;
  choices.sections = o.sections;
  choices.limits = o.limits;
  choices.prbs_seconds = o.prbs_seconds;
  choices.frames = o.frames;
  choices.traffic_path = o.traffic_path;
  return phylab::report_options(session, choices, o.command_line, o.limits_file);
}

int run_report_command(Session& session, const ReportCommandOptions& o) {
  const report::ReportDevices devices = report_devices(session);
  const report::ReportOptions options = report_options(o, session);

  report::ReportRunner runner(devices, options);
  ProgressPrinter progress;
  runner.on_progress = [&progress](const report::ReportProgress& p) { progress.show(p); };
  // From the first write to the end of the restore a stop puts the PHY back;
  // only a third request ends the program before that.
  struct Guard {
    // phy_changed is set for the whole run. The destructor resets the guard to none on every way
    // out of the function, after phy_back has been set once the run returns.
    Guard() { set_stop_guard(StopGuard::phy_changed); }
    ~Guard() { set_stop_guard(StopGuard::none); }
  } guard;
  const report::Report result = runner.run();
  set_stop_guard(StopGuard::phy_back);

  // The files first, then standard output: a reader that goes away (a pipe
  // into `head`) must not cost the files.  (phylab-cli ignores SIGPIPE: a
  // broken pipe is an error to say, not a signal that ends the program.)
  int status = kExitOk;
  std::string standard_output;
  // A "-" file is held back for standard output. A failed file write is reported and sets a failed
  // status, yet the remaining outputs are still written.
  auto put = [&](const std::string& file, const std::string& text) {
    if (file.empty()) return;
    if (file == "-") {
      standard_output = text;
      return;
    }
    if (std::string error = write_file_atomically(file, text); !error.empty()) {
      std::cerr << "phylab-cli: " << error << std::endl;
      status = kExitFailed;
    }
  };
  put(o.json_file, report::report_json(result));
  put(o.html_file, report::report_html(result));
  if (o.record) {
    const std::string files = results::record_files_text(o.json_file, o.html_file);
    if (!store_report_record(result, *o.record, files, std::cerr)) status = kExitFailed;
  }
  // --json wins over an HTML "-". When neither claims standard output, the text summary is
  // printed.
  if (o.json_stdout) standard_output = report::report_json(result);
  if (standard_output.empty()) standard_output = report::report_summary_text(result);
  if (!(std::cout << standard_output << std::flush)) {
    std::cerr << "phylab-cli: standard output could not be written; the report's summary is lost" << std::endl;
    // The stream's error state is cleared so that later writes to cout are not silently dropped.
    std::cout.clear();
    status = kExitFailed;
  }
  // A stop that left the PHY changed returns its own status ahead of every other outcome.
  if (result.stopped && !result.restore.ok()) {
    std::cerr << "phylab-cli: stopped, and the PHY was NOT put back as found:";
    for (const std::string& problem : result.restore.problems) std::cerr << "\n  " << problem;
    std::cerr << std::endl;
    return kExitStoppedNotRestored;
  }
  if (status != kExitOk) return status;
  if (result.stopped) return kExitInterrupted;
  switch (result.overall()) {
    case report::Verdict::pass:
      return kExitOk;
    case report::Verdict::fail:
      return kExitReportFailed;
    // Any verdict other than pass or fail counts as an incomplete report.
    default:
      return kExitReportIncomplete;
  }
}

}  // namespace phylab::cli
