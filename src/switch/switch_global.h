// Symbol export for the toggle-switch control library.
#pragma once

#include <QtCore/qglobal.h>

#if defined(PHYLAB_SWITCH_LIBRARY)
#define PHYLAB_SWITCH_EXPORT Q_DECL_EXPORT
#else
#define PHYLAB_SWITCH_EXPORT Q_DECL_IMPORT
#endif
