#include "report/report_runner_impl.h"

namespace phylab::report {

// Sections that need the link (or its speed) give a negotiating link its
// time first, once, when the link section did not run before them.
void ReportRunner::Impl::settle_link() {
  if (link_settled) return;
  link_settled = true;
  const uint32_t start = d.clock.now_ms();
  const auto deadline_ms = static_cast<uint32_t>((o.limits.link_time_max_s + kLinkGraceS) * 1000.0);
  while (!stop_now()) {
    const LinkStatus status = read_link_status(phy);
    if (status.link_up || !status.autoneg_enabled || !status.read_ok) return;
    if (d.clock.now_ms() - start >= deadline_ms) return;
    wait(kPollMs);
  }
}

// From here on the tests take the line: the link's watch ends, and the
// link as it is now is what reflectometry's echoes are read against.
void ReportRunner::Impl::take_line() {
  if (line_taken) return;
  line_taken = true;
  finish_watch();
  if (o.sections.contains(SectionId::reflectometry)) {
    settle_link();
    const LinkStatus status = read_link_status(phy);
    if (status.read_ok) line_link_up = status.link_up;
  }
}

// Ends the link's watch once it has run link_hold_s, and judges the link
// section again with every drop seen meanwhile.
void ReportRunner::Impl::finish_watch() {
  if (!watch.active()) return;
  const double left_s = o.limits.link_hold_s - (report_seconds() - watch.started_s());
  const uint32_t hold_start = d.clock.now_ms();
  if (left_s > 0) wait(static_cast<uint32_t>(left_s * 1000.0));
  watch.look(phy, report_seconds());
  watch.stop();
  if (!link_ran || !results || !results->count(SectionId::link)) return;
  SectionResult& link = (*results)[SectionId::link];
  if (link.verdict == Verdict::error || link.verdict == Verdict::skipped) return;
  link_measure.drops_at_s = watch.drops();
  link_measure.held_s = watch.watched_s();
  SectionResult again = judge_link(link_measure, o.limits);
  again.seconds = link.seconds + seconds_since(hold_start);
  again.started_utc = link.started_utc;
  link = std::move(again);
}

void ReportRunner::Impl::fill_link_figures(LinkMeasure& m, const LinkStatus& status) {
  m.mode = status.mode;
  m.mdix = status.mdix;
  m.partner_negotiates = status.partner_negotiates;
  if (status.read_ok) {
    m.anar = status.anar;
    m.anlpar = status.anlpar;
  }
  m.held_s = watch.watched_s();
  m.drops_at_s = watch.drops();
}

}  // namespace phylab::report
