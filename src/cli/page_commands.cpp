// What the page commands share: the watch loop, the chassis failure count
// and the progress line.
#include "cli/page_commands.h"

#include <cmath>
#include <cstdio>
#include <ostream>

#include "cli/command_result.h"

namespace phylab::cli {

int run_refreshes(CommandContext& context, std::optional<double> watch_seconds,
                  const std::function<int(bool watching)>& refresh) {
  // Without --watch the refresh's own status is returned as is (130 passes through); the loop only
  // ever answers 0 or 1.
  if (!watch_seconds) return refresh(false);
  int status = kExitOk;
  for (bool first = true;; first = false) {
    // Only text blocks are separated; JSON documents follow one another directly.
    if (!first && !context.json) context.out << '\n';
    const int refreshed = refresh(true);
    // The user ended the watch: a refresh the stop cut short is no failure.
    if (context.interrupted()) break;
    // One failed refresh makes the whole watch fail, even when later ones succeed.
    if (refreshed != kExitOk) status = kExitFailed;
    // 0.5 seconds gives 500 ms.
    const int ms = static_cast<int>(std::lround(*watch_seconds * 1000));
    // With no wait_ms set, the refreshes follow one another without a pause.
    if (context.wait_ms ? context.wait_ms(ms) : false) break;
    if (context.interrupted()) break;
  }
  return status;
}

ChassisFailures::ChassisFailures(Session& session)
    : session_(session), before_(session.smb_log().failure_count()) {}

std::string ChassisFailures::text() const {
  // Only failures logged since construction count.
  const int failed = session_.smb_log().failure_count() - before_;
  if (failed <= 0) return {};
  return "the chassis refused " + std::to_string(failed) + (failed == 1 ? " call" : " calls") + " (last: " +
         session_.smb_log().last_failure() + "); see " + session_.smb_log().file_path().string();
}

void ProgressLine::start(std::string label) {
  label_ = std::move(label);
  started_ = std::chrono::steady_clock::now();
  drawn_ = {};
  tick();
}

void ProgressLine::tick() {
  if (!enabled_ || label_.empty()) return;
  const auto now = std::chrono::steady_clock::now();
  // start resets drawn_, so its first tick draws at once even while an older line is shown.
  if (shown_ && now - drawn_ < std::chrono::milliseconds(100)) return;
  drawn_ = now;
  const double seconds = std::chrono::duration<double>(now - started_).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, " %.1f s", seconds);
  // The carriage return goes back to the start of the line and ESC [K erases whatever of the old
  // text is left.
  err_ << '\r' << label_ << elapsed << "\x1b[K" << std::flush;
  shown_ = true;
}

void ProgressLine::finish() {
  if (shown_) err_ << "\r\x1b[K" << std::flush;
  shown_ = false;
  label_.clear();
}

}  // namespace phylab::cli
