/*
 * Opens whichever device, local or network, the parsed port text calls for. Both are closed first,
 * so a change of kind leaves no stale device open.
 */
#include "link/board_serial_device.h"

#include <cerrno>

namespace phylab {

bool BoardSerialDevice::open(const std::string& path) {
  if (local_.is_open()) local_.close();
  if (network_.is_open()) network_.close();
  last_error_ = 0;
  error_text_.clear();
  std::string text = path;
  // A trailing ':' is dropped for parsing only.
  if (!text.empty() && text.back() == ':') text.pop_back();
  const BoardPortResult parsed = parse_board_port(text);
  if (!parsed.port) {
    last_error_ = EINVAL;
    error_text_ = parsed.error;
    return false;
  }
  network_active_ = parsed.port->is_network();
  return active().open(path);
}

}  // namespace phylab
