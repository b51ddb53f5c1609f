#include "link/libftdi_usb_driver.h"

#include <ftdi.h>

#include <algorithm>
#include <cstring>

namespace phylab {

struct LibFtdiUsbDriver::Device {
  ftdi_context* ctx = nullptr;
  Bytes rx;  // bytes taken from the chip but not yet read by the program
};

namespace {
// A zero timeout asks for "return at once"; libusb would take 0 as "forever".
int usb_timeout(uint32_t ms) { return ms == 0 ? 1 : static_cast<int>(ms); }
}  // namespace

LibFtdiUsbDriver::LibFtdiUsbDriver() = default;

LibFtdiUsbDriver::~LibFtdiUsbDriver() {
  for (auto& [h, dev] : open_) {
    ftdi_usb_close(dev->ctx);
    ftdi_free(dev->ctx);
  }
}

LibFtdiUsbDriver::Device* LibFtdiUsbDriver::find(FT_HANDLE handle) {
  auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second.get();
}

FT_STATUS LibFtdiUsbDriver::FT_ListDevices(uint32_t* number_of_devices, uint32_t flags) {
  if (!number_of_devices || (flags & FT_LIST_NUMBER_ONLY) == 0) return FT_INVALID_PARAMETER;
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return FT_OTHER_ERROR;
  ftdi_device_list* list = nullptr;
  const int n = ftdi_usb_find_all(ctx, &list, 0, 0);  // 0, 0: the standard FTDI ids
  ftdi_list_free(&list);
  ftdi_free(ctx);
  if (n < 0) return FT_OTHER_ERROR;
  *number_of_devices = static_cast<uint32_t>(n);
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_Open(int index, FT_HANDLE* handle) {
  if (!handle) return FT_INVALID_PARAMETER;
  *handle = 0;
  ftdi_context* ctx = ftdi_new();
  if (!ctx) return FT_OTHER_ERROR;
  // The serial side of the board may be the same chip: give its kernel
  // driver the interface back when the USB operation closes the device.
  ctx->module_detach_mode = AUTO_DETACH_REATACH_SIO_MODULE;
  ftdi_device_list* list = nullptr;
  const int n = ftdi_usb_find_all(ctx, &list, 0, 0);
  FT_STATUS status = FT_DEVICE_NOT_FOUND;
  if (n > 0 && index >= 0 && index < n) {
    ftdi_device_list* entry = list;
    for (int i = 0; i < index && entry; ++i) entry = entry->next;
    if (entry && ftdi_usb_open_dev(ctx, entry->dev) == 0) status = FT_OK;
    else status = FT_DEVICE_NOT_OPENED;
  }
  ftdi_list_free(&list);
  if (status != FT_OK) {
    ftdi_free(ctx);
    return status;
  }
  // The chip holds a short reply until its latency timer runs out (16 ms by
  // default); a burst read asks for one frame after another, so each would
  // wait that long.  A chip that refuses keeps its timer and still works.
  ftdi_set_latency_timer(ctx, kLatencyTimerMs);
  auto dev = std::make_unique<Device>();
  dev->ctx = ctx;
  const FT_HANDLE h = next_handle_++;
  open_[h] = std::move(dev);
  *handle = h;
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_Close(FT_HANDLE handle) {
  auto it = open_.find(handle);
  if (it == open_.end()) return FT_INVALID_HANDLE;
  ftdi_usb_close(it->second->ctx);
  ftdi_free(it->second->ctx);
  open_.erase(it);
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t size, uint32_t* written) {
  Device* dev = find(handle);
  if (!dev) return FT_INVALID_HANDLE;
  const int n = ftdi_write_data(dev->ctx, static_cast<const unsigned char*>(buffer), static_cast<int>(size));
  if (n < 0) return FT_IO_ERROR;
  if (written) *written = static_cast<uint32_t>(n);
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_SetTimeouts(FT_HANDLE handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms) {
  Device* dev = find(handle);
  if (!dev) return FT_INVALID_HANDLE;
  dev->ctx->usb_read_timeout = usb_timeout(read_timeout_ms);
  dev->ctx->usb_write_timeout = usb_timeout(write_timeout_ms);
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_GetStatus(FT_HANDLE handle, uint32_t* rx_queue, uint32_t* tx_queue,
                                         uint32_t* event_status) {
  Device* dev = find(handle);
  if (!dev) return FT_INVALID_HANDLE;
  unsigned char chunk[4096];
  const int n = ftdi_read_data(dev->ctx, chunk, sizeof chunk);
  if (n < 0) return FT_IO_ERROR;
  dev->rx.insert(dev->rx.end(), chunk, chunk + n);
  if (rx_queue) *rx_queue = static_cast<uint32_t>(dev->rx.size());
  if (tx_queue) *tx_queue = 0;
  if (event_status) *event_status = 0;
  return FT_OK;
}

FT_STATUS LibFtdiUsbDriver::FT_Read(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* bytes_read) {
  Device* dev = find(handle);
  if (!dev) return FT_INVALID_HANDLE;
  const size_t take = std::min<size_t>(size, dev->rx.size());
  std::memcpy(buffer, dev->rx.data(), take);
  dev->rx.erase(dev->rx.begin(), dev->rx.begin() + static_cast<std::ptrdiff_t>(take));
  if (bytes_read) *bytes_read = static_cast<uint32_t>(take);
  return FT_OK;
}

}  // namespace phylab
