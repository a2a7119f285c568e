#pragma once

// Fixed names every part of the program relies on.
namespace shell {

inline constexpr char16_t kDataFolderName[] = u"dkdata";
// Holds dkdata below the user's data folder when the executable's is read-only.
inline constexpr char16_t kUserFolderName[] = u"deskloom";
inline constexpr char16_t kDatabaseFileName[] = u"rdp.db";
inline constexpr char16_t kSettingsFileName[] = u"config.ini";
inline constexpr char16_t kDumpFolderName[] = u"dump";
inline constexpr char16_t kHostWindowClass[] = u"QXPORTICOWND";
inline constexpr char16_t kMainWindowLayout[] = u"LAYOUT:XML_MAINWND";
inline constexpr char16_t kToastLayout[] = u"LAYOUT:XML_TOAST";
inline constexpr char16_t kTooltipLayout[] = u"LAYOUT:XML_TOOLTIP";
inline constexpr char16_t kUidefResource[] = u"uidef:xml_init";
// The desktop entry's name without ".desktop" (packaging/CMakeLists.txt):
// Wayland compositors and docks match the window to its entry and icon by it.
inline constexpr char16_t kDesktopEntryId[] = u"io.github.deskloom.Deskloom";
inline constexpr char16_t kMenuBorderSkin[] = u"_skin.sys.menu.border";

} // namespace shell
