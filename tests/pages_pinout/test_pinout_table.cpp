/*
 * Tests the static pin table and the pin-click state behind the pinout page. pin_info maps pin
 * numbers 1 through kPinCount to entries holding a label, a description and a button rectangle in
 * twips, and returns null outside that range. Descriptions are compared byte for byte, line breaks
 * included, and some pins share theirs with a partner pin. The rectangles step around the four
 * edges of the package. PinoutSelection takes zero-based button indices, where button n is pin
 * n+1, and remembers the last valid click.
 */
#include <gtest/gtest.h>

#include "pages/pinout_table.h"

using namespace phylab;

namespace {

// 0 and 49 lie just outside the table, so both must give null.
TEST(PinTable, EveryPinHasItsNameAndDescription) {
  for (int pin = 1; pin <= kPinCount; ++pin) {
    const PinInfo* info = pin_info(pin);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->pin, pin);
    EXPECT_FALSE(info->label.empty()) << pin;
    EXPECT_FALSE(info->description.empty()) << pin;
  }
  EXPECT_EQ(pin_info(0), nullptr);
  EXPECT_EQ(pin_info(49), nullptr);
}

// Texts are matched exactly, including CR LF breaks, a doubled colon, a missing space after a full
// stop and escaped bytes. Pin 28's description ends in CR LF, which leaves an empty last line.
TEST(PinTable, TextsThatAreEasyToGetWrong) {
  EXPECT_EQ(pin_info(24)->description,
            "Bias Resistor Connection. Use a 4.87k\xEF\xA2\x8D 1% resistor connected from RBIAS to GND.");
  const std::string& pin28 = pin_info(28)->description;
  EXPECT_EQ(pin28.substr(0, 14), "LED_LINK/AN0\r\n");
  const std::string ending = "(refer to data sheet)\r\n";  // an empty last line
  ASSERT_GT(pin28.size(), ending.size());
  EXPECT_EQ(pin28.substr(pin28.size() - ending.size()), ending);
  EXPECT_EQ(pin_info(1)->description,
            "MII TRANSMIT CLOCK: : MII Transmit Clock provides 25MHz or 2.5MHz reference clock\r\n"
            "depending on the speed.Unused in RMII mode. \r\n"
            "In RMII, X1 reference clock is used as the clock for both transmit and receive.");
  EXPECT_EQ(pin_info(7)->label, "PWR / INTN");
  EXPECT_EQ(pin_info(34)->description,
            "MII reference clock. 25MHz \xC2\xB1" "50ppm-tolerance crystal reference or oscillator input.");
}

// Each pair shares one description while keeping its own labels. Pins 16 and 18 must still differ.
TEST(PinTable, PartnerPinsShareTheirDescription) {
  struct Pair {
    int a, b;
    const char* label_a;
    const char* label_b;
  };
  for (const Pair& p : {Pair{15, 19, "AGND", "AGND"}, Pair{18, 37, "PFBIN1", "PFBIN2"},
                        Pair{32, 48, "VDD33_IO", "VDD33_IO"}, Pair{35, 47, "IOGND", "IOGND"},
                        Pair{3, 6, "TXD_0", "TXD_3"}, Pair{13, 14, "RD -", "RD +"},
                        Pair{43, 46, "RXD_0/PHYAD1", "RXD_3/PHYAD4"}}) {
    SCOPED_TRACE(p.a);
    EXPECT_EQ(pin_info(p.a)->description, pin_info(p.b)->description);
    EXPECT_EQ(pin_info(p.a)->label, p.label_a);
    EXPECT_EQ(pin_info(p.b)->label, p.label_b);
  }
  EXPECT_NE(pin_info(16)->description, pin_info(18)->description);
}

// Pins 1 to 12 sit on one edge with top 7200 and tall 195 by 375 buttons, and pins 13 to 24 on the
// next with left 6960 and wide 375 by 195 buttons. Vertical labels go with the tall buttons. 7200
// twips gives 480 pixels, a ratio of 15.
TEST(PinTable, ButtonsRunAroundThePackage) {
  struct Place {
    int pin;
    TwipsRect rect;
    bool vertical;
  };
  for (const Place& p : {Place{1, {3280, 7200, 195, 375}, true}, Place{12, {6400, 7200, 195, 375}, true},
                         Place{13, {6960, 6720, 375, 195}, false}, Place{24, {6960, 3550, 375, 195}, false},
                         Place{25, {6450, 2880, 195, 375}, true}, Place{36, {3360, 2880, 195, 375}, true},
                         Place{37, {2640, 3600, 375, 195}, false}, Place{48, {2640, 6720, 375, 195}, false}}) {
    SCOPED_TRACE(p.pin);
    const PinInfo& info = *pin_info(p.pin);
    EXPECT_EQ(info.button.left, p.rect.left);
    EXPECT_EQ(info.button.top, p.rect.top);
    EXPECT_EQ(info.button.width, p.rect.width);
    EXPECT_EQ(info.button.height, p.rect.height);
    EXPECT_EQ(info.label_vertical(), p.vertical);
  }
  // Along an edge the buttons keep stepping the same way.
  for (int pin = 2; pin <= 12; ++pin) EXPECT_GT(pin_info(pin)->button.left, pin_info(pin - 1)->button.left);
  for (int pin = 38; pin <= 48; ++pin) EXPECT_GT(pin_info(pin)->button.top, pin_info(pin - 1)->button.top);
  EXPECT_EQ(twips_to_pixels(7200), 480);
}

// Before any click, button 1 (pin 2) is marked. Buttons 48 and -1 are out of range, so they return
// an empty text and leave the mark on the last valid click, 0.
TEST(PinoutSelection, MarksTheLastPinClicked) {
  PinoutSelection sel;
  EXPECT_EQ(sel.marked_button(), 1);  // pin 2 at start
  EXPECT_FALSE(sel.clicked());

  for (int button : {2, 47, 2, 0}) {
    SCOPED_TRACE(button);
    EXPECT_EQ(sel.click(button), pin_info(button + 1)->description);
    EXPECT_EQ(sel.marked_button(), button);
    EXPECT_TRUE(sel.clicked());
  }
  EXPECT_EQ(sel.click(48), "");
  EXPECT_EQ(sel.click(-1), "");
  EXPECT_EQ(sel.marked_button(), 0);
}

}  // namespace
