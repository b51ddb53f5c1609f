// The board's USB interface, in-process: the program's USB layer calls it
// through the same driver seam as the real FTDI device.  Frames written to
// an open handle are executed by the board; the replies of read frames are
// queued for FT_GetStatus/FT_Read.  A reply is queued in full as soon as the
// frame is written.
//
// Handles are never reused, so a call on a closed handle is always caught.
// A device that is open cannot be opened a second time (as with the real
// driver).  Detaching a device (set_attached below its index) leaves its
// open handles failing with FT_IO_ERROR until they are closed.
#pragma once

#include <deque>
#include <map>
#include <mutex>

#include "sim/board/board_model.h"
#include "sim/board/frame_parser.h"
#include "sim/board/reply_faults.h"
#include "link/usb_driver.h"

namespace phylab::sim {

class SimUsbDevice final : public phylab::UsbDriver {
 public:
  explicit SimUsbDevice(BoardModel& board, int attached = 1);

  // Number of attached devices; 0 = no USB device at all.
  void set_attached(int count);
  int attached() const;
  size_t open_handles() const;
  ReplyFaults& faults() { return faults_; }

  FT_STATUS FT_ListDevices(uint32_t* number_of_devices, uint32_t flags) override;
  FT_STATUS FT_Open(int index, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t size, uint32_t* written) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rx_queue, uint32_t* tx_queue, uint32_t* event_status) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* bytes_read) override;

 private:
  struct OpenDevice {
    int index = 0;
    FrameParser parser;
    std::deque<uint8_t> rx;
    uint32_t read_timeout_ms = 0;
    uint32_t write_timeout_ms = 0;
  };
  // The open device behind a handle, or a status saying why there is none.
  FT_STATUS lookup(FT_HANDLE handle, OpenDevice** device);

  BoardModel& board_;
  ReplyFaults faults_;
  mutable std::mutex mutex_;
  int attached_;
  std::map<FT_HANDLE, OpenDevice> open_;
  FT_HANDLE next_handle_ = 1;
};

}  // namespace phylab::sim
