#include "cli/report_command.h"

#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>

#include "cli/cli_app.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "report/report_runner.h"
#include "report/report_writers.h"
#include "session/session.h"

namespace phylab::cli {

namespace {

constexpr int kMaxPrbsSeconds = 3600;
constexpr int kMaxFrames = 1000000;

bool parse_count(const std::string& text, int low, int high, int& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc{} && ptr == end && out >= low && out <= high;
}

// A file the report will write: can it be created now?  Checked before the
// report runs, so a wrong path does not cost a whole run.
bool writable(const std::string& path) {
  std::error_code ec;
  const bool existed = std::filesystem::exists(path, ec);
  const bool ok = static_cast<bool>(std::ofstream(path, std::ios::app));
  if (ok && !existed) std::filesystem::remove(path, ec);
  return ok;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out.flush());
}

// Progress on standard error: a bar redrawn in place on a terminal, else one
// line per step.
class ProgressPrinter {
 public:
  ProgressPrinter() : terminal_(::isatty(STDERR_FILENO) == 1) {}
  ~ProgressPrinter() {
    if (terminal_ && drawn_) std::cerr << "\r\033[K" << std::flush;
  }

  void show(const report::ReportProgress& p) {
    if (!terminal_) {
      if (p.step < p.steps) std::cerr << "report: [" << p.step + 1 << "/" << p.steps << "] " << p.doing << std::endl;
      return;
    }
    constexpr int kWidth = 30;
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
  std::string only, skip;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const size_t eq = arg.find('=');
    const std::string name = arg.substr(0, eq);
    std::string value;
    auto take = [&]() {
      if (eq != std::string::npos) {
        value = arg.substr(eq + 1);
      } else if (i + 1 < args.size()) {
        value = args[++i];
      } else {
        return false;
      }
      return !value.empty();
    };
    struct TextOption {
      const char* name;
      const char* value_name;
      std::string* field;
    } text_options[] = {
        {"--json", "FILE", &o.json_file}, {"--html", "FILE", &o.html_file},   {"--limits", "FILE", &o.limits_file},
        {"--only", "SECTIONS", &only},    {"--skip", "SECTIONS", &skip},
    };
    bool known = false;
    for (const TextOption& t : text_options) {
      if (name != t.name) continue;
      known = true;
      if (!take()) return name + " needs a value (" + t.value_name + ")";
      *t.field = value;
    }
    if (known) continue;
    if (name == "--prbs-seconds") {
      if (!take()) return "--prbs-seconds needs a value (S)";
      if (!parse_count(value, 1, kMaxPrbsSeconds, o.prbs_seconds))
        return "--prbs-seconds: expected whole seconds from 1 to " + std::to_string(kMaxPrbsSeconds) + ", got '" +
               value + "'";
    } else if (name == "--frames") {
      if (!take()) return "--frames needs a value (N)";
      if (!parse_count(value, 1, kMaxFrames, o.frames))
        return "--frames: expected a frame count from 1 to " + std::to_string(kMaxFrames) + ", got '" + value + "'";
    } else if (arg.starts_with("-")) {
      return "unknown option '" + arg + "' for report";
    } else {
      return "report takes no arguments besides its options, got '" + arg + "'";
    }
  }
  const report::SelectionParse selection = report::parse_selection(only, skip);
  if (!selection.error.empty()) return selection.error;
  o.sections = selection.selection;
  if (!o.limits_file.empty()) {
    const report::LimitsParse limits = report::read_limits_file(o.limits_file, o.limits);
    if (!limits.ok) return "--limits: " + limits.error;
    o.limits = limits.limits;
  }
  for (const std::string* file : {&o.json_file, &o.html_file}) {
    if (!file->empty() && !writable(*file)) return "cannot write '" + *file + "'";
  }
  return {};
}

std::string parse_report_command(const std::vector<std::string>& args, CliOptions& options) {
  ReportCommandOptions report;
  if (std::string error = parse_report_args(args, report); !error.empty()) return error;
  options.command = CliCommand::action;
  options.action = [report](CommandContext& context) {
    const std::string connection =
        "chassis slot " + std::to_string(context.session.selections().smartbits_slot);
    return run_report_command(context.session, report, connection, context.interrupted);
  };
  return {};
}

int run_report_command(Session& session, const ReportCommandOptions& o, const std::string& connection,
                       const std::function<bool()>& stop_requested) {
  report::ReportDevices devices{session.register_access(), session.register_image(), session.chassis(),
                                session.board(),           session.selections(),     session.clock()};
  report::ReportOptions options;
  options.sections = o.sections;
  options.limits = o.limits;
  options.prbs_seconds = o.prbs_seconds;
  options.frames = o.frames;
  options.connection = connection;

  report::ReportRunner runner(devices, options);
  ProgressPrinter progress;
  runner.on_progress = [&progress](const report::ReportProgress& p) { progress.show(p); };
  runner.stop_requested = stop_requested;
  const report::Report result = runner.run();

  std::cout << report::report_summary_text(result) << std::flush;
  int status = kExitOk;
  if (!o.json_file.empty() && !write_file(o.json_file, report::report_json(result))) {
    std::cerr << "phylab-cli: cannot write '" << o.json_file << "'" << std::endl;
    status = kExitUsage;
  }
  if (!o.html_file.empty() && !write_file(o.html_file, report::report_html(result))) {
    std::cerr << "phylab-cli: cannot write '" << o.html_file << "'" << std::endl;
    status = kExitUsage;
  }
  if (status != kExitOk) return status;
  if (result.stopped) return kExitReportStopped;
  return result.overall() == report::Verdict::pass ? kExitOk : kExitReportFailed;
}

}  // namespace phylab::cli
