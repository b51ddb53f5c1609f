// Renders the set-up window and every page of the main window to PNG files:
// the set-up window as it opens, then the update, then each page after its
// page switch has run.
#pragma once

#include <QString>

namespace phylab::app {

class MainWindow;
class SetupWindow;

// 0 when every picture was written; otherwise 1, with the reason on stderr.
int save_screenshots(SetupWindow& setup, MainWindow& main_window, const QString& folder);

}  // namespace phylab::app
