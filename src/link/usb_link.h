// The USB link to the board's FTDI interface (module USB_Functions).  Used
// for burst reads; every problem becomes a line in the USB error list.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "link/board_frame.h"
#include "link/tick_clock.h"
#include "link/usb_driver.h"
#include "link/usb_error_list.h"

namespace phylab {

class UsbLink {
 public:
  UsbLink(UsbDriver& driver, UsbErrorList& errors, TickClock& clock);

  // Number of attached devices; 0 when the driver call fails.
  uint32_t count_usb_devices();
  // True when a device is open afterwards and the index was valid.
  bool open_usb();
  void close_usb();
  // Sends a read frame and collects the reply: at least `byte_count` bytes,
  // or whatever arrived within 300 ms (1000 ms above 50 bytes).
  Bytes usb_read_frame(const std::string& address_hex, uint32_t byte_count, uint8_t width_code);

  bool is_open() const { return handle_ != 0; }

  // Index of the device to open (0 at start; the usbnum command sets it).
  int32_t usb_device_index = 0;

  // Why no USB device may be here, said beside a failed open when it gives
  // a text (the board served over the network: remote_board_usb_note).
  std::function<std::string()> missing_device_note;

 private:
  UsbDriver& driver_;
  UsbErrorList& errors_;
  TickClock& clock_;
  FT_HANDLE handle_ = 0;
};

// What a board served over the network at `port` cannot do: its USB link
// stays on the machine it is plugged into, and the operations that need it.
std::string remote_board_usb_note(const std::string& port);

}  // namespace phylab
