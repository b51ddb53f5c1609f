// Before the window program makes its QApplication: whether there is a
// display to open a window on, and a message that says so when there is not.
// Qt itself ends the program with abort() when its platform cannot start;
// the program says what is wrong and exits with status 1 instead.
#pragma once

#include <functional>
#include <string>

namespace phylab::app {

// Empty when a window can be opened as far as the environment tells (a
// QT_QPA_PLATFORM chosen, or DISPLAY or WAYLAND_DISPLAY set); otherwise the
// message for standard error.  `env` answers an environment variable (null
// for one that is not set).
std::string missing_display_message(const std::function<const char*(const char*)>& env);

// Until the returned guard goes, a fatal message from Qt (its platform could
// not start: no X server behind DISPLAY, a missing plugin) is written with
// what to do and the program exits with status 1.
class PlatformFailureGuard {
 public:
  PlatformFailureGuard();
  ~PlatformFailureGuard();
  PlatformFailureGuard(const PlatformFailureGuard&) = delete;
  PlatformFailureGuard& operator=(const PlatformFailureGuard&) = delete;
};

}  // namespace phylab::app
