// The bench's command-line options, as phylab-sim and --sim hand them over.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "sim/bench/bench_options.h"
#include "bench_option_rows.h"

namespace phylab::sim {
namespace {

// One row of the parse table. Fields are filled in order by aggregate initialisation, so a row
// lists values only up to the last one it changes. For example, "SwitchAndValue" sets pacing to
// true and usb_devices to 3 and keeps the rest at their defaults. The defaults are what an empty
// command line must give.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  bool pacing = false;
  int usb_devices = 1;
  ReplyFaultKind serial_fault = ReplyFaultKind::none;
  // kEveryFrame is the frame count expected when a fault is given without one, or no fault at all.
  int serial_frames = kEveryFrame;
  ReplyFaultKind usb_fault = ReplyFaultKind::none;
  Bytes usb_extra = {};
  // The arguments the bench does not take, which go on to the program in their original order.
  std::vector<std::string> rest = {};
};

// Lets gtest print a failing parameter by its row name instead of dumping the struct's bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) { *os << c.name; }

class SimBoardOptions : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(SimBoardOptions, Parses) {
  const OptionsCase& c = GetParam();
  std::vector<std::string> rest;
  // Every row must parse. Whatever the bench does not recognise is collected into rest.
  const auto options = phylab::testing::accepted_bench_options(c.args, &rest);
  ASSERT_TRUE(options);
  EXPECT_EQ(options->pacing, c.pacing);
  EXPECT_EQ(options->usb_devices, c.usb_devices);
  EXPECT_EQ(options->serial_fault.kind, c.serial_fault);
  EXPECT_EQ(options->serial_fault.frames, c.serial_frames);
  EXPECT_EQ(options->usb_fault.kind, c.usb_fault);
  EXPECT_EQ(options->usb_fault.extra, c.usb_extra);
  // "OtherArgumentsPassThrough" shows that --pacing is taken even between unknown arguments, while
  // "--" and everything after it pass through untouched. So "--usb-devices 2" there is never
  // parsed.
  EXPECT_EQ(rest, c.rest);
}

// The hex after "extra:" takes digits of either case, two per byte: "A55a" gives 0xA5 and 0x5A.
// Each instance is named after its row.
INSTANTIATE_TEST_SUITE_P(
    Args, SimBoardOptions,
    ::testing::Values(
        OptionsCase{"Defaults", {}},
        OptionsCase{"SwitchAndValue", {"--pacing", "--usb-devices", "3"}, true, 3},
        OptionsCase{"ValueAfterEquals", {"--usb-devices=0"}, false, 0},
        OptionsCase{"SerialFaultWithCount", {"--serial-fault", "no-reply:2"}, false, 1, ReplyFaultKind::no_reply, 2},
        OptionsCase{"UsbExtraBytes",
                    {"--usb-fault=extra:A55a"},
                    false,
                    1,
                    ReplyFaultKind::none,
                    kEveryFrame,
                    ReplyFaultKind::extra_bytes,
                    {0xA5, 0x5A}},
        OptionsCase{"OtherArgumentsPassThrough",
                    {"script.txt", "--pacing", "--verbose", "--", "--usb-devices", "2"},
                    true,
                    1,
                    ReplyFaultKind::none,
                    kEveryFrame,
                    ReplyFaultKind::none,
                    {},
                    {"script.txt", "--verbose", "--", "--usb-devices", "2"}}),
    [](const auto& info) { return std::string(info.param.name); });

using RefusedCase = phylab::testing::RefusedBenchOptions;

// Each refused row gives the arguments and the text expected in the refusal. "TooManyDevices"
// gives only the head of the message that "NotANumber" spells out, so 17, one past the stated
// range 0 to 16, meets the same refusal as a word does.
class SimBoardOptionsRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(SimBoardOptionsRefused, NameTheOption) { phylab::testing::expect_refused(GetParam()); }

// An odd number of hex digits cannot make whole bytes, and a fault count must be positive or
// "all", so ":0" is refused. A value after "=" on a plain switch is refused as well.
INSTANTIATE_TEST_SUITE_P(
    Args, SimBoardOptionsRefused,
    ::testing::Values(
        RefusedCase{"NotANumber", {"--usb-devices", "two"}, "--usb-devices: expected a number from 0 to 16"},
        RefusedCase{"TooManyDevices", {"--usb-devices", "17"}, "--usb-devices: expected"},
        RefusedCase{"MissingValue", {"--usb-devices"}, "--usb-devices needs a value"},
        RefusedCase{"SwitchWithValue", {"--pacing=yes"}, "--pacing takes no value"},
        RefusedCase{"UnknownFault", {"--serial-fault", "slow"}, "unknown fault 'slow'"},
        RefusedCase{"OddHexDigits", {"--usb-fault", "extra:ABC"}, "extra needs the bytes"},
        RefusedCase{"ZeroCount", {"--serial-fault", "short-reply:0"}, "positive number or 'all'"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace phylab::sim
