// The cable-length estimate and the reflectometry analysis, from register
// values to what the CD page shows.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "pages/cable_tests.h"

using namespace phylab;

namespace {

struct AlcdCase {
  const char* name;
  uint16_t control;  // 0x155: x in bits 11:4
  uint16_t gain;     // 0x215: g in bits 3:0
  uint16_t figure;   // 0x21D: y in bits 11:0
  int64_t length;
};

void PrintTo(const AlcdCase& c, std::ostream* os) { *os << c.name; }

class AlcdLength : public ::testing::TestWithParam<AlcdCase> {};

TEST_P(AlcdLength, FromRegisters) {
  const AlcdCase& c = GetParam();
  EXPECT_EQ(alcd_length_from_registers(c.control, c.gain, c.figure), c.length);
}

// With g = 15 the gain factor is e^0 = 1, so P = (256 - x) * y.
INSTANTIATE_TEST_SUITE_P(
    Cases, AlcdLength,
    ::testing::Values(AlcdCase{"P10000", 0x1F60, 0x000F, 1000, 18},   // 18.46
                      AlcdCase{"P100000", 0x19C0, 0x000F, 1000, 137},  // 137.04
                      AlcdCase{"P1000Negative", 0x1FF0, 0x000F, 1000, -52},
                      AlcdCase{"NoFigureGivesMinus200", 0x1640, 0x0006, 0, 24},
                      AlcdCase{"XZeroCountsAs256", 0x1000, 0x000F, 4000, 306},
                      AlcdCase{"Gain6IsPlus6", 0x1640, 0x0006, 500, 169},
                      AlcdCase{"Gain7IsMinus1", 0x1640, 0x0007, 500, 147},
                      AlcdCase{"Gain0", 0x1640, 0x0000, 500, 150},
                      AlcdCase{"OnlyLowBitsCount", 0x9F60, 0xFFFF, 0xF000 | 1000, 18},
                      AlcdCase{"StartBitStillSet", 0x9F62, 0x000F, 1000, 18}),
    [](const ::testing::TestParamInfo<AlcdCase>& info) { return std::string(info.param.name); });

TEST(AlcdLengthText, NegativeShowsZero) {
  EXPECT_EQ(cable_length_text(-52), "0");
  EXPECT_EQ(cable_length_text(0), "0");
  EXPECT_EQ(cable_length_text(137), "137");
}

TEST(TdrConversion, DistancesAmplitudesThresholds) {
  EXPECT_EQ(tdr_distance_text(100), "78");  // 78.1279
  EXPECT_EQ(tdr_distance_text(1), "-6");    // -6.3665
  EXPECT_EQ(tdr_distance_text(255), "210");
  EXPECT_EQ(tdr_distance_text(150), "121");
  EXPECT_EQ(tdr_amplitude_text(64), "0.25");
  EXPECT_EQ(tdr_amplitude_text(127), "0.49609375");
  EXPECT_EQ(tdr_amplitude_text(0), "0");
  EXPECT_DOUBLE_EQ(tdr_threshold(0), 115.0);
  EXPECT_NEAR(tdr_threshold(179), -10.1031, 1e-9);
  // 230 is an exact root of the threshold: 0 there, not a hair below.
  EXPECT_EQ(tdr_threshold(230), 0.0);
}

// Register words for a table of peaks.  Entry i sits in byte i % 2 of word
// i / 2; its polarity bit is 11 + i for channel A and i + 1 for channel B.
struct Peaks {
  TdrRegisters regs;
  Peaks& peak(int entry, uint8_t distance, uint8_t amplitude, bool positive) {
    const size_t word = static_cast<size_t>(entry / 2);
    const int shift = entry % 2 == 0 ? 0 : 8;
    regs.distances[word] = static_cast<uint16_t>(regs.distances[word] | distance << shift);
    regs.amplitudes[word] = static_cast<uint16_t>(regs.amplitudes[word] | amplitude << shift);
    if (positive) regs.peak_flags = static_cast<uint16_t>(regs.peak_flags | 1U << (entry < 5 ? 11 + entry : entry + 1));
    return *this;
  }
  Peaks& cross(bool a, bool b) {
    regs.peak_flags = static_cast<uint16_t>(regs.peak_flags | (a ? 1U << 5 : 0U) | (b ? 1U << 4 : 0U));
    return *this;
  }
};

using Column = std::vector<std::string>;

struct TdrCase {
  const char* name;
  TdrRegisters regs;
  Column distance;
  Column amplitude;
  std::string explanation;
};

void PrintTo(const TdrCase& c, std::ostream* os) { *os << c.name; }

class TdrAnalysis : public ::testing::TestWithParam<TdrCase> {};

// The rows written the way the cases give them: a terminated row as
// "terminated" / "pair", a row without a distance as 0 and its raw amplitude,
// else metres and raw / 256; the messages each after a CR LF.
TEST_P(TdrAnalysis, Table) {
  const TdrCase& c = GetParam();
  const TdrTable table = analyse_tdr(c.regs);
  Column distance, amplitude;
  for (const TdrRow& row : table.rows) {
    if (row.terminated) {
      distance.push_back("terminated");
      amplitude.push_back("pair");
    } else if (row.raw_distance == 0) {
      distance.push_back("0");
      amplitude.push_back(std::to_string(row.raw_amplitude));
    } else {
      distance.push_back(tdr_distance_text(row.raw_distance));
      amplitude.push_back(tdr_amplitude_text(row.raw_amplitude));
    }
  }
  std::string explanation;
  for (const std::string& message : table.messages) explanation += "\r\n" + message;
  EXPECT_EQ(distance, c.distance);
  EXPECT_EQ(amplitude, c.amplitude);
  EXPECT_EQ(explanation, c.explanation);
}

const std::string kATerminated = "\r\nno peaks were found for channel A --> channel A terminated";
const std::string kBTerminated = "\r\nno peaks were found for channel B --> channel B terminated";
const std::string kCross = "\r\nfound cross between channel A and channel B";

INSTANTIATE_TEST_SUITE_P(
    Cases, TdrAnalysis,
    ::testing::Values(
        TdrCase{"BothTerminated",
                Peaks{}.regs,
                {"terminated", "0", "0", "0", "0", "terminated", "0", "0", "0", "0"},
                {"pair", "0", "0", "0", "0", "pair", "0", "0", "0", "0"},
                kATerminated + kBTerminated},
        // The first peak beats its threshold (14.3 at 100): the rows after it
        // are cleared, even ones with peaks of their own.
        TdrCase{"AOpenFirstPeak",
                Peaks{}.peak(0, 100, 40, true).peak(1, 120, 30, true).peak(3, 200, 10, false).regs,
                {"78", "0", "0", "0", "0", "terminated", "0", "0", "0", "0"},
                {"0.15625", "0", "0", "0", "0", "pair", "0", "0", "0", "0"},
                "\r\nchannel A is open" + kBTerminated},
        // Peak 0 is negative and under its threshold (101.4): a short is
        // noted; peak 1 is positive and under (88.6); peak 2 beats its
        // negative threshold, takes row 0, and clears rows 2 to 4.
        TdrCase{"AThirdPeakWins",
                Peaks{}.peak(0, 10, 50, false).peak(1, 20, 30, true).peak(2, 150, 5, true).peak(4, 60, 90, true).regs,
                {"121", "10", "0", "0", "0", "terminated", "0", "0", "0", "0"},
                {"0.01953125", "0.1171875", "0", "0", "0", "pair", "0", "0", "0", "0"},
                "\r\nchannel A short\r\nchannel A is open" + kBTerminated},
        // Channel B lives in the high byte of 0x182 and bits 6..10.
        TdrCase{"BShortFirstPeak",
                Peaks{}.peak(5, 50, 60, false).regs,
                {"terminated", "0", "0", "0", "0", "35", "0", "0", "0", "0"},
                {"pair", "0", "0", "0", "0", "0.234375", "0", "0", "0", "0"},
                kATerminated + "\r\nchannel B short"},
        TdrCase{"BOpenOnItsLastEntry",
                Peaks{}.peak(9, 47, 90, true).regs,
                {"terminated", "0", "0", "0", "0", "33", "0", "0", "0", "0"},
                {"pair", "0", "0", "0", "0", "0.3515625", "0", "0", "0", "0"},
                kATerminated + "\r\nchannel B is open"},
        // A peak of amplitude 0 at 230, where the threshold is exactly 0,
        // is no reflection: it keeps its row and nothing is said of it.
        TdrCase{"ZeroAmplitudeOnTheThresholdRoot",
                Peaks{}.peak(2, 230, 0, false).regs,
                {"0", "0", "189", "0", "0", "terminated", "0", "0", "0", "0"},
                {"0", "0", "0", "0", "0", "pair", "0", "0", "0", "0"},
                kBTerminated},
        // Crossed pairs: the message once per channel, the peaks converted
        // as they came.
        TdrCase{"BothCrossed",
                Peaks{}.peak(0, 20, 30, true).peak(5, 20, 30, true).cross(true, true).regs,
                {"10", "0", "0", "0", "0", "10", "0", "0", "0", "0"},
                {"0.1171875", "0", "0", "0", "0", "0.1171875", "0", "0", "0", "0"},
                kCross + kCross}),
    [](const ::testing::TestParamInfo<TdrCase>& info) { return std::string(info.param.name); });

}  // namespace
