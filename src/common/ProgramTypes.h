#pragma once

// What the program's windows share without knowing each other: their window
// messages, the menus' command ids, a session tab's states and the tables of
// groups and servers. The session element, the import dialog and the main
// window include this header, never one another.

#include "store/Records.h"
#include "toolkit/WinTypes.h"

#include <cstdint>
#include <map>

// The program's own window messages.
namespace msg {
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
} // namespace msg

// Groups keyed by their tree item. Tree items are handed out in increasing
// order, so iteration follows the order in which the groups were added.
using GroupTable = std::map<HTreeItem, tagGroupItem>;

// Servers keyed by their main-tree item; iteration follows insertion order
// for the same reason as GroupTable's.
using ServerTable = std::map<HTreeItem, tagServerItem>;

// Command ids of the menus.
namespace cmd {
inline constexpr int kFullExit = 1;
inline constexpr int kOpenMain = 2;
inline constexpr int kForceExit = 3;
inline constexpr int kExit = 4;
inline constexpr int kAddGroup = 12;
inline constexpr int kChangeGroup = 13;
inline constexpr int kDeleteGroup = 14;
inline constexpr int kExpandAll = 15;
inline constexpr int kCollapseAll = 16;
inline constexpr int kAddServer = 21;
inline constexpr int kConnectServer = 22;
inline constexpr int kChangeServer = 23;
inline constexpr int kDeleteServer = 24;
inline constexpr int kImport = 25;
// Export: the whole tree, the target group (import format), the target server (.rdp).
inline constexpr int kExportAll = 26;
inline constexpr int kExportGroup = 27;
inline constexpr int kExportRdp = 28;
inline constexpr int kFullScreen = 31;
inline constexpr int kReconnect = 32;
inline constexpr int kDisconnect = 33;
inline constexpr int kAbout = 34;
inline constexpr int kProtectPasswords = 35;
// The team sources dialog (an item the more menu gets at run time).
inline constexpr int kTeamSources = 36;
// 61 and up: move the target server to the group whose id is the id − 60.
inline constexpr int kMoveToGroupBase = 60;
} // namespace cmd

// Session states of a server's tab.
enum SessionState : std::int32_t
{
    SessionNone = 0,
    SessionConnecting = 1,
    SessionConnected = 2,
    SessionDisconnecting = 3,
    SessionDisconnected = 4,
};
