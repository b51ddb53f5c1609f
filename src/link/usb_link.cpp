/*
 * Drives the FTDI device through UsbDriver for burst reads and reports each failure as a line in
 * the shared UsbErrorList. The handle opens lazily: usb_read_frame opens it when it is closed, it
 * stays open for later reads, and only close_usb releases it. A read writes the frame, polls the
 * receive queue count until enough bytes wait or the time limit passes, then reads whatever is
 * queued.
 */
#include "link/usb_link.h"

#include <algorithm>
#include <cstdlib>

namespace phylab {

namespace {
constexpr const char* kCouldNotOpen = "Could't open USB";
// More than the driver's receive queue can hold: a status that reports more
// is not believed, so a faulty driver cannot make one read take gigabytes.
constexpr uint32_t kMaxQueuedBytes = 65536;
}

UsbLink::UsbLink(UsbDriver& driver, UsbErrorList& errors, TickClock& clock)
    : driver_(driver), errors_(errors), clock_(clock) {}

uint32_t UsbLink::count_usb_devices() {
  uint32_t n = 0;
  // A failed list call counts as no devices, so open_usb then reports a bad index.
  if (driver_.FT_ListDevices(&n, FT_LIST_NUMBER_ONLY) != FT_OK) return 0;
  return n;
}

bool UsbLink::open_usb() {
  const uint32_t n = count_usb_devices();
  bool result = true;
  // With exactly one device attached the index becomes 0 whatever usbnum set; with none, any index
  // fails the range check.
  if (n == 1) {
    usb_device_index = 0;
  } else if (usb_device_index < 0 || static_cast<uint32_t>(usb_device_index) >= n) {
    errors_.add_usb_error(kCouldNotOpen);
    result = false;  // the open is still attempted
  }
  // An open handle is kept as it is; the result still reports a bad index, but the open is not
  // retried.
  if (handle_ != 0) return result;
  FT_HANDLE h = 0;
  // A zero handle counts as failure even with FT_OK, since 0 means closed.
  if (driver_.FT_Open(usb_device_index, &h) != FT_OK || h == 0) {
    errors_.add_usb_error(kCouldNotOpen);
    if (missing_device_note) {
      const std::string note = missing_device_note();
      if (!note.empty()) errors_.add_usb_error(note);
    }
    handle_ = 0;
    return false;
  }
  handle_ = h;
  return result;
}

void UsbLink::close_usb() {
  if (handle_ == 0) return;
  driver_.FT_Close(handle_);
  handle_ = 0;
}

Bytes UsbLink::usb_read_frame(const std::string& address_hex, uint32_t byte_count, uint8_t width_code) {
  const uint32_t start = clock_.now_ms();
  const Bytes frame = build_read_frame(address_hex, byte_count, width_code);
  // Only a closed handle triggers an open; any false from it, a bad index included, returns an
  // empty reply without sending.
  if (handle_ == 0 && !open_usb()) return {};

  uint32_t written = 0;
  // A failed write is only logged; the wait below still runs and ends at the limit if no reply
  // comes.
  if (driver_.FT_Write(handle_, frame.data(), static_cast<uint32_t>(frame.size()), &written) != FT_OK) {
    errors_.add_usb_error("Error Writing to USB inside Read: Addr - " + address_hex);
  }
  driver_.FT_SetTimeouts(handle_, 0, 0);

  // Example: 64 bytes may wait 1000 ms, 50 bytes only 300 ms.
  const uint32_t limit = byte_count > 50 ? 1000 : 300;
  uint32_t rx = 0, tx = 0, events = 0;
  for (;;) {
    // A failed status call counts as nothing queued, so the wait goes on.
    if (driver_.FT_GetStatus(handle_, &rx, &tx, &events) != FT_OK) rx = 0;
    if (rx >= byte_count || clock_.waits_cancelled()) break;  // Stop and Ctrl-C end the wait
    // Unsigned subtraction keeps the difference right when the millisecond counter wraps.
    const uint32_t elapsed = clock_.now_ms() - start;
    if (static_cast<uint32_t>(std::abs(static_cast<int32_t>(elapsed))) > limit) {
      errors_.add_usb_error("USB Read Timeout: Addr - " + address_hex + ", Data len - " +
                            std::to_string(byte_count));
      break;
    }
    // The driver has no blocking wait for a queue count; sleep briefly
    // instead of spinning a core.
    clock_.wait(1, false);
  }

  // Nothing queued after a timeout, a cancel or failed status calls gives an empty reply.
  if (rx == 0) return {};
  // Example: asking for 100 bytes when the driver reports 1,000,000 reads 65536; a report of 80
  // after a timeout reads 80, fewer than asked.
  rx = std::min(rx, std::max(byte_count, kMaxQueuedBytes));
  Bytes reply(rx);
  uint32_t got = 0;
  if (driver_.FT_Read(handle_, reply.data(), rx, &got) != FT_OK) return {};
  // Keeps only the bytes the driver actually delivered.
  reply.resize(got);
  return reply;
}

std::string remote_board_usb_note(const std::string& port) {
  return "The board's serial port " + port + " is served over the network; its USB link is not: the "
         "script's rburst (the FPGA burst read) needs the board's USB on this machine. Every other "
         "operation goes over the serial port.";
}

}  // namespace phylab
