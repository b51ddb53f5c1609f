// The operations of phylab-cli on a bench: page commands, the report and
// scripts.
#include <pybind11/stl.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench.h"
#include "bench_error.h"
#include "cli/cli_options.h"
#include "cli/command_context.h"
#include "cli/command_table.h"
#include "cli/report_command.h"
#include "report/report_limits.h"
#include "report/report_runner.h"
#include "report/report_writers.h"
#include "pages/link_status.h"
#include "session/report_setup.h"

namespace fs = std::filesystem;

namespace phylab::python {

py::tuple Bench::command(const std::vector<std::string>& args) {
  require_open();
  if (args.empty()) usage_error("no command given");
  // A watch repeats until Ctrl-C and prints a document per refresh; a call
  // returns one document, so a loop of calls is the watch here.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--watch" || arg.rfind("--watch=", 0) == 0)
      usage_error("--watch repeats until stopped and gives a document per refresh: call the command in a loop "
                  "instead (each call returns the document of one refresh)");
  }
  const cli::CommandSpec* spec = cli::find_command(args.front());
  if (spec == nullptr || args.front() == "run" || args.front() == "shell" || args.front() == "repl" ||
      args.front() == "report")
    usage_error("not a page command: '" + args.front() + "'");
  if (spec->needs == cli::CommandNeeds::chassis && !chassis_ready_)
    usage_error(args.front() + " needs the chassis: connect the bench with chassis=...");
  cli::CliOptions options;
  options.json = true;
  options.sim = simulated_;
  options.command_name = args.front();
  options.needs = spec->needs;
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (std::string error = spec->parse(rest, options); !error.empty()) usage_error(error);
  if (!options.action) usage_error("'" + args.front() + "' runs nothing here");

  std::ostringstream out, err;
  int status = 0;
  run_long([&] {
    session_->chassis().end_calls_when(&session_->clock().stop_token());
    cli::CommandContext context{*session_, out, err};
    context.json = true;
    context.interrupted = [this] { return interrupted(); };
    context.wait_ms = [this](int ms) {
      pump(ms);
      return interrupted();
    };
    status = options.action(context);
    session_->chassis().end_calls_when(nullptr);
  });
  return py::make_tuple(status, out.str(), err.str(), first_failure());
}

py::tuple Bench::report(const std::vector<std::string>& args, const std::optional<std::string>& limits_text) {
  require_open();
  if (!chassis_ready_) usage_error("the report needs the chassis: connect the bench with chassis=...");
  cli::ReportCommandOptions o;
  if (std::string error = cli::parse_report_args(args, o); !error.empty()) usage_error(error);
  if (limits_text) {
    const report::LimitsParse limits = report::parse_limits(*limits_text, o.limits);
    if (!limits.ok) usage_error("limits: " + limits.error);
    o.limits = limits.limits;
    if (o.sections.contains(report::SectionId::prbs)) {
      if (std::string why = report::check_limits_reachable(o.limits, o.prbs_seconds); !why.empty())
        usage_error(why);
    }
  }
  report::Report result;
  // With serial=: what storing the record said, and whether it was stored
  // (or kept for `results sync`), as phylab-cli report --serial stores it.
  std::string record_note;
  bool record_kept = true;
  const auto tuple = [&] {
    return py::make_tuple(report::report_json(result), report::report_html(result),
                          report::report_summary_text(result), report::verdict_name(result.overall()),
                          o.record ? py::object(py::str(record_note)) : py::object(py::none()), record_kept);
  };
  const auto partial_report = [&tuple](py::object& interrupt) {
    // The report stopped by Ctrl-C, as the command line writes it.
    interrupt.attr("_phylab_report") = tuple();
  };
  run_long([&] {
    // The devices and the head as the window and the command line make them.
    o.command_line = "phylab (Python) report";
    for (const std::string& arg : args) o.command_line += " " + arg;
    report::ReportRunner runner(phylab::report_devices(*session_), cli::report_options(o, *session_));
    // Ctrl-C stops the report, which then puts the registers back: its
    // chassis calls are never cut.
    runner.stop_requested = [this] {
      pump(0);
      return interrupted();
    };
    // Ctrl-C (KeyboardInterrupt) and close() want the report back at
    // once: the registers still go back, the link's return is not waited
    // for.
    runner.skip_waits_requested = [this] { return pending_interrupt_ || closed_.load(); };
    result = runner.run();
    // Stored also when stopped: an interrupted report is a record too.
    if (o.record) {
      std::ostringstream said;
      record_kept = cli::store_report_record(result, *o.record, "", said);
      record_note = said.str();
      while (!record_note.empty() && record_note.back() == '\n') record_note.pop_back();
      // The command line's words without its name.
      for (size_t at = 0; (at = record_note.find("phylab-cli: ", at)) != std::string::npos;)
        record_note.erase(at, std::string("phylab-cli: ").size());
    }
  }, partial_report);
  return tuple();
}

py::tuple Bench::run_script(const std::string& text) {
  require_open();
  std::error_code ec;
  std::string folder = (fs::temp_directory_path(ec) / "phylab-script-XXXXXX").string();
  if (::mkdtemp(folder.data()) == nullptr) usage_error("cannot make a temporary folder for the script");
  const fs::path file = fs::path(folder) / "script.txt";
  {
    std::ofstream script(file, std::ios::binary);
    script << text;
    if (!text.empty() && text.back() != '\n') script << "\r\n";
  }
  std::string output;
  uint64_t reads = 0, writes = 0;
  int chassis = 0;
  int errors = 0;
  struct RemoveFolder {
    const std::string& folder;
    ~RemoveFolder() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } remove_folder{folder};
  run_long([&] {
    const uint64_t reads_before = session_->fpga().failed_reads, writes_before = session_->fpga().failed_writes;
    const int chassis_before = session_->smb_log().failure_count();
    ShellTranscript& transcript = session_->transcript();
    // One line per append, as phylab-cli prints them.
    transcript.on_append = [&output](const std::string& appended) { output += appended + "\n"; };
    session_->scripts().run_script(file.string(), "");
    errors = session_->scripts().error_count();
    transcript.on_append = nullptr;
    reads = session_->fpga().failed_reads - reads_before;
    writes = session_->fpga().failed_writes - writes_before;
    chassis = session_->smb_log().failure_count() - chassis_before;
  });
  return py::make_tuple(output, errors, reads, writes, chassis, first_failure());
}

}  // namespace phylab::python

namespace phylab::python {

bool Bench::wait_for_link(double timeout_s) {
  require_open();
  if (!chassis_ready_) usage_error("wait_for_link reads the PHY through the chassis: connect the bench with chassis=...");
  if (!(timeout_s >= 0 && timeout_s <= 86400)) usage_error("timeout: expected seconds from 0 to 86400");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                                std::chrono::duration<double>(timeout_s));
  bool up = false, read_failed = false;
  run_long([&] {
    for (;;) {
      const LinkStatus status = read_link_status(session_->register_access());
      if (!status.read_ok) {
        read_failed = true;
        return;
      }
      if (status.link_up || std::chrono::steady_clock::now() >= deadline) {
        up = status.link_up;
        return;
      }
      pump(50);
      if (interrupted()) return;
    }
  });
  if (read_failed) chassis_failed("the PHY did not answer the read of its link status");
  return up;
}

}  // namespace phylab::python
