// Board frames built from numbers (the FPGA register accesses) against the
// same frames built from hex text: byte for byte alike.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "link/board_frame.h"

namespace phylab {
namespace {

struct WriteCase {
  const char* name;
  uint32_t address;
  uint64_t value;
  uint32_t byte_count;
  const char* data_hex;  // the data as the text path carries it
};

TEST(BoardFrame, WriteFrameFromNumbersIsTheTextFrame) {
  const WriteCase cases[] = {
      {"a word", 3, 0x02210000, 4, "02210000"},
      {"the low bytes only", 0x50, 0x12345678, 2, "5678"},
      {"a negative value's two's complement", 0, 0xFFFFFFFE, 4, "FFFFFFFE"},
      {"zeros above the value", 0xFFFFFFFF, 0x100000000ULL, 8, "0000000100000000"},
      {"no data", 7, 0xAB, 0, ""},
  };
  for (const WriteCase& c : cases) {
    SCOPED_TRACE(c.name);
    uint8_t frame[64] = {};
    const size_t size = put_write_frame(frame, sizeof frame, c.address, c.value, c.byte_count, 2);
    EXPECT_EQ(Bytes(frame, frame + size), build_write_frame(address_text(c.address), c.data_hex, 2));
  }
}

TEST(BoardFrame, ReadFrameFromNumbersIsTheTextFrame) {
  uint8_t frame[16] = {};
  const size_t size = put_read_frame(frame, sizeof frame, 0x12345678, 4, 2);
  EXPECT_EQ(Bytes(frame, frame + size), build_read_frame(address_text(0x12345678), 4, 2));
}

TEST(BoardFrame, AFrameThatDoesNotFitIsNotBuilt) {
  uint8_t frame[14] = {};
  EXPECT_EQ(put_write_frame(frame, sizeof frame, 0, 1, 4, 2), 14u);
  EXPECT_EQ(put_write_frame(frame, sizeof frame, 0, 1, 5, 2), 0u);
  EXPECT_EQ(put_write_frame(frame, sizeof frame, 0, 1, 0xFFFFFFFF, 2), 0u);  // no wrap-around
  EXPECT_EQ(put_read_frame(frame, 9, 0, 4, 2), 0u);
}

}  // namespace
}  // namespace phylab
