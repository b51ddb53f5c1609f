// The program's icon for its windows, drawn here the way packaging/phylab.svg
// draws it (the desktop entry's icon), so the windows need no image plugin.
#pragma once

#include <QIcon>

namespace phylab::app {

QIcon phylab_icon();

}  // namespace phylab::app
