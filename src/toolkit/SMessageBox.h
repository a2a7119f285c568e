#pragma once

#include "toolkit/WinTypes.h"

#include <QString>

class QWidget;

namespace toolkit {

// The message box: the form "XML:SYS_XML_MSGBOX" with one to three buttons
// (MB_OK, MB_OKCANCEL, MB_YESNO, ...) and an icon (MB_ICONQUESTION, ...).
// Returns the id of the button pressed (IDOK, IDCANCEL, ...); the close button
// gives IDCANCEL. Tests answer it in advance through SModalAnswers.
int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type);
inline int SMessageBox(HWND parent, const QString& text, const QString& caption, UINT type);

} // namespace toolkit

#include "toolkit/SHostWnd.h"

inline int toolkit::SMessageBox(HWND parent, const QString& text, const QString& caption, UINT type)
{
    return SMessageBox(static_cast<QWidget*>(SHostWnd::FromHwnd(parent)), text, caption, type);
}
