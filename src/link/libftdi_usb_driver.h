// The USB seam on libftdi1: FTDI devices found by their standard vendor and
// product ids.  The driver keeps its own receive queue so that the status
// call can report how many bytes are waiting, as the program expects.
#pragma once

#include <map>
#include <memory>

#include "link/board_frame.h"
#include "link/usb_driver.h"

namespace phylab {

class LibFtdiUsbDriver final : public UsbDriver {
 public:
  // The chip's latency timer set on every open, in milliseconds.
  static constexpr unsigned char kLatencyTimerMs = 1;

  LibFtdiUsbDriver();
  ~LibFtdiUsbDriver() override;

  FT_STATUS FT_ListDevices(uint32_t* number_of_devices, uint32_t flags) override;
  FT_STATUS FT_Open(int index, FT_HANDLE* handle) override;
  FT_STATUS FT_Close(FT_HANDLE handle) override;
  FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t size, uint32_t* written) override;
  FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms) override;
  FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rx_queue, uint32_t* tx_queue, uint32_t* event_status) override;
  FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* bytes_read) override;

 private:
  struct Device;
  Device* find(FT_HANDLE handle);
  std::map<FT_HANDLE, std::unique_ptr<Device>> open_;
  FT_HANDLE next_handle_ = 1;
};

}  // namespace phylab
