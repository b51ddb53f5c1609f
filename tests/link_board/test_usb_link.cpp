// USB error list and the USB link over a scripted D2XX-shaped device.
#include <gtest/gtest.h>

#include <algorithm>

#include "fakes.h"
#include "link/usb_link.h"

using namespace phylab;
using namespace phylab::testing;

TEST(UsbErrorList, KeepsTheNewest30AndSelectsTheLast) {
  UsbErrorList list;
  int changes = 0;
  list.on_change = [&] { ++changes; };
  for (int i = 1; i <= 31; ++i) list.add_usb_error("line " + std::to_string(i));
  ASSERT_EQ(list.lines().size(), 30u);
  EXPECT_EQ(list.lines().front(), "line 2");
  EXPECT_EQ(list.lines().back(), "line 31");
  EXPECT_EQ(list.selected(), 29);
  EXPECT_EQ(changes, 31);
}

// unload() empties and hides the list without reading the check box, so the next error reopens it
// holding only that error; only close_clicked(true) turns suppression on, after which errors
// neither reload the list nor keep any lines.
TEST(UsbErrorList, OnlyTheCloseButtonReadsTheCheckBox) {
  UsbErrorList list;
  list.add_usb_error("a");
  list.unload();  // title-bar close, box ticked or not: no effect on suppression
  EXPECT_FALSE(list.loaded());
  list.add_usb_error("b");
  ASSERT_EQ(list.lines().size(), 1u);  // unloading discarded the old list
  EXPECT_EQ(list.lines().front(), "b");

  // Closing with the box clear leaves suppression off, so the next error loads the list again.
  list.close_clicked(false);
  list.add_usb_error("c");
  EXPECT_TRUE(list.loaded());

  list.close_clicked(true);
  list.add_usb_error("d");
  EXPECT_FALSE(list.loaded());
  EXPECT_TRUE(list.lines().empty());
  EXPECT_TRUE(list.usb_errors_suppressed());
}

// Each test gets a fake driver, an error list and a virtual clock wired into one UsbLink; lines()
// copies the list into a vector so a whole list compares in one check.
class UsbLinkTest : public ::testing::Test {
 protected:
  VirtualClock clock;
  FakeUsbDriver driver;
  UsbErrorList errors;
  UsbLink usb{driver, errors, clock};
  std::vector<std::string> lines() const { return {errors.lines().begin(), errors.lines().end()}; }
};

// Two devices listed and index 3 asked for: open_usb still calls FT_Open with 3, and the failed
// open lists the same text twice.
TEST_F(UsbLinkTest, OpenChecksTheIndexButStillTries) {
  driver.devices = 2;
  usb.usb_device_index = 3;
  EXPECT_FALSE(usb.open_usb());
  EXPECT_EQ(driver.open_calls, std::vector<int>{3});
  EXPECT_EQ(lines(), (std::vector<std::string>{"Could't open USB", "Could't open USB"}));
}

// With exactly one device listed, the configured index is overwritten with 0 before opening, and
// nothing is listed.
TEST_F(UsbLinkTest, SingleDeviceForcesIndexZero) {
  driver.devices = 1;
  usb.usb_device_index = 2;
  EXPECT_TRUE(usb.open_usb());
  EXPECT_EQ(usb.usb_device_index, 0);
  EXPECT_EQ(driver.open_calls, std::vector<int>{0});
  EXPECT_TRUE(errors.lines().empty());
}

// No device gives two lines as well, and a failing FT_ListDevices counts as zero devices rather
// than an error value.
TEST_F(UsbLinkTest, NoDeviceGivesTwoLinesAndAFailedListCountsAsNone) {
  driver.devices = 0;
  EXPECT_FALSE(usb.open_usb());
  EXPECT_EQ(errors.lines().size(), 2u);
  driver.list_fails = true;
  EXPECT_EQ(usb.count_usb_devices(), 0u);
}

// A second open keeps the handle and calls FT_Open no more, and a second close calls FT_Close no
// more.
TEST_F(UsbLinkTest, OpenWhileOpenKeepsTheHandle) {
  ASSERT_TRUE(usb.open_usb());
  EXPECT_TRUE(usb.open_usb());
  EXPECT_EQ(driver.open_calls.size(), 1u);
  usb.close_usb();
  usb.close_usb();
  EXPECT_EQ(driver.closes, 1);
}

// In the expected frame, "00000100" appears as the bytes 00 00 01 00 and the length 4 as 00 00 00
// 04, between a leading 77 and a trailing 02; all six queued bytes come back though four were
// asked for.
TEST_F(UsbLinkTest, ReadReturnsEverythingQueuedIncludingExtraBytes) {
  driver.reply = [](const Bytes& frame) {
    EXPECT_EQ(hex_bytes(frame), "77 00 00 01 00 00 00 00 04 02");
    return Bytes{1, 2, 3, 4, 5, 6};
  };
  Bytes got = usb.usb_read_frame("00000100", 4, 2);
  EXPECT_EQ(got, (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(usb.is_open());  // the caller closes
  EXPECT_TRUE(errors.lines().empty());
}

// A driver whose status claims a queue of 4 GB while four bytes arrived.
class OverstatingUsbDriver final : public UsbDriver {
 public:
  // FT_GetStatus claims 0xFFFFFFFF bytes queued while every FT_Read delivers the same four;
  // largest_read keeps the biggest size any read asked for.
  FT_STATUS FT_ListDevices(uint32_t* n, uint32_t) override { return *n = 1, FT_OK; }
  FT_STATUS FT_Open(int, FT_HANDLE* handle) override { return *handle = 1, FT_OK; }
  FT_STATUS FT_Close(FT_HANDLE) override { return FT_OK; }
  FT_STATUS FT_Write(FT_HANDLE, const void*, uint32_t size, uint32_t* written) override {
    return *written = size, FT_OK;
  }
  FT_STATUS FT_SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
  FT_STATUS FT_GetStatus(FT_HANDLE, uint32_t* rx, uint32_t* tx, uint32_t* events) override {
    *rx = 0xFFFFFFFFu;
    *tx = *events = 0;
    return FT_OK;
  }
  FT_STATUS FT_Read(FT_HANDLE, void* buffer, uint32_t size, uint32_t* got) override {
    largest_read = std::max(largest_read, size);
    const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78};
    std::copy(bytes, bytes + 4, static_cast<uint8_t*>(buffer));
    *got = 4;
    return FT_OK;
  }
  uint32_t largest_read = 0;
};

// The read returns just the four delivered bytes, and no FT_Read asked for more than 65536 bytes
// despite the claimed queue.
TEST(UsbLinkRead, AQueueSizeBeyondTheDriversBufferIsNotBelieved) {
  VirtualClock clock;
  OverstatingUsbDriver driver;
  UsbErrorList errors;
  UsbLink usb{driver, errors, clock};
  EXPECT_EQ(usb.usb_read_frame("00000010", 4, 2), (Bytes{0x12, 0x34, 0x56, 0x78}));
  EXPECT_LE(driver.largest_read, 65536u);
}

// bytes is the length asked of the read; limit_ms is the virtual time it must wait past before
// giving up.
struct TimeoutCase {
  const char* name;
  uint32_t bytes;
  uint32_t limit_ms;
};

class UsbReadTimeout : public UsbLinkTest, public ::testing::WithParamInterface<TimeoutCase> {};

// A one-byte reply can never fill the request, so the read must run just past limit_ms (within 5
// ms), still return the byte, and list one timeout line naming the address and length.
TEST_P(UsbReadTimeout, GivesUpAfterItsLimit) {
  const auto& c = GetParam();
  driver.reply = [](const Bytes&) { return Bytes{9}; };  // one byte only
  const uint32_t start = clock.now_ms();
  Bytes got = usb.usb_read_frame("00000010", c.bytes, 2);
  const uint32_t waited = clock.now_ms() - start;
  EXPECT_GT(waited, c.limit_ms);
  EXPECT_LE(waited, c.limit_ms + 5);
  EXPECT_EQ(got, Bytes{9});  // what arrived is still handed back
  EXPECT_EQ(lines(), std::vector<std::string>{"USB Read Timeout: Addr - 00000010, Data len - " +
                                              std::to_string(c.bytes)});
}

// Reads of 40 and 50 bytes give up after 300 ms and one of 4000 bytes after 1000 ms; each case's
// name field names its instance.
INSTANTIATE_TEST_SUITE_P(Limits, UsbReadTimeout,
                         ::testing::Values(TimeoutCase{"small", 40, 300}, TimeoutCase{"fifty", 50, 300},
                                           TimeoutCase{"large", 4000, 1000}),
                         [](const auto& info) { return std::string(info.param.name); });

// A failed write is listed first, then the read still waits out its timeout and lists that too,
// returning nothing.
TEST_F(UsbLinkTest, WriteFailureIsListedAndTheReadGoesOn) {
  driver.write_fails = true;
  Bytes got = usb.usb_read_frame("0000ABCD", 4, 2);
  EXPECT_TRUE(got.empty());
  ASSERT_EQ(errors.lines().size(), 2u);
  EXPECT_EQ(errors.lines()[0], "Error Writing to USB inside Read: Addr - 0000ABCD");
  EXPECT_EQ(errors.lines()[1], "USB Read Timeout: Addr - 0000ABCD, Data len - 4");
}

// With no device the read returns empty and no frame ever reaches the driver.
TEST_F(UsbLinkTest, ReadWithoutADeviceReturnsEmpty) {
  driver.devices = 0;
  EXPECT_TRUE(usb.usb_read_frame("00000000", 4, 2).empty());
  EXPECT_TRUE(driver.frames.empty());
}
