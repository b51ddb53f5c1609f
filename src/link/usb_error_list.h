// The list of USB problems shown to the user (module GeneralFunc).  The list
// belongs to the error window: it exists while the window is loaded, keeps the
// newest 30 lines, and is discarded when the window unloads.
#pragma once

#include <deque>
#include <functional>
#include <string>

namespace phylab {

class UsbErrorList {
 public:
  static constexpr size_t kMaxLines = 30;

  // Drops the line when suppressed; otherwise loads the window if needed,
  // appends the line as the newest (selected) one and keeps the last 30.
  void add_usb_error(const std::string& text);

  // The window's Close button: remembers the check box, then unloads.
  void close_clicked(bool dont_show_ticked);
  // Unload without touching the suppression (the title-bar close).
  void unload();

  bool loaded() const { return loaded_; }
  bool usb_errors_suppressed() const { return suppressed_; }
  const std::deque<std::string>& lines() const { return lines_; }
  // Index of the selected (newest) line, -1 when empty.
  int selected() const { return lines_.empty() ? -1 : static_cast<int>(lines_.size()) - 1; }

  // Called after every change; the window shows itself and syncs its list,
  // the command line prints the newest line.
  std::function<void()> on_change;

 private:
  bool loaded_ = false;
  bool suppressed_ = false;
  std::deque<std::string> lines_;
};

}  // namespace phylab
