// The link layers' seams bound to Qt: message boxes, and waits that let the
// window events run in the event loop instead of spinning.
#pragma once

#include <QPointer>
#include <QWidget>

#include "link/message_sink.h"
#include "link/tick_clock.h"

namespace phylab::app {

// Shows every message as a modal QMessageBox (warning or information) over
// the active window.
class QtMessageSink final : public MessageSink {
 public:
  void message_box(MessageKind kind, const std::string& text) override;
};

// Writes every message to standard error (the screenshot run, which nobody
// is there to answer).
class StderrMessageSink final : public MessageSink {
 public:
  void message_box(MessageKind kind, const std::string& text) override;
};

// Waits of `clock` run the Qt event loop, blocking at most the time asked.
void install_event_pump(SystemClock& clock);

}  // namespace phylab::app
