// Recording fakes shared by the core tests.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/board_frame.h"
#include "link/message_sink.h"
#include "link/serial_device.h"
#include "link/tick_clock.h"
#include "link/usb_driver.h"
#include "link/usb_error_list.h"
#include "phy/board_primitives.h"

namespace phylab::testing {

// One message box: what kind, what it said.  Prints as "warning: text".
struct RecordedMessage {
  MessageKind kind;
  std::string text;
  bool operator==(const RecordedMessage&) const = default;
};
std::ostream& operator<<(std::ostream& os, const RecordedMessage& m);

class RecordingMessages final : public MessageSink {
 public:
  void message_box(MessageKind kind, const std::string& text) override { boxes.push_back({kind, text}); }
  std::vector<RecordedMessage> boxes;
};

// A serial device with a tiny board behind it: write frames store FPGA
// registers, read frames answer with the stored value, and a command word in
// register 3 runs an MDIO transaction against `phy_regs`.  Faults are set per
// test; every frame written is recorded.
class FakeBoardDevice final : public SerialDevice {
 public:
  explicit FakeBoardDevice(TickClock* clock = nullptr) : clock_(clock) {}

  bool open(const std::string& path) override {
    ++opens;
    opened_path = path;
    open_ = !refuse_open;
    return open_;
  }
  bool is_open() const override { return open_; }
  bool set_timeouts(const CommTimeouts&) override { return true; }
  bool apply_line_settings(const LineSettings&) override { return true; }
  long write(const uint8_t* data, size_t size) override;
  long read(uint8_t* buffer, size_t capacity, size_t expected) override;
  void discard_input() override { pending_.clear(); }
  bool flush() override {
    ++flushes;
    return open_;
  }
  bool close() override {
    bool was = open_;
    open_ = false;
    return was;
  }
  int last_error() const override { return 2; }

  // Board state.
  std::map<uint32_t, uint32_t> fpga;
  std::map<std::pair<uint32_t, uint32_t>, uint16_t> phy_regs;  // (phy address, reg) -> value
  std::vector<Bytes> frames;                                   // every frame written
  struct Mdio {
    bool write;
    uint32_t phy;
    uint32_t reg;
    uint16_t data;
  };
  std::vector<Mdio> mdio;  // MDIO transactions executed

  // Faults.
  bool refuse_open = false;
  int silent_reads = 0;           // the next n read frames get no reply
  std::function<Bytes(uint32_t address)> reply_override;  // replaces the reply bytes
  int failed_writes = 0;          // the next n writes report 0 bytes
  uint32_t reply_delay_ms = 1;    // virtual time a reply takes

  int opens = 0;
  int flushes = 0;
  std::string opened_path;

 private:
  void execute(const Bytes& frame);
  TickClock* clock_;
  bool open_ = false;
  Bytes pending_;
};

// A D2XX-shaped device whose replies come from a function of the request.
class FakeUsbDriver final : public UsbDriver {
 public:
  FT_STATUS FT_ListDevices(uint32_t* n, uint32_t) override {
    if (list_fails) return FT_OTHER_ERROR;
    *n = devices;
    return FT_OK;
  }
  FT_STATUS FT_Open(int index, FT_HANDLE* handle) override {
    open_calls.push_back(index);
    if (index < 0 || static_cast<uint32_t>(index) >= devices) return FT_DEVICE_NOT_FOUND;
    *handle = 42;
    open_now = true;
    return FT_OK;
  }
  FT_STATUS FT_Close(FT_HANDLE) override {
    ++closes;
    open_now = false;
    return FT_OK;
  }
  FT_STATUS FT_Write(FT_HANDLE, const void* buf, uint32_t size, uint32_t* written) override {
    if (write_fails) return FT_IO_ERROR;
    Bytes frame(static_cast<const uint8_t*>(buf), static_cast<const uint8_t*>(buf) + size);
    frames.push_back(frame);
    if (reply) {
      Bytes r = reply(frame);
      queue.insert(queue.end(), r.begin(), r.end());
    }
    *written = size;
    return FT_OK;
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
  FT_STATUS FT_GetStatus(FT_HANDLE, uint32_t* rx, uint32_t* tx, uint32_t* ev) override {
    ++status_calls;
    *rx = static_cast<uint32_t>(queue.size());
    *tx = 0;
    *ev = 0;
    return FT_OK;
  }
  FT_STATUS FT_Read(FT_HANDLE, void* buf, uint32_t size, uint32_t* got) override {
    uint32_t n = std::min<uint32_t>(size, static_cast<uint32_t>(queue.size()));
    for (uint32_t i = 0; i < n; ++i) static_cast<uint8_t*>(buf)[i] = queue[i];
    queue.erase(queue.begin(), queue.begin() + n);
    *got = n;
    return FT_OK;
  }

  uint32_t devices = 1;
  bool list_fails = false;
  bool write_fails = false;
  bool open_now = false;
  std::function<Bytes(const Bytes& frame)> reply;
  std::vector<int> open_calls;
  std::vector<Bytes> frames;
  std::deque<uint8_t> queue;
  int closes = 0;
  int status_calls = 0;
};

// The board path over the fakes on a virtual clock: serial port, USB link,
// FPGA access, MDIO and the polls/bursts/RAM primitives.
struct FakeBoardStack {
  VirtualClock clock;
  FakeBoardDevice device{&clock};
  RecordingMessages messages;
  SerialPort serial{device, clock, messages};
  FakeUsbDriver usb_driver;
  UsbErrorList usb_errors;
  UsbLink usb{usb_driver, usb_errors, clock};
  FpgaAccess fpga{serial, usb, clock};
  MdioAccess mdio{fpga};
  BoardPrimitives board{fpga, mdio, usb, usb_errors, clock};
};

uint32_t frame_address(const Bytes& frame);
uint32_t frame_length(const Bytes& frame);
uint32_t frame_data(const Bytes& frame);  // the data bytes of a write frame as a number
std::string hex_bytes(const Bytes& bytes);  // "44 00 00 ..."

}  // namespace phylab::testing
