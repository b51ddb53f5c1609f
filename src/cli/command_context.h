// What a command of phylab-cli works with once the connection is made: the
// session, the two output streams, Ctrl-C and the progress line.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>
#include <string>

#include "session/session.h"

namespace phylab::cli {

// A line on standard error that shows a command taking seconds is alive
// ("tdr: running 1.4 s"), redrawn in place; only on a terminal.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~ProgressLine() { finish(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  void start(std::string label);
  // Redraws the line, at most every 100 ms; the event pump calls it.
  void tick();
  // Clears the line.
  void finish();
  bool enabled() const { return enabled_; }

 private:
  std::ostream& err_;
  bool enabled_;
  bool shown_ = false;
  std::string label_;
  std::chrono::steady_clock::time_point started_{};
  std::chrono::steady_clock::time_point drawn_{};
};

struct CommandContext {
  CommandContext(Session& s, std::ostream& o, std::ostream& e) : session(s), out(o), err(e) {}

  Session& session;
  std::ostream& out;
  std::ostream& err;
  bool json = false;
  // True once Ctrl-C was pressed while the command ran.
  std::function<bool()> interrupted = [] { return false; };
  // True once a stop was asked a second time: the waits left are skipped.
  std::function<bool()> stopped_again = [] { return false; };
  // Sleeps up to `ms`, returning early (true) when Ctrl-C is pressed.
  std::function<bool(int ms)> wait_ms;
  ProgressLine* progress = nullptr;  // null: no progress line

  void start_progress(std::string label) const {
    if (progress) progress->start(std::move(label));
  }
  void finish_progress() const {
    if (progress) progress->finish();
  }
};

}  // namespace phylab::cli
