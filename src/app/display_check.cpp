/*
 * Checks the environment for a display before QApplication exists, and turns Qt's fatal platform
 * errors into a readable message and exit status 1. PlatformFailureGuard installs exit_on_fatal
 * for its lifetime and puts back the handler it replaced; messages that are not fatal still go to
 * that earlier handler.
 */
#include "app/display_check.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

#include "util/terminal_text.h"

namespace phylab::app {

namespace {

constexpr const char* kWhatToDo =
    "phylab needs a graphical session to open its window. Run it from the desktop, or use phylab-cli, which "
    "does the same work without a window (phylab-cli --help).";

bool set(const char* value) { return value && *value; }

QtMessageHandler previous_handler = nullptr;

void exit_on_fatal(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtFatalMsg) {
    if (previous_handler) previous_handler(type, context, message);
    return;
  }
  std::fprintf(stderr, "phylab: the window cannot be opened: %s\n%s\n",
               phylab::printable_text(message.toStdString()).c_str(), kWhatToDo);
  std::fflush(stderr);
  // _Exit ends the process at once, with no atexit handlers or static destructors, so the abort Qt
  // performs after a fatal message is never reached.
  std::_Exit(1);
}

}  // namespace

std::string missing_display_message(const std::function<const char*(const char*)>& env) {
  // Any one of the three set and non-empty counts as a display; an empty value counts as unset.
  if (set(env("QT_QPA_PLATFORM")) || set(env("DISPLAY")) || set(env("WAYLAND_DISPLAY"))) return {};
  return std::string("phylab: no display (neither DISPLAY nor WAYLAND_DISPLAY is set).\n") + kWhatToDo + "\n";
}

PlatformFailureGuard::PlatformFailureGuard() { previous_handler = qInstallMessageHandler(exit_on_fatal); }

PlatformFailureGuard::~PlatformFailureGuard() { qInstallMessageHandler(previous_handler); }

}  // namespace phylab::app
