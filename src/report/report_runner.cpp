#include "report/report_runner_impl.h"

namespace phylab::report {

const char* traffic_path_name(TrafficPath path) {
  switch (path) {
    case TrafficPath::echo:
      return "echo";
    case TrafficPath::loopback:
      return "loopback";
    case TrafficPath::automatic:
      break;
  }
  return "auto";
}

std::optional<TrafficPath> traffic_path_by_name(std::string_view name) {
  for (TrafficPath p : {TrafficPath::automatic, TrafficPath::echo, TrafficPath::loopback}) {
    if (name == traffic_path_name(p)) return p;
  }
  return std::nullopt;
}

// The clock's stop token (Ctrl-C, a signal, Cancel, Bench.stop()), or the
// caller's own question.
bool ReportRunner::Impl::stop_now() {
  if (!stopped && (d.clock.stop_token().stop_requested() || (runner.stop_requested && runner.stop_requested())))
    stopped = true;
  return stopped;
}

// Stopped a second time: the waits left are skipped.
bool ReportRunner::Impl::skip_waits() {
  return stopped && (d.clock.stop_token().requests_since_clear() >= 2 ||
                     (runner.skip_waits_requested && runner.skip_waits_requested()));
}

void ReportRunner::Impl::step(std::string doing) {
  progress.doing = std::move(doing);
  if (runner.on_progress) runner.on_progress(progress);
  ++progress.step;
}

// Waits `ms`, window events running and the link watched; false when
// stopped meanwhile.
bool ReportRunner::Impl::wait(uint32_t ms) {
  const uint32_t start = d.clock.now_ms();
  while (!stop_now()) {
    const uint32_t gone = d.clock.now_ms() - start;
    if (gone >= ms) return true;
    d.clock.wait(std::min(ms - gone, kStopCheckMs), true);
    watch.look(phy, report_seconds());
  }
  return false;
}

std::optional<uint16_t> ReportRunner::Impl::found(uint16_t address) const {
  for (const DumpEntry& e : as_found) {
    if (e.address == address) return e.value;
  }
  return std::nullopt;
}

std::optional<uint16_t> ReportRunner::Impl::read(uint16_t address) {
  const RegisterRead r = phy.read(address);
  return r.ok ? std::optional(r.value) : std::nullopt;
}

ReportRunner::ReportRunner(ReportDevices devices, ReportOptions options)
    : devices_(devices), options_(std::move(options)) {}

Report ReportRunner::run() {
  Impl impl(*this, devices_, options_);
  Report report;
  report.started_utc = utc_now_text();
  report.head = options_.head;
  if (report.head.connection.empty()) report.head.connection = options_.connection;
  report.head.traffic_path = traffic_path_name(options_.traffic_path);
  report.prbs_seconds = options_.prbs_seconds;
  report.frames = options_.frames;
  report.limits = describe_limits(options_.limits);
  impl.report_start_ms = devices_.clock.now_ms();

  // The order the sections run in: what only reads first, then what keeps
  // the link, then what takes the line (loopbacks, reflectometry).
  using Section = SectionResult (Impl::*)();
  const std::pair<SectionId, Section> order[] = {
      {SectionId::identity, &Impl::identity},
      {SectionId::registers, &Impl::registers},
      {SectionId::settings, &Impl::settings},
      {SectionId::link, &Impl::link},
      {SectionId::cable_length, &Impl::cable_length_section},
      {SectionId::traffic, &Impl::traffic},
      {SectionId::prbs, &Impl::prbs},
      {SectionId::reflectometry, &Impl::reflectometry},
  };
  int steps = 2;  // the save and the restore
  for (const auto& [id, run] : order) {
    if (options_.sections.contains(id)) steps += id == SectionId::prbs ? static_cast<int>(std::size(kPrbsModes)) : 1;
  }
  impl.progress.steps = steps;

  impl.step("saving the PHY's registers");
  // One capture of the direct registers before anything else reads them:
  // MISR1/MISR2 and BMSR clear when read, so a second read would lose what
  // they held.
  impl.capture_as_found();
  const RegisterSnapshot snapshot = impl.snapshot_from_capture();
  report.restore.attempted = true;
  report.restore.registers_saved = static_cast<int>(snapshot.registers.size());
  report.found = impl.note_and_prepare_found_state();

  std::map<SectionId, SectionResult> results;
  impl.results = &results;
  for (const auto& [id, run] : order) {
    if (!options_.sections.contains(id)) {
      results[id] = skipped_section(id, "not chosen (--only / --skip)");
      continue;
    }
    if (impl.stop_now()) {
      results[id] = skipped_section(id, "stopped before it ran");
      if (id == SectionId::prbs) impl.progress.step += static_cast<int>(std::size(kPrbsModes));
      else ++impl.progress.step;
      continue;
    }
    // A PHY the report could not prepare (its loopback, power mode, PLL...
    // left as found) measures nothing the limits mean: the sections that
    // measure are errors naming the write.  Identity and the register dump
    // only read.
    if (!impl.prepare_failure.empty() && id != SectionId::identity && id != SectionId::registers) {
      results[id] = error_section(id, impl.prepare_failure);
      if (id == SectionId::prbs) impl.progress.step += static_cast<int>(std::size(kPrbsModes));
      else ++impl.progress.step;
      continue;
    }
    if (id == SectionId::prbs || id == SectionId::reflectometry) impl.take_line();
    if (id != SectionId::prbs) impl.step(section_info(id).title);
    const uint32_t section_start = devices_.clock.now_ms();
    const int failures_before = impl.phy.failures();
    const std::string started_utc = utc_now_text();
    SectionResult result = (impl.*run)();
    result.seconds = impl.seconds_since(section_start);
    result.started_utc = started_utc;
    if (impl.stopped) {
      const double seconds = result.seconds;
      result = skipped_section(id, "stopped while it ran");
      result.seconds = seconds;
      result.started_utc = started_utc;
    } else if (impl.phy.failures() > failures_before && result.verdict != Verdict::error &&
               !(id == SectionId::prbs && result.verdict == Verdict::fail)) {
      // The board or chassis failed an access: what was measured cannot be
      // trusted either way.
      SectionResult error = error_section(id, impl.phy.last_failure());
      error.threshold = result.threshold;
      error.fields = std::move(result.fields);
      error.prbs_runs = std::move(result.prbs_runs);
      error.seconds = result.seconds;
      error.started_utc = started_utc;
      result = std::move(error);
    }
    results[id] = std::move(result);
  }
  if (!impl.stopped) impl.finish_watch();
  impl.watch.stop();

  impl.step("putting the PHY's registers back");
  impl.restore(snapshot, report.restore);
  impl.progress.step = impl.progress.steps;
  impl.progress.doing = "done";
  if (on_progress) on_progress(impl.progress);

  for (const SectionInfo& info : kSectionTable) report.sections.push_back(std::move(results[info.id]));
  report.stopped = impl.stopped;
  report.seconds = impl.seconds_since(impl.report_start_ms);
  return report;
}

}  // namespace phylab::report
