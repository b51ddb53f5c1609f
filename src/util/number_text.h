// Numbers as text the same way whatever the user's locale: a decimal point,
// never a comma, in files, pictures and messages alike.
#pragma once

#include <string>

namespace phylab {

// printf-like: style 'f' (fixed), 'e' (scientific) or 'g' (general), with
// `precision` digits as printf counts them.
std::string number_text(double value, char style, int precision);

// A printf format of the one form "%.<digits><f|e|g>" ("%.1f", "%.3g").
// Anything else falls back to "%g".
std::string number_text(double value, const char* format);

}  // namespace phylab
