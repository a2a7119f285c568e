/*
 * Gives the program the integer types and named constants of a window-message interface: message
 * numbers, size and system-command codes, dialog results, message-box styles and menu flags. It
 * also provides helpers that pack two 16-bit halves into one parameter or take one half out. All
 * values are compile-time constants, and the aliases fix their widths: WPARAM and HWND are
 * unsigned and pointer-sized, while LPARAM and LRESULT are signed.
 */
#pragma once

#include <QtGlobal>

// Window-message vocabulary of the program. The numbers are the classic ones, so
// code written against them reads as it always has; only the machinery under
// them is ours.
using UINT = quint32;
using WPARAM = quintptr;
using LPARAM = qintptr;
using LRESULT = qintptr;
using HWND = quintptr;
using HSTREEITEM = quint64;

namespace toolkit {

inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_ENTERSIZEMOVE = 0x0231;
inline constexpr UINT WM_EXITSIZEMOVE = 0x0232;
inline constexpr UINT WM_USER = 0x0400;

inline constexpr WPARAM SIZE_RESTORED = 0;
inline constexpr WPARAM SIZE_MINIMIZED = 1;
inline constexpr WPARAM SIZE_MAXIMIZED = 2;

inline constexpr WPARAM SC_MINIMIZE = 0xF020;
inline constexpr WPARAM SC_MAXIMIZE = 0xF030;
inline constexpr WPARAM SC_CLOSE = 0xF060;
inline constexpr WPARAM SC_RESTORE = 0xF120;

// Results handed to EndDialog by this program's dialogs, e.g. IDOK once a record is saved and
// IDCLOSE from cancel and close buttons.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;
inline constexpr int IDCLOSE = 8;

inline constexpr UINT MB_OK = 0x0;
inline constexpr UINT MB_OKCANCEL = 0x1;
inline constexpr UINT MB_ABORTRETRYIGNORE = 0x2;
inline constexpr UINT MB_YESNOCANCEL = 0x3;
inline constexpr UINT MB_YESNO = 0x4;
inline constexpr UINT MB_RETRYCANCEL = 0x5;
// The button sets use the low bits and the icon styles the bits above them, so the two can be
// OR-ed: MB_YESNO | MB_ICONQUESTION is 0x24.
inline constexpr UINT MB_ICONHAND = 0x10;
inline constexpr UINT MB_ICONQUESTION = 0x20;
inline constexpr UINT MB_ICONEXCLAMATION = 0x30;
inline constexpr UINT MB_ICONASTERISK = 0x40;

inline constexpr UINT TPM_RETURNCMD = 0x0100;
inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_BYPOSITION = 0x0400;

// The low half goes in bits 0-15 and the high half in bits 16-31: MAKEWPARAM(0x0001, 0x0002) is
// 0x00020001.
constexpr WPARAM MAKEWPARAM(quint16 low, quint16 high)
{
    return static_cast<WPARAM>(static_cast<quint32>(low) | (static_cast<quint32>(high) << 16));
}
// Each int is cut to its low 16 bits before packing: MAKELPARAM(-1, 2) gives 0x0002FFFF. The
// qint32 cast then sign-extends, so a high half of 0x8000 or more yields a negative LPARAM.
constexpr LPARAM MAKELPARAM(int low, int high)
{
    return static_cast<LPARAM>(static_cast<qint32>((static_cast<quint32>(low) & 0xFFFF) |
                                                   ((static_cast<quint32>(high) & 0xFFFF) << 16)));
}
// Undoes the packing: LOWORD(0x0002FFFF) is 0xFFFF, read as 65535 because the result is unsigned,
// not -1, and HIWORD gives 2.
constexpr quint16 LOWORD(quintptr v)
{
    return static_cast<quint16>(v & 0xFFFF);
}
constexpr quint16 HIWORD(quintptr v)
{
    return static_cast<quint16>((v >> 16) & 0xFFFF);
}

} // namespace toolkit
