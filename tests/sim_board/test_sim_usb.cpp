// The board's USB device as the program's USB layer drives it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "sim/bench/bench.h"
#include "frames.h"

namespace phylab::sim {
namespace {

using namespace testing;

// Every test gets a bench built from default options on a manual clock; the board is reached
// directly through bench_ and the USB layer through usb().
class SimBoardUsb : public ::testing::Test {
 protected:
  SimBoardUsb() : bench_({}, std::make_unique<ManualSimClock>()) {}

  // Writes one frame and takes everything the device queued for it.
  ByteList exchange(FT_HANDLE handle, const ByteList& frame) {
    uint32_t written = 0;
    EXPECT_EQ(usb().FT_Write(handle, frame.data(), static_cast<uint32_t>(frame.size()), &written), FT_OK);
    EXPECT_EQ(written, frame.size());
    // The reply is taken in one read sized by the receive count FT_GetStatus reports right after
    // the write. Only bytes already queued by then are returned, and a count of zero yields an
    // empty list.
    uint32_t rx = 0, tx = 0, events = 0;
    EXPECT_EQ(usb().FT_GetStatus(handle, &rx, &tx, &events), FT_OK);
    ByteList reply(rx);
    uint32_t got = 0;
    EXPECT_EQ(usb().FT_Read(handle, reply.data(), rx, &got), FT_OK);
    EXPECT_EQ(got, rx);
    return reply;
  }

  // Opens device index 0; a failed open is reported as a test failure, but the handle is still
  // returned.
  FT_HANDLE open_first() {
    FT_HANDLE handle = 0;
    EXPECT_EQ(usb().FT_Open(0, &handle), FT_OK);
    EXPECT_NE(handle, 0u);
    return handle;
  }

  phylab::UsbDriver& usb() { return bench_.usb(); }
  Bench bench_;
};

TEST_F(SimBoardUsb, BurstCoversConsecutiveAddresses) {
  bench_.board().write_register(0x100, 0x11111111);
  bench_.board().write_register(0x102, 0x22222222);
  const FT_HANDLE handle = open_first();
  // Registers never written read back as 0xA5000000 ORed with their address. So 16 bytes with last
  // argument 2 cover 0x100 to 0x103 as four big-endian 32-bit words.
  EXPECT_EQ(exchange(handle, read_frame(0x100, 16, 2)),
            join({be32(0x11111111), be32(0xA5000101), be32(0x22222222), be32(0xA5000103)}));
  // With last argument 1 the same four registers give only their low 16 bits each, so 8 bytes
  // cover 0x100 to 0x103.
  EXPECT_EQ(exchange(handle, read_frame(0x100, 8, 1)), (ByteList{0x11, 0x11, 0x01, 0x01, 0x22, 0x22, 0x01, 0x03}));

  // A burst of 1000 words, as the program reads a chunk.
  const ByteList chunk = exchange(handle, read_frame(0x1000, 4000, 2));
  ASSERT_EQ(chunk.size(), 4000u);
  // 4000 bytes are 1000 words from 0x1000, so the last word is unwritten register 0x1000 + 999 =
  // 0x13E7.
  EXPECT_EQ(ByteList(chunk.end() - 4, chunk.end()), be32(0xA5000000 | (0x1000 + 999)));

  // Writes go to the board too and queue nothing.
  EXPECT_TRUE(exchange(handle, write_frame(0x104, 5)).empty());
  EXPECT_EQ(bench_.board().read_register(0x104), 5u);
  EXPECT_EQ(usb().FT_Close(handle), FT_OK);
}

TEST_F(SimBoardUsb, AbsentDeviceCannotBeOpened) {
  // With no device present, FT_ListDevices reports 0, and FT_Open both fails and clears the handle
  // that held 77.
  bench_.set_usb_devices(0);
  uint32_t count = 99;
  EXPECT_EQ(usb().FT_ListDevices(&count, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 0u);
  FT_HANDLE handle = 77;
  EXPECT_EQ(usb().FT_Open(0, &handle), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(handle, 0u);
}

TEST_F(SimBoardUsb, HandleBookkeeping) {
  bench_.set_usb_devices(2);
  uint32_t count = 0;
  EXPECT_EQ(usb().FT_ListDevices(&count, FT_LIST_NUMBER_ONLY), FT_OK);
  EXPECT_EQ(count, 2u);

  const FT_HANDLE first = open_first();
  FT_HANDLE again = 0;
  // Index 0 is already open; index 1 opens with a distinct handle, and index 2 is past the two
  // listed devices.
  EXPECT_EQ(usb().FT_Open(0, &again), FT_DEVICE_NOT_OPENED) << "an open device opens only once";
  FT_HANDLE second = 0;
  EXPECT_EQ(usb().FT_Open(1, &second), FT_OK);
  EXPECT_NE(second, first);
  EXPECT_EQ(usb().FT_Open(2, &again), FT_DEVICE_NOT_FOUND);
  EXPECT_EQ(bench_.usb_device().open_handles(), 2u);

  EXPECT_EQ(usb().FT_Close(first), FT_OK);
  // Once closed, a handle is refused by a second close and by FT_GetStatus alike.
  EXPECT_EQ(usb().FT_Close(first), FT_INVALID_HANDLE);
  uint32_t rx = 0, tx = 0, events = 0;
  EXPECT_EQ(usb().FT_GetStatus(first, &rx, &tx, &events), FT_INVALID_HANDLE);
  const FT_HANDLE reopened = open_first();
  EXPECT_NE(reopened, first) << "handles are not reused";

  // Unplugged while open: calls fail until the handle is closed.
  bench_.set_usb_devices(1);
  // Dropping the count to 1 removes device 1 under its open handle. Calls on it fail with
  // FT_IO_ERROR, yet close still succeeds and device 0's handle is unaffected.
  EXPECT_EQ(usb().FT_SetTimeouts(second, 0, 0), FT_IO_ERROR);
  EXPECT_EQ(usb().FT_Close(second), FT_OK);
  EXPECT_EQ(usb().FT_SetTimeouts(reopened, 0, 0), FT_OK);
  EXPECT_EQ(usb().FT_Close(reopened), FT_OK);
  EXPECT_EQ(bench_.usb_device().open_handles(), 0u);
}

struct UsbFaultCase {
  const char* name;
  ReplyFault fault;
  size_t first_reply;  // bytes queued for a 16-byte burst under the fault
};

// gtest prints each case by its name instead of its bytes.
void PrintTo(const UsbFaultCase& c, std::ostream* os) { *os << c.name; }

class SimBoardUsbFault : public SimBoardUsb, public ::testing::WithParamInterface<UsbFaultCase> {};

TEST_P(SimBoardUsbFault, ChangesOnlyTheArmedReplies) {
  bench_.set_usb_fault(GetParam().fault);
  const FT_HANDLE handle = open_first();
  // Only the reply to this first exchange is faulted, and its bytes must match the clean reply as
  // far as both go.
  const ByteList faulty = exchange(handle, read_frame(0x200, 16, 2));
  EXPECT_EQ(faulty.size(), GetParam().first_reply);
  const ByteList clean = join({be32(0xA5000200), be32(0xA5000201), be32(0xA5000202), be32(0xA5000203)});
  const size_t common = std::min(faulty.size(), clean.size());
  EXPECT_EQ(ByteList(faulty.begin(), faulty.begin() + static_cast<ptrdiff_t>(common)),
            ByteList(clean.begin(), clean.begin() + static_cast<ptrdiff_t>(common)));
  EXPECT_EQ(exchange(handle, read_frame(0x200, 16, 2)), clean) << "the fault was armed for one reply";
}

// ShortReply expects 10 of the 16 bytes, NoReply none, and ExtraBytes 16 + 3 = 19, with the clean
// reply coming first.
INSTANTIATE_TEST_SUITE_P(Faults, SimBoardUsbFault,
                         ::testing::Values(UsbFaultCase{"ShortReply", {ReplyFaultKind::short_reply, 1, 6, {}}, 10},
                                           UsbFaultCase{"NoReply", {ReplyFaultKind::no_reply, 1, 1, {}}, 0},
                                           UsbFaultCase{"ExtraBytes",
                                                        {ReplyFaultKind::extra_bytes, 1, 1, {1, 2, 3}},
                                                        19}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phylab::sim
