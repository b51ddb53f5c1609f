// SIGTERM and SIGHUP for the window program (a kill, a closed session).
//
// The handler only raises the session's stop token, which ends the clock's
// waits and stops a running report or script, and writes a byte into a pipe;
// a socket notifier on the pipe then runs `on_signal` in the event loop,
// also while a report lets window events run.  No Qt call is made in the
// handler.
#pragma once

#include <QObject>
#include <array>
#include <functional>

#include "util/stop_token.h"

class QSocketNotifier;

namespace phylab::app {

class StopSignals final : public QObject {
 public:
  // One at a time: the handlers are the process's.
  StopSignals(StopToken& token, std::function<void()> on_signal, QObject* parent = nullptr);
  ~StopSignals() override;  // the signals' default action again
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool installed() const { return notifier_ != nullptr; }

 private:
  void drain();

  std::array<int, 2> fds_{-1, -1};
  QSocketNotifier* notifier_ = nullptr;
  std::function<void()> on_signal_;
};

}  // namespace phylab::app
