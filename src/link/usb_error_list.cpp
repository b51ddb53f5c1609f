/*
 * Adding a line first loads an empty list; closing or unloading empties it; each change calls
 * on_change.
 */
#include "link/usb_error_list.h"

namespace phylab {

void UsbErrorList::add_usb_error(const std::string& text) {
  if (suppressed_) return;
  if (!loaded_) {
    loaded_ = true;
    lines_.clear();
  }
  lines_.push_back(text);
  // The 31st line pushes out the oldest one.
  if (lines_.size() > kMaxLines) lines_.pop_front();
  if (on_change) on_change();
}

void UsbErrorList::close_clicked(bool dont_show_ticked) {
  suppressed_ = dont_show_ticked;
  unload();
}

void UsbErrorList::unload() {
  loaded_ = false;
  lines_.clear();
  if (on_change) on_change();
}

}  // namespace phylab
