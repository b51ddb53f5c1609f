/*
 * Builds the pinout page's pin table: one PinInfo per pin, holding its number, label, description
 * and the position of its button. Descriptions and labels come from pin_groups(), and button
 * geometry from the four kEdges rows. build_table() runs once, on the first call to pin_table(),
 * and pin_info() and PinoutSelection::click() look pins up in that one static table.
 */
#include "pages/pinout_table.h"

#include <cmath>
#include <vector>

namespace phylab {

namespace {

// One row per pin or group of pins that share a description.  A group names
// either one label for all its pins or one label per pin.
struct PinGroup {
  // Pin numbers are 1-based; build_table() stores each one at index pin - 1.
  std::vector<int> pins;
  // When there are as many labels as pins, they pair up in order (pins 13, 14 get "RD -", "RD +");
  // otherwise the first label serves every pin, as "AGND" does for pins 15 and 19.
  std::vector<const char*> labels;
  // Joined by join_lines() into one description that all the group's pins share.
  std::vector<const char*> lines;
};

// An empty last line leaves the description ending in a line break.
const std::vector<PinGroup>& pin_groups() {
  // A function-local static, so the groups are built once, on the first call, and every caller
  // gets the same vector.
  static const std::vector<PinGroup> groups = {
    {{1}, {"TX_CLK"}, {"MII TRANSMIT CLOCK: : MII Transmit Clock provides 25MHz or 2.5MHz reference clock",
      "depending on the speed.Unused in RMII mode. ",
      "In RMII, X1 reference clock is used as the clock for both transmit and receive."}},
    {{2}, {"TX_EN"}, {"TRANSMIT ENABLE: MII_TX_EN is presented on the rising edge of the MII_TX_CLK",
      "it indicates the presence of valid data inputs on MII_TXD[3:0] in MII mode, and on TXD [1:0] in",
      "the RMII mode. It is an active high signal."}},
    {{3, 4, 5, 6}, {"TXD_0", "TXD_1", "TXD_2", "TXD_3"}, {"TRANSMIT DATA: In MII mode, it is the transmit data nibble received from the MAC that is",
      "synchronous to the rising edge of the TX_CLK signal."}},
    {{7}, {"PWR / INTN"}, {"Register access is required for this pin to be configured either as power down or as an interrupt.",
      "The default function of this pin is power down."}},
    {{8}, {"JTAG_TCK"}, {"JTAG Test Clock: This pin has a weak internal pullup."}},
    {{9}, {"JTAG_TDO"}, {"JTAG Test Data Output"}},
    {{10}, {"JTAG_TMS"}, {"JTAG Test Mode Select: This pin has a weak internal pullup."}},
    {{11}, {"JTAG_TRSTN"}, {"JTAG Reset: This pin is an active low asynchronous test reset. This pin has a weak internal pullup."}},
    {{12}, {"JTAG_TDI"}, {"JTAG Test Data Input: This pin has a weak internal pullup."}},
    {{13, 14}, {"RD -", "RD +"}, {"Differential receive input (PMD Input Pair). These differential inputs are automatically configured to accept either 100BASE-TX or",
      "MDIX mode of operation, this pair can be used as the Transmit Output pair. These pins require 1.8V bias for operation."}},
    {{15, 19}, {"AGND"}, {"Analog ground"}},
    {{16, 17}, {"TD -", "TD +"}, {"Differential common driver transmit output (PMD Output Pair).These differential outputs are automatically configured to either 10BASE-T or 100BASE-TX signaling.",
      "In Auto-MDIX mode of operation, this pair can be used as the Receive Input pair.",
      "These pins require 3.3V bias for operation."}},
    {{18, 37}, {"PFBIN1", "PFBIN2"}, {"Power Feedback Input. These pins are fed with power from PFBOUT (pin 23) in single supply operation."}},
    {{20}, {"RESERVED"}, {"RESERVED"}},
    {{21}, {"SW_STRAPN"}, {"Software Strapping Mode: The QX410 provides a mechanism to extend the number of",
      "configuration pins to allow wider system programmability of PHY functions."}},
    {{22}, {"AVDD33"}, {"Analog 3.3V power supply"}},
    {{23}, {"PFBOUT"}, {"In single-supply operation, connect this pin to PFBIN1 and PFBIN2 (pin 18 and pin 37)",
      "In multiple supply operation, this pin is not used."}},
    {{24}, {"RBIAS"}, {"Bias Resistor Connection. Use a 4.87k" "\xEF\xA2\x8D" " 1% resistor connected from RBIAS to GND."}},
    {{25}, {"CLKOUT"}, {"CLOCK OUTPUT: In MII mode, this pin provides a 25 MHz clock output to the system.",
      "In RMII mode, this pin provides a 50MHz clock output."}},
    {{26}, {"LED_ACT/COL"}, {"LED_ACT/COL/AN_EN",
      "LED Pin to indicate status of activity or collision ",
      "AN_EN: configuration. When high, puts the part into advertised Auto-Negotiation mode with the capability set by AN_0 and AN_1 pins."}},
    {{27}, {"LED_SPEED/AN1"}, {"LED_SPEED/AN1",
      "LED Pin to indicate the speed of the link. SPEED Indication LED indicates whether the link is 100Mb/s or 10Mb/s.",
      "It is ON when the link speed is 100Mbs and OFF when it is 10Mbs.",
      "AN1: AN_0 / AN_1: These input pins control the forced or advertised operating mode of the QX410 (refer to data sheet)"}},
    {{28}, {"LED_LINK/AN0"}, {"LED_LINK/AN0",
      "LINK Indication LED; indicates the status of the link. When the link is good, the LED",
      "AN1: AN_0 / AN_1: These input pins control the forced or advertised operating mode of the QX410 (refer to data sheet)",
      ""}},
    {{29}, {"RESETN"}, {"This pin is an active-low reset input that initializes or re-initializes all the internal registers of the QX410."}},
    {{30}, {"MDIO"}, {"MANAGEMENT DATA I/O: Bidirectional command / data signal synchronized to MDC."}},
    {{31}, {"MDC"}, {"MANAGEMENT DATA CLOCK: Clock signal for the management data input/output (MDIO) interface."}},
    {{32, 48}, {"VDD33_IO"}, {"I/O 3.3V Supply"}},
    {{33}, {"XO"}, {"CRYSTAL OUTPUT: Reference Clock output. XO pin is used for crystal only."}},
    {{34}, {"XI"}, {"MII reference clock. 25MHz " "\xC2\xB1" "50ppm-tolerance crystal reference or oscillator input."}},
    {{35, 47}, {"IOGND"}, {"I/O ground"}},
    {{36}, {"DGND"}, {"Digital ground"}},
    {{38}, {"RX_CLK"}, {"RECEIVE CLOCK: In MII mode it is the receive clock that provides either a 25MHz or 2.5MHz",
      "reference clock, depending on the speed, that is derived from the received data stream."}},
    {{39}, {"RX_DV/MII MODE"}, {"RX_DV/MII_MODE",
      "MII_MODE: This option selects the operating mode of the MAC data interface.",
      "RX_DV: RECEIVE DATA VALID, This pin indicates valid data is present on the RXD [3:0] for MII mode",
      "or on RXD [1:0] for RMII mode, independently from Carrier Sense."}},
    {{40}, {"CRS/LED_CFG"}, {"CRS/CRS_DV/LED_CFG",
      "CRS/CRS_DV: CARRIER SENSE, In MII mode this pin is asserted high when the receive medium is non-idle.",
      "LED_CFG: This option, along with the LEDCR register bit, selects the mode of operation of the LED pins."}},
    {{41}, {"RX_ER/MDIX_EN"}, {"RX_ER: RECEIVE ERROR, This pin indicates that an error symbol has been detected within a received",
      "packet in both MII and RMII mode.",
      "MDIX_EN: This option sets the Auto-MDIX mode. By default, it enables MDIX. An external pull-down disables Auto-MDIX mode."}},
    {{42}, {"COL/PHYAD0"}, {"COLLISION DETECT: For MII mode in Full Duplex Mode this pin is always low",
      "In 10Base-T/100Base-TX half-duplex modes, this pin is asserted HIGH only when both transmit",
      "and receive media are non-idle. This pin is not used in RMII mode.",
      "PHYAD0 (LSB of the address): multiplexed with COL on pin 42, and is pulled up."}},
    {{43, 44, 45, 46}, {"RXD_0/PHYAD1", "RXD_1/PHYAD2", "RXD_2/PHYAD3", "RXD_3/PHYAD4"}, {"RECEIVE DATA: Symbols received on the cable are decoded and presented on these pins synchronous to RX_CLK.",
      "They contain valid data when RX_DV is asserted.",
      "A nibble RXD [3:0] is received in the MII mode and 2-bits RXD[1:0] is received in the RMII Mode.",
      "PHY address pins PHYAD[4:1] are multiplexed with RXD [3:0], and are pulled down."}},
  };
  // Returns a reference to the static, so no copy is made per call.
  return groups;
}

// The twelve buttons of an edge, from its first pin to its last, evenly
// spaced between the two end positions along the edge.
struct EdgeRow {
  PinEdge edge;
  // Pin on the first button; the edge holds this pin and the next eleven.
  int first_pin;
  int width;
  int height;
  bool along_x;  // the buttons step along left (else along top)
  int fixed;     // the other coordinate
  // Coordinate of the first button; it may be larger than `to`, so the buttons run backwards, as
  // on the right edge (6720 down to 3550).
  int from;
  int to;
};

// Bottom edge worked through: step for k = 1 is lround(3120 * 1 / 11.0) = 284, so button 2 sits at
// left 3564; k = 11 lands exactly on 6400.
constexpr EdgeRow kEdges[] = {
    {PinEdge::Bottom, 1, 195, 375, true, 7200, 3280, 6400},
    {PinEdge::Right, 13, 375, 195, false, 6960, 6720, 3550},
    {PinEdge::Top, 25, 195, 375, true, 2880, 6450, 3360},
    {PinEdge::Left, 37, 375, 195, false, 2640, 3600, 6720},
};
// Four edges of twelve cover pins 1 to 48, the same range the groups fill.
constexpr int kPinsPerEdge = 12;

// Lines are joined with "\r\n" between them and none after the last, so an empty last line yields
// a trailing "\r\n".
std::string join_lines(const std::vector<const char*>& lines) {
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

// First pass fills pin, label and description from the groups; second pass fills edge and button
// geometry from the edge rows.
std::array<PinInfo, kPinCount> build_table() {
  std::array<PinInfo, kPinCount> table;
  for (const PinGroup& group : pin_groups()) {
    const std::string description = join_lines(group.lines);
    for (size_t i = 0; i < group.pins.size(); ++i) {
      // Relies on every group pin lying in 1..kPinCount.
      PinInfo& info = table[static_cast<size_t>(group.pins[i] - 1)];
      info.pin = group.pins[i];
      info.label = group.labels.size() == group.pins.size() ? group.labels[i] : group.labels.front();
      // Each pin of a group gets its own copy of the same joined text.
      info.description = description;
    }
  }
  for (const EdgeRow& row : kEdges) {
    for (int k = 0; k < kPinsPerEdge; ++k) {
      // Index first_pin - 1 + k covers the edge's twelve pins in order.
      PinInfo& info = table[static_cast<size_t>(row.first_pin - 1 + k)];
      // The int difference times k is divided by 11.0, then rounded to the nearest integer, so
      // spacing errors never accumulate; a negative difference, as on the right and top edges,
      // steps backwards.
      const int step = static_cast<int>(std::lround((row.to - row.from) * k / double(kPinsPerEdge - 1)));
      info.edge = row.edge;
      info.button.width = row.width;
      info.button.height = row.height;
      // For a row along left the fixed coordinate is top; for the other rows it is left.
      info.button.left = row.along_x ? row.from + step : row.fixed;
      info.button.top = row.along_x ? row.fixed : row.from + step;
    }
  }
  return table;
}

}  // namespace

// Built on the first call and shared afterwards; later calls do no work.
const std::array<PinInfo, kPinCount>& pin_table() {
  static const auto table = build_table();
  return table;
}

// Takes a 1-based pin number; anything outside 1..kPinCount gives nullptr.
const PinInfo* pin_info(int pin) {
  if (pin < 1 || pin > kPinCount) return nullptr;
  return &pin_table()[static_cast<size_t>(pin - 1)];
}

// `button` is 0-based, so button 0 is pin 1; for an index out of range the result is empty and the
// marked button and clicked flag stay as they were.
std::string PinoutSelection::click(int button) {
  const PinInfo* info = pin_info(button + 1);
  if (info == nullptr) return {};
  // Remembers the 0-based index, not the pin number.
  marked_ = button;
  clicked_ = true;
  return info->description;
}

}  // namespace phylab
