/*
 * Formats doubles with std::to_chars, which ignores the locale, so the decimal point is written as
 * '.'.
 */
#include "util/number_text.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace phylab {

std::string number_text(double value, char style, int precision) {
  // NaN and the infinities get fixed words before to_chars is called.
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Any style other than 'f' or 'e' is taken as general.
  const std::chars_format format = style == 'f'   ? std::chars_format::fixed
                                   : style == 'e' ? std::chars_format::scientific
                                                  : std::chars_format::general;
  char buf[400];
  const auto result = std::to_chars(buf, buf + sizeof buf, value, format, precision);
  // Falls back to "0" if to_chars reports an error.
  if (result.ec != std::errc{}) return "0";
  return std::string(buf, result.ptr);
}

std::string number_text(double value, const char* format) {
  // "%.Nx"
  if (format && format[0] == '%' && format[1] == '.') {
    char* end = nullptr;
    // For "%.3g", digits is 3 and end points at 'g', followed by the terminator; "%.40f" fails the
    // limit of 30 and falls back to "%g".
    const long digits = std::strtol(format + 2, &end, 10);
    if (end && (*end == 'f' || *end == 'e' || *end == 'g') && end[1] == '\0' && digits >= 0 && digits <= 30)
      return number_text(value, *end, static_cast<int>(digits));
  }
  return number_text(value, 'g', 6);
}

}  // namespace phylab
