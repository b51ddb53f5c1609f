// The USB seam, shaped like the FTDI D2XX calls the program makes.  The real
// adapter sits on libftdi1; the bench supplies a simulated device.
#pragma once

#include <cstdint>

namespace phylab {

using FT_HANDLE = uintptr_t;  // 0 means closed
using FT_STATUS = uint32_t;   // 0 means success

inline constexpr FT_STATUS FT_OK = 0;
inline constexpr FT_STATUS FT_INVALID_HANDLE = 1;
inline constexpr FT_STATUS FT_DEVICE_NOT_FOUND = 2;
inline constexpr FT_STATUS FT_DEVICE_NOT_OPENED = 3;
inline constexpr FT_STATUS FT_IO_ERROR = 4;
inline constexpr FT_STATUS FT_INVALID_PARAMETER = 6;
inline constexpr FT_STATUS FT_OTHER_ERROR = 18;

inline constexpr uint32_t FT_LIST_NUMBER_ONLY = 0x80000000u;

class UsbDriver {
 public:
  virtual ~UsbDriver() = default;
  // With FT_LIST_NUMBER_ONLY, stores the number of attached devices.
  virtual FT_STATUS FT_ListDevices(uint32_t* number_of_devices, uint32_t flags) = 0;
  virtual FT_STATUS FT_Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS FT_Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS FT_Write(FT_HANDLE handle, const void* buffer, uint32_t size, uint32_t* written) = 0;
  virtual FT_STATUS FT_SetTimeouts(FT_HANDLE handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms) = 0;
  virtual FT_STATUS FT_GetStatus(FT_HANDLE handle, uint32_t* rx_queue, uint32_t* tx_queue, uint32_t* event_status) = 0;
  virtual FT_STATUS FT_Read(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* bytes_read) = 0;
};

}  // namespace phylab
