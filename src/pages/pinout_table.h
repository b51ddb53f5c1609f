// The Pinout page without its widgets: the 48 pins of the package with their
// names, descriptions and button places, and which pin button is marked.
//
// Places and sizes are in twips (15 twips per pixel).  Texts are UTF-8.
#pragma once

#include <array>
#include <string>

namespace phylab {

inline constexpr int kPinCount = 48;
inline constexpr int kTwipsPerPixel = 15;

enum class PinEdge { Bottom, Right, Top, Left };

struct TwipsRect {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
};

struct PinInfo {
  int pin = 0;              // package pin 1..48; button pin_descr(pin - 1)
  std::string label;        // the name beside the pin
  std::string description;  // lines joined by CR LF
  PinEdge edge = PinEdge::Bottom;
  TwipsRect button;
  // Names beside the bottom and top rows run vertically.
  bool label_vertical() const { return edge == PinEdge::Bottom || edge == PinEdge::Top; }
};

// Element i is package pin i + 1.
const std::array<PinInfo, kPinCount>& pin_table();
// The pin's entry, or nullptr for a number outside 1..48.
const PinInfo* pin_info(int pin);

inline constexpr TwipsRect kPackageImageRect{3000, 3240, 3930, 3930};
inline constexpr TwipsRect kPinInformationFrameRect{240, 9240, 9015, 1335};

inline constexpr int twips_to_pixels(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }

// Which pin is marked: pin 2 at start, then the last one clicked.
class PinoutSelection {
 public:
  // Button index 0..47 (pin button + 1).  Marks it and returns the pin's
  // description; an index out of range changes nothing and returns empty
  // text.
  std::string click(int button);

  // The button of the marked pin.
  int marked_button() const { return marked_; }
  // Whether any pin was clicked yet (the start mark is not a click).
  bool clicked() const { return clicked_; }

 private:
  int marked_ = 1;
  bool clicked_ = false;
};

}  // namespace phylab
