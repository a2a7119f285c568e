/*
 * Builds a toast pop-up centred on a window's frame and closes it with a timer. ShowToast creates
 * the toast and records the centre. PlaceFor turns that centre into the top-left corner that
 * PopupWindow uses. The timer message destroys the window, after which the pop-up deletes itself.
 */
#include "dialogs/CToastWnd.h"

#include "shell/AppNames.h"

#include <QWidget>

namespace {
constexpr quintptr kCloseTimer = 100;
}

CToastWnd::CToastWnd() : PopupWindow(QString::fromUtf16(shell::kToastLayout)) {}

CToastWnd* CToastWnd::ShowToast(const QWidget* window, const QString& text, int durationMs)
{
    // Self-owned: deleted after its last message (timer or failure below).
    auto* toast = new CToastWnd;
    // Without a window the rectangle is empty, so the toast centres on (0,0).
    const QRect over = window ? window->window()->frameGeometry() : QRect();
    toast->m_centre = QPoint(over.left() + over.width() / 2, over.top() + over.height() / 2);
    if (!toast->ShowText(text)) {
        toast->deleteLater();
        return nullptr;
    }
    // A negative duration becomes 0.
    toast->SetTimer(kCloseTimer, static_cast<UINT>(qMax(0, durationMs)));
    return toast;
}

QPoint CToastWnd::PlaceFor(const QSize& size) const
{
    return {m_centre.x() - size.width() / 2, m_centre.y() - size.height() / 2};
}

bool CToastWnd::ProcessWindowMessage(UINT msg, WPARAM wParam, LPARAM, LRESULT& result)
{
    if (msg == toolkit::WM_TIMER && wParam == kCloseTimer) {
        DestroyWindow();
        result = 0;
        return true;
    }
    return false;
}
