// Opening a file with the program the desktop associates with it.
#pragma once

#include <QString>

namespace phylab::app {

// True when the desktop took the file.
bool open_with_desktop(const QString& file);

}  // namespace phylab::app
