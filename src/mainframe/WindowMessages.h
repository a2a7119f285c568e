#pragma once

#include "toolkit/WinTypes.h"

// The program's own window messages.
namespace mainframe {
// Full-screen window ↔ main window: wParam the session key, lParam the
// full-screen window's handle (0 when it gives the session back); to the
// full-screen window, (1, 16) asks it to close and (new key, 1024) re-keys it.
inline constexpr UINT UM_FULLSCREEN = 0x2400;
// Import job → main window: wParam a pointer to the stored record, lParam 1
// for a tagGroupItem, 2 for a tagServerItem; the result is the new tree item.
inline constexpr UINT UM_IMPORT_ADD = 0x2403;
// Import dialog → itself: the state of the running import.
inline constexpr UINT UM_IMPORT_STATE = 0x2404;

inline constexpr LPARAM kImportAddGroup = 1;
inline constexpr LPARAM kImportAddServer = 2;
} // namespace mainframe
