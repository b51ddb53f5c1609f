/*
 * Binds the link layer's message sink and clock waits to Qt. Messages appear as modal boxes or as
 * lines on standard error, and clock waits run the Qt event loop instead of spinning.
 */
#include "app/qt_platform.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QTimer>
#include <iostream>

#include "util/terminal_text.h"

namespace phylab::app {

void QtMessageSink::message_box(MessageKind kind, const std::string& text) {
  const QString message = QString::fromStdString(text);
  const QString title = QStringLiteral("phylab");
  QWidget* parent = QApplication::activeWindow();
  if (kind == MessageKind::Warning) {
    QMessageBox::warning(parent, title, message);
  } else {
    QMessageBox::information(parent, title, message);
  }
}

// The text goes through printable_text before it reaches the terminal.
void StderrMessageSink::message_box(MessageKind kind, const std::string& text) {
  std::cerr << (kind == MessageKind::Warning ? "warning: " : "note: ") << printable_text(text) << std::endl;
}

void install_event_pump(SystemClock& clock) {
  clock.set_event_pump([](int max_ms) {
    // Zero or less: run what is pending once and return without waiting.
    if (max_ms <= 0) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      return;
    }
    // Waiting for more events may block until one comes; the timer is the
    // event that comes at the latest after max_ms.
    QTimer bound;
    // A local timer, destroyed when the lambda returns, so one that did not fire is stopped with
    // it.
    bound.setSingleShot(true);
    bound.setTimerType(Qt::PreciseTimer);
    bound.start(max_ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
  });
}

}  // namespace phylab::app
