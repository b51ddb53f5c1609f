// The board link on whatever the board and the platform answer: a serial
// device whose opens, writes and reads fail, come short or bring any bytes,
// and a USB driver whose every call can fail or report any queue size.  The
// program's board calls (FPGA registers, MDIO, polls, bursts, RAM) run on
// virtual time in an order the input picks.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "link/fpga_access.h"
#include "link/serial_port.h"
#include "link/usb_link.h"
#include "link/message_sink.h"
#include "link/serial_device.h"
#include "link/tick_clock.h"
#include "link/usb_error_list.h"
#include "phy/mdio_access.h"
#include "phy/board_primitives.h"

using namespace phylab;

namespace {

// Each answer takes bytes from the same FuzzInput as the call choices, so the order of calls
// decides which bytes answer which call.
class FuzzedSerial final : public SerialDevice {
 public:
  explicit FuzzedSerial(fuzz::FuzzInput& in) : in_(in) {}
  // Fails for byte values divisible by 8, one in eight.
  bool open(const std::string&) override { return open_ = in_.byte() % 8 != 0; }
  bool is_open() const override { return open_; }
  bool set_timeouts(const CommTimeouts&) override { return in_.byte() % 16 != 0; }
  bool apply_line_settings(const LineSettings&) override { return in_.byte() % 16 != 0; }
  long write(const uint8_t*, size_t size) override {
    switch (in_.byte() % 8) {
      case 0: return -1;
      case 1: return 0;
      // A short write reports anything from 0 to size bytes.
      case 2: return static_cast<long>(in_.below(static_cast<uint32_t>(size) + 1));  // short
      default: return static_cast<long>(size);
    }
  }
  // One byte value in 16 fails the read. Otherwise it returns up to capacity input bytes, which
  // may be fewer than the caller expected.
  long read(uint8_t* buffer, size_t capacity, size_t) override {
    if (in_.byte() % 16 == 0) return -1;
    const std::string bytes = in_.text(capacity);
    std::copy(bytes.begin(), bytes.end(), buffer);
    return static_cast<long>(bytes.size());
  }
  void discard_input() override {}
  bool flush() override { return open_; }
  bool close() override {
    const bool was = open_;
    open_ = false;
    return was;
  }
  int last_error() const override { return 5; }

 private:
  fuzz::FuzzInput& in_;
  bool open_ = false;
};

class FuzzedUsb final : public UsbDriver {
 public:
  explicit FuzzedUsb(fuzz::FuzzInput& in) : in_(in) {}
  // Reports 0 to 3 devices.
  FT_STATUS FT_ListDevices(uint32_t* n, uint32_t) override {
    *n = in_.byte() % 4;
    return status();
  }
  FT_STATUS FT_Open(int, FT_HANDLE* handle) override {
    const FT_STATUS s = status();
    // The handle is only written on success.
    if (s == FT_OK) *handle = 7;
    return s;
  }
  FT_STATUS FT_Close(FT_HANDLE) override { return status(); }
  // First a count from 0 to size is drawn, then a flag may raise it to the full size, so both full
  // and short writes occur.
  FT_STATUS FT_Write(FT_HANDLE, const void*, uint32_t size, uint32_t* written) override {
    *written = in_.below(size + 1);
    if (in_.flag()) *written = size;
    return status();
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return status(); }
  // A flag picks a full 32-bit value, letting the link see queue sizes far larger than any read
  // could supply.
  FT_STATUS FT_GetStatus(FT_HANDLE, uint32_t* rx, uint32_t* tx, uint32_t* events) override {
    *rx = in_.flag() ? in_.u32() : in_.byte();  // a queue size, true or not
    *tx = in_.byte();
    *events = in_.byte();
    return status();
  }
  FT_STATUS FT_Read(FT_HANDLE, void* buffer, uint32_t size, uint32_t* got) override {
    const std::string bytes = in_.text(size);
    std::copy(bytes.begin(), bytes.end(), static_cast<char*>(buffer));
    *got = static_cast<uint32_t>(bytes.size());
    return status();
  }

 private:
  // Bytes divisible by 4 give b % 20: b = 8 gives status 8, b = 40 gives 0 (FT_OK), and all other
  // bytes give FT_OK.
  FT_STATUS status() {
    const uint8_t b = in_.byte();
    return b % 4 == 0 ? static_cast<FT_STATUS>(b % 20) : FT_OK;
  }
  fuzz::FuzzInput& in_;
};

class SilentMessages final : public MessageSink {
 public:
  void message_box(MessageKind, const std::string&) override {}
};

}  // namespace

// A fresh stack is built for each input, so no state carries between runs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::FuzzInput in(data, size);
  VirtualClock clock;
  FuzzedSerial device(in);
  SilentMessages messages;
  SerialPort serial(device, clock, messages);
  serial.set_port_name("fuzzed");
  FuzzedUsb driver(in);
  UsbErrorList errors;
  UsbLink usb(driver, errors, clock);
  FpgaAccess fpga(serial, usb, clock);
  fpga.LastChip = static_cast<int16_t>(in.byte() % 2);
  MdioAccess mdio(fpga);
  BoardPrimitives board(fpga, mdio, usb, errors, clock);
  int failures = 0;
  // Counts link failures so the action runs without side effects.
  fpga.link_failure_action = [&failures] { ++failures; };
  // This first reconnect already draws its open and settings results from the input.
  serial.reconnect_com_port();

  // Runs at most 64 calls and ends early once the input is spent.
  for (int call = 0; call < 64 && !in.empty(); ++call) {
    switch (in.byte() % 12) {
      case 0:
        // The signed cast and % 10 give values from -9 to 9, so negative arguments are reached.
        fpga.read_fpga_register(in.byte(), static_cast<int16_t>(static_cast<int8_t>(in.byte()) % 10));
        break;
      case 1:
        // A shift of 0 to 32 bits puts the value anywhere in a 64-bit range.
        fpga.write_fpga_register(in.byte(), static_cast<int64_t>(in.u32()) << (in.byte() % 33),
                                 static_cast<int16_t>(static_cast<int8_t>(in.byte()) % 10), in.flag());
        break;
      case 2:
        mdio.read_phy_register(in.u32() % 0x20000, static_cast<int16_t>(in.byte() % 3),
                               static_cast<int16_t>(in.byte() % 3));
        break;
      case 3:
        mdio.write_phy_register(in.u32() % 0x20000, in.u32(), static_cast<int16_t>(in.byte() % 3),
                                static_cast<int16_t>(in.byte() % 3));
        break;
      case 4:
        // byte % 40 - 4 gives -4 to 35.
        board.poll_bit(in.byte(), in.byte() % 40 - 4, in.u16(), in.flag(), in.flag(),
                       static_cast<int16_t>(in.byte() % 2), static_cast<int16_t>(in.byte() % 2));
        break;
      case 5: {
        std::vector<int32_t> dest(in.byte());
        // A buffer of 0 to 255 entries meets a count from -2 to 2997 and a last argument from -1
        // to 8.
        board.read_fpga_burst(dest, in.u32(), static_cast<int>(in.u16() % 3000) - 2,
                              static_cast<int>(in.byte() % 10) - 1);
        break;
      }
      case 6:
        board.write_fpga_ram(in.u32(), in.u32(), in.byte() % 3);
        break;
      case 7:
        board.read_fpga_ram(in.u32());
        break;
      case 8:
        serial.reconnect_com_port();
        break;
      case 9:
        // The signed byte % 5 gives indexes from -4 to 4.
        usb.usb_device_index = static_cast<int8_t>(in.byte()) % 5;
        in.flag() ? (void)usb.open_usb() : usb.close_usb();
        break;
      case 10:
        usb.usb_read_frame(address_text(in.u32()), in.u16(), in.byte() % 5);
        break;
      case 11:
        serial.send_read_frame(address_text(in.byte()), in.byte(), in.byte() % 5);
        break;
    }
  }
  return 0;
}
