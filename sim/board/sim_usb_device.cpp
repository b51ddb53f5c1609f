/*
 * Serves the USB driver calls from an in-process board. Each open handle owns a frame parser and a
 * receive queue, and one mutex guards them all. FT_Write feeds bytes to the handle's parser and
 * runs every complete frame on the board. It queues the reply of each read frame after the reply
 * faults have changed it, and FT_GetStatus and FT_Read drain that queue. Each per-handle call goes
 * through lookup first.
 */
#include "sim/board/sim_usb_device.h"

#include <algorithm>

namespace phylab::sim {

// Negative counts are clamped to zero, which means no device.
SimUsbDevice::SimUsbDevice(BoardModel& board, int attached) : board_(board), attached_(std::max(attached, 0)) {}

void SimUsbDevice::set_attached(int count) {
  std::lock_guard lock(mutex_);
  attached_ = std::max(count, 0);
}

int SimUsbDevice::attached() const {
  std::lock_guard lock(mutex_);
  return attached_;
}

size_t SimUsbDevice::open_handles() const {
  std::lock_guard lock(mutex_);
  return open_.size();
}

FT_STATUS SimUsbDevice::lookup(FT_HANDLE handle, OpenDevice** device) {
  const auto it = open_.find(handle);
  if (it == open_.end()) return FT_INVALID_HANDLE;
  // A detached device keeps its entry in open_, so its handle answers FT_IO_ERROR rather than
  // FT_INVALID_HANDLE until it is closed.
  if (it->second.index >= attached_) return FT_IO_ERROR;
  *device = &it->second;
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_ListDevices(uint32_t* number_of_devices, uint32_t flags) {
  // Only the count-only listing is served; a call without that flag fails.
  if (number_of_devices == nullptr || (flags & FT_LIST_NUMBER_ONLY) == 0) return FT_INVALID_PARAMETER;
  std::lock_guard lock(mutex_);
  *number_of_devices = static_cast<uint32_t>(attached_);
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_Open(int index, FT_HANDLE* handle) {
  if (handle == nullptr) return FT_INVALID_PARAMETER;
  *handle = 0;
  std::lock_guard lock(mutex_);
  if (index < 0 || index >= attached_) return FT_DEVICE_NOT_FOUND;
  for (const auto& [h, device] : open_) {
    if (device.index == index) return FT_DEVICE_NOT_OPENED;
  }
  // next_handle_ only grows, so a closed handle's value is never handed out again.
  const FT_HANDLE h = next_handle_++;
  open_[h].index = index;
  *handle = h;
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_Close(FT_HANDLE handle) {
  std::lock_guard lock(mutex_);
  return open_.erase(handle) == 1 ? FT_OK : FT_INVALID_HANDLE;
}

FT_STATUS SimUsbDevice::FT_Write(FT_HANDLE handle, const void* buffer, uint32_t size, uint32_t* written) {
  if (written) *written = 0;
  std::lock_guard lock(mutex_);
  OpenDevice* device = nullptr;
  if (const FT_STATUS status = lookup(handle, &device); status != FT_OK) return status;
  // Handle errors are reported before argument errors, and *written stays 0 on either.
  if ((buffer == nullptr && size > 0) || written == nullptr) return FT_INVALID_PARAMETER;
  device->parser.feed(static_cast<const uint8_t*>(buffer), size);
  // Runs until no complete frame is left, and a partial frame waits in the parser for the next
  // write. Write frames run only for their effect on the board, and their reply is dropped.
  while (auto frame = device->parser.next()) {
    Bytes reply = board_.execute(*frame, FrameSource::usb);
    if (!frame->is_read()) continue;
    reply = faults_.apply(std::move(reply));
    device->rx.insert(device->rx.end(), reply.begin(), reply.end());
  }
  *written = size;
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_SetTimeouts(FT_HANDLE handle, uint32_t read_timeout_ms, uint32_t write_timeout_ms) {
  std::lock_guard lock(mutex_);
  OpenDevice* device = nullptr;
  if (const FT_STATUS status = lookup(handle, &device); status != FT_OK) return status;
  device->read_timeout_ms = read_timeout_ms;
  device->write_timeout_ms = write_timeout_ms;
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_GetStatus(FT_HANDLE handle, uint32_t* rx_queue, uint32_t* tx_queue,
                                     uint32_t* event_status) {
  std::lock_guard lock(mutex_);
  OpenDevice* device = nullptr;
  if (const FT_STATUS status = lookup(handle, &device); status != FT_OK) return status;
  if (rx_queue == nullptr || tx_queue == nullptr || event_status == nullptr) return FT_INVALID_PARAMETER;
  *rx_queue = static_cast<uint32_t>(device->rx.size());
  *tx_queue = 0;
  *event_status = 0;
  return FT_OK;
}

FT_STATUS SimUsbDevice::FT_Read(FT_HANDLE handle, void* buffer, uint32_t size, uint32_t* bytes_read) {
  if (bytes_read) *bytes_read = 0;
  std::lock_guard lock(mutex_);
  OpenDevice* device = nullptr;
  if (const FT_STATUS status = lookup(handle, &device); status != FT_OK) return status;
  if ((buffer == nullptr && size > 0) || bytes_read == nullptr) return FT_INVALID_PARAMETER;
  // Returns at most what is queued, and 0 bytes with FT_OK when the queue is empty, without
  // waiting.
  const size_t n = std::min<size_t>(size, device->rx.size());
  std::copy_n(device->rx.begin(), n, static_cast<uint8_t*>(buffer));
  device->rx.erase(device->rx.begin(), device->rx.begin() + static_cast<ptrdiff_t>(n));
  *bytes_read = static_cast<uint32_t>(n);
  return FT_OK;
}

}  // namespace phylab::sim
