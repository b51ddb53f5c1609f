// Window-level procedures of module GeneralFunc: saving and restoring a
// window's place and its controls' values, and closing the other windows.
//
// A window is a top-level QWidget whose objectName is its name ("main",
// "frmAllGlobal", "frmUsbError").  Its controls are found by walking its
// widget tree in the order the window created them.
#pragma once

#include <QString>
#include <QWidget>

#include "app/settings_store.h"

namespace phylab::app {

// The value get() answers for a missing drop-down list entry.
inline constexpr const char* kAbsentValue = "xxxx";

// The key under which a resizable window remembers that it was maximised.
inline constexpr const char* kMaximisedKey = "Maximized";

// Saves (save = true) or restores the window's place and control values
// under section = the window's name.  A minimised or maximised window saves
// its normal place and size and every control, and a resizable one whether
// it was maximised.  Restoring places the window only while it is not yet
// visible (maximised again when it was); with nothing stored it opens
// centred on the screen.
void persist_form_state(QWidget* window, bool save, SettingsStore& store);

// Closes every loaded window except the one named like `keep`.
void unload_other_forms(const QWidget* keep);

// Marks a top-level widget as one of the program's windows, so the two
// procedures above see it.
void register_form(QWidget* window);

}  // namespace phylab::app
