// The bench's command-line options, as phylab-sim and --sim hand them over.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "bench/bench_options.h"

namespace phylab::sim {
namespace {

struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  std::string error_part;  // empty: the parse succeeds
  bool pacing = false;
  int usb_devices = 1;
  ReplyFaultKind serial_fault = ReplyFaultKind::none;
  int serial_frames = kEveryFrame;
  ReplyFaultKind usb_fault = ReplyFaultKind::none;
  Bytes usb_extra = {};
  std::vector<std::string> rest = {};
};

void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class SimBoardOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SimBoardOptions, Parses) {
  const OptionsCase& c = GetParam();
  const BenchOptionsResult r = parse_bench_options(c.args);
  if (!c.error_part.empty()) {
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(c.error_part), std::string::npos) << r.error;
    return;
  }
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(r.options.pacing, c.pacing);
  EXPECT_EQ(r.options.usb_devices, c.usb_devices);
  EXPECT_EQ(r.options.serial_fault.kind, c.serial_fault);
  EXPECT_EQ(r.options.serial_fault.frames, c.serial_frames);
  EXPECT_EQ(r.options.usb_fault.kind, c.usb_fault);
  EXPECT_EQ(r.options.usb_fault.extra, c.usb_extra);
  EXPECT_EQ(r.rest, c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Args, SimBoardOptions,
    ::testing::Values(
        OptionsCase{"Defaults", {}, ""},
        OptionsCase{"SwitchAndValue", {"--pacing", "--usb-devices", "3"}, "", true, 3},
        OptionsCase{"ValueAfterEquals", {"--usb-devices=0"}, "", false, 0},
        OptionsCase{"SerialFaultWithCount", {"--serial-fault", "no-reply:2"}, "", false, 1, ReplyFaultKind::no_reply, 2},
        OptionsCase{"UsbExtraBytes",
                    {"--usb-fault=extra:A55a"},
                    "",
                    false,
                    1,
                    ReplyFaultKind::none,
                    kEveryFrame,
                    ReplyFaultKind::extra_bytes,
                    {0xA5, 0x5A}},
        OptionsCase{"OtherArgumentsPassThrough",
                    {"script.txt", "--pacing", "--verbose", "--", "--usb-devices", "2"},
                    "",
                    true,
                    1,
                    ReplyFaultKind::none,
                    kEveryFrame,
                    ReplyFaultKind::none,
                    {},
                    {"script.txt", "--verbose", "--usb-devices", "2"}},
        OptionsCase{"NotANumber", {"--usb-devices", "two"}, "--usb-devices: expected a number from 0 to 16"},
        OptionsCase{"TooManyDevices", {"--usb-devices", "17"}, "--usb-devices: expected"},
        OptionsCase{"MissingValue", {"--usb-devices"}, "--usb-devices needs a value"},
        OptionsCase{"SwitchWithValue", {"--pacing=yes"}, "--pacing takes no value"},
        OptionsCase{"UnknownFault", {"--serial-fault", "slow"}, "unknown fault 'slow'"},
        OptionsCase{"OddHexDigits", {"--usb-fault", "extra:ABC"}, "extra needs the bytes"},
        OptionsCase{"ZeroCount", {"--serial-fault", "short-reply:0"}, "positive number or 'all'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phylab::sim
