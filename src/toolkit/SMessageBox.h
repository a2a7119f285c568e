#pragma once

#include "toolkit/WinTypes.h"

#include <QList>
#include <QString>

class QWidget;

namespace toolkit {

// The message box: the form "XML:SYS_XML_MSGBOX" with one to three buttons
// (MB_OK, MB_OKCANCEL, MB_YESNO, ...) and an icon (MB_ICONQUESTION, ...).
// Returns the id of the button pressed (IDOK, IDCANCEL, ...); the close button
// gives IDCANCEL. Tests answer it in advance through SModalAnswers.
int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT type);

// A button of a message box that names its own choices.
struct SMessageBoxButton
{
    int id;
    QString text;
};

// The same message box with the caller's buttons (one to three, left to
// right) and an icon (MB_ICON*): the focus and Enter go to defaultId, Esc and
// the close button give escapeId, as does the parent going away while the box
// is open. Tests answer it in advance through SModalAnswers.
int SMessageBox(QWidget* parent, const QString& text, const QString& caption, UINT icon,
                const QList<SMessageBoxButton>& buttons, int defaultId, int escapeId);
inline int SMessageBox(HWND parent, const QString& text, const QString& caption, UINT type);

} // namespace toolkit

#include "toolkit/SHostWnd.h"

inline int toolkit::SMessageBox(HWND parent, const QString& text, const QString& caption, UINT type)
{
    return SMessageBox(static_cast<QWidget*>(SHostWnd::FromHwnd(parent)), text, caption, type);
}
