// The chassis packet generator and counters over a recording library table:
// the calls each click makes, in order, and what the button and labels show.
#include <gtest/gtest.h>

#include "fake_traffic_library.h"
#include "chassis/smartbits_traffic.h"

using namespace phylab;
using phylab::test::fake_traffic;
using Calls = std::vector<std::string>;

namespace {

// Records only negative codes and returns each code unchanged, so the caller still sees the
// library's result.
class RecordingLog final : public SmbResultLog {
 public:
  int32_t log_smb_result(int32_t code) override {
    if (code < 0) logged.push_back(code);
    return code;
  }
  std::vector<int32_t> logged;
};

// Slot 2 is selected, and the recorded calls below name slot 1. Members are built in declaration
// order: chassis_ needs library_, log_ and selections_ above it, and traffic_ needs chassis_ and
// clock_. Reordering the members would pass objects that are not yet built.
class LoopbackPageTraffic : public ::testing::Test {
 protected:
  LoopbackPageTraffic() : library_(test::reset_fake_traffic()) { selections_.smartbits_slot = 2; }

  TransmitRequest request(const char* mode, const char* count, const char* pattern, const char* length) {
    return {mode, count, pattern, length};
  }
  // Returns and empties the fake's call log, so each check sees only the calls made since the last
  // take.
  Calls take_calls() {
    Calls calls = fake_traffic().calls;
    fake_traffic().calls.clear();
    return calls;
  }

  SmartBitsLibrary library_;
  RecordingLog log_;
  PhySelections selections_;
  SmbChassis chassis_{library_, log_, selections_};
  VirtualClock clock_;
  SmartBitsTraffic traffic_{chassis_, clock_};
};

// Continuous start: mode 0, a 64-entry fill of 0xff, the data length, then HTRun 2. A second click
// stops with NSDelay 2 and HTRun 0, and the caption goes back to "Start".
TEST_F(LoopbackPageTraffic, ContinuousStartAndStop) {
  ASSERT_EQ(traffic_.smb_transmit_click(request("Continuous", "1", "\"FF\"", "64")), "");
  // The pattern has as many entries as this start's packet length.
  EXPECT_EQ(take_calls(), (Calls{"HTTransmitMode 0 slot 1", "HTFillPattern 64 x 0xff slot 1",
                                 "HTDataLength 64 slot 1", "HTRun 2 slot 1"}));
  EXPECT_EQ(traffic_.transmit_caption(), "stop");
  EXPECT_EQ(traffic_.transmit_colour(), kTransmitRunColour);
  EXPECT_EQ(traffic_.smb_pattern_length(), 64);

  ASSERT_EQ(traffic_.smb_transmit_click(request("Continuous", "1", "\"FF\"", "64")), "");
  EXPECT_EQ(take_calls(), (Calls{"NSDelay 2", "HTRun 0 slot 1"}));
  EXPECT_EQ(traffic_.transmit_caption(), "Start");
  EXPECT_EQ(traffic_.transmit_colour(), kTransmitIdleColour);
}

// A single burst sends its count before transmit mode 1. The click waits at least 100 ms on the
// virtual clock, then returns to idle with a lower-case "start" caption.
TEST_F(LoopbackPageTraffic, SingleBurstReturnsToIdleAfterItsPause) {
  const uint32_t before = clock_.now_ms();
  ASSERT_EQ(traffic_.smb_transmit_click(request("Single Burst", "100", "\"55\"", "650")), "");
  EXPECT_EQ(take_calls(), (Calls{"HTBurstCount 100 slot 1", "HTTransmitMode 1 slot 1", "HTFillPattern 650 x 0x55 slot 1",
                                 "HTDataLength 650 slot 1", "HTRun 2 slot 1"}));
  EXPECT_GE(clock_.now_ms() - before, 100u);
  EXPECT_EQ(traffic_.transmit_caption(), "start");
  EXPECT_TRUE(traffic_.transmit_idle());
  // The next click is a start again.
  traffic_.smb_transmit_click(request("Single Burst", "10", "\"55\"", "650"));
  EXPECT_EQ(take_calls().back(), "HTRun 2 slot 1");
}

// calls[0] is the transmit mode, so calls[1] is the fill. "RAND" sends an empty fill with no byte,
// while INCR, DECR and text that is not hex all fill with 0x0.
TEST_F(LoopbackPageTraffic, PatternTable) {
  const struct {
    const char* text;
    const char* fill;
  } cases[] = {{"\"AA\"", "HTFillPattern 1514 x 0xaa slot 1"}, {"\"00\"", "HTFillPattern 1514 x 0x0 slot 1"},
               {"\"RAND\"", "HTFillPattern 0 x - slot 1"},       {"\"INCR\"", "HTFillPattern 1514 x 0x0 slot 1"},
               {"\"DECR\"", "HTFillPattern 1514 x 0x0 slot 1"},  {"\"3c\"", "HTFillPattern 1514 x 0x3c slot 1"},
               {"\"XYZ\"", "HTFillPattern 1514 x 0x0 slot 1"}};
  for (const auto& c : cases) {
    traffic_.smb_transmit_click(request("Continuous", "1", c.text, "1514"));
    const Calls calls = take_calls();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[1], c.fill) << c.text;
    // The length still goes out and is kept for the next pattern.
    EXPECT_EQ(calls[2], "HTDataLength 1514 slot 1") << c.text;
    EXPECT_EQ(traffic_.smb_pattern_length(), 1514) << c.text;
    // An empty request works as a stop because stopping reads none of the fields.
    traffic_.smb_transmit_click({});  // stop
    take_calls();
  }
}

// A continuous start with no length, or a burst with no count, returns a message, makes no library
// call and leaves the button idle.
TEST_F(LoopbackPageTraffic, StartWithoutLengthOrCountIsRefused) {
  for (const TransmitRequest& r : {request("Continuous", "1", "\"AA\"", ""), request("Single Burst", "", "\"AA\"", "64")}) {
    EXPECT_FALSE(traffic_.smb_transmit_click(r).empty());
    EXPECT_TRUE(take_calls().empty());
    EXPECT_EQ(traffic_.transmit_caption(), "Start");
    EXPECT_TRUE(traffic_.transmit_idle());
  }
}

// Refusals are logged in call order, fill before run, and the caption still changes to "stop".
TEST_F(LoopbackPageTraffic, LibraryFailuresAreLoggedAndTheButtonMovesAnyway) {
  fake_traffic().refuse["HTRun"] = -1003;
  fake_traffic().refuse["HTFillPattern"] = -5;
  traffic_.smb_transmit_click(request("Continuous", "1", "\"AA\"", "64"));
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-5, -1003}));
  EXPECT_EQ(traffic_.transmit_caption(), "stop");
}

// Counters are filled with 100 to 117 by index. The seven texts take indices 1, 0, 2, 5, 6, 7 and
// 8 in that order. With the clear flag set, the command after HTGetCounters is sent and at least
// 250 ms pass on the virtual clock.
TEST_F(LoopbackPageTraffic, CountersInTableOrderAndClearShowsTheValuesBeforeClearing) {
  for (int i = 0; i < 18; ++i) fake_traffic().counters[static_cast<size_t>(i)] = 100 + i;
  const uint32_t before = clock_.now_ms();
  const SmbCounterTexts shown = traffic_.refresh_smb_counters(true);
  EXPECT_EQ(shown, (SmbCounterTexts{"101", "100", "102", "105", "106", "107", "108"}));
  EXPECT_EQ(take_calls(), (Calls{"HTGetCounters slot 1", "HTSetCommand 20512 0 0 0 null slot 1"}));
  EXPECT_GE(clock_.now_ms() - before, 250u);

  // A failing read keeps the last good block; without the clear flag nothing is cleared.
  fake_traffic().refuse["HTGetCounters"] = -27;
  EXPECT_EQ(traffic_.refresh_smb_counters(false), shown);
  EXPECT_EQ(take_calls(), (Calls{"HTGetCounters slot 1"}));
  EXPECT_EQ(log_.logged, (std::vector<int32_t>{-27}));
}

}  // namespace
